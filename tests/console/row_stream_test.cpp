// The row stream on its own: order, rows caused while a row is handed out, the bound.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Console/RowStream.h"

using ROZUdeduz::Console::RowStream;
using ROZUdeduz::Console::StreamRow;

namespace {

StreamRow row(const std::string& command, const std::string& output, bool fromServer = true) {
    StreamRow r;
    r.command = command;
    r.output = output;
    r.fromServer = fromServer;
    return r;
}

TEST(RowStream, RowsCausedByARowComeRightAfterItAndBeforeTheNext) {
    RowStream stream;
    std::vector<std::string> seenByLog, seenBySpeech;
    // A styler that, like a trigger, answers some rows with rows of its own (and those with more).
    stream.setStyler([&stream](StreamRow& r) {
        if (r.output == "Jumped to Sol.") stream.push(row("Echo", "arrived", false));
        if (r.output == "arrived") stream.push(row("Echo", "and again", false));
        if (r.output == "spam") r.gagged = true;
    });
    stream.addReader([&](const StreamRow& r) { seenByLog.push_back(r.text() + (r.gagged ? " (gagged)" : "")); });
    stream.addReader([&](const StreamRow& r) { seenBySpeech.push_back(r.text()); });
    stream.push(row("[*]", "Jumped to Sol."));
    stream.push(row("Bob", "spam"));
    const std::vector<std::string> expected{"[*]: Jumped to Sol.", "Echo: arrived", "Echo: and again", "Bob: spam (gagged)"};
    EXPECT_EQ(seenByLog, expected);
    EXPECT_EQ(seenBySpeech.size(), expected.size());
    EXPECT_EQ(stream.rowsPassed(), 4u);
}

TEST(RowStream, ARowThatKeepsCausingRowsIsBounded) {
    RowStream stream;
    // Every row causes two more: the chain is cut at the bound.
    stream.setStyler([&stream](StreamRow&) {
        stream.push(row("Echo", "more", false));
        stream.push(row("Echo", "more", false));
    });
    std::size_t seen = 0;
    stream.addReader([&seen](const StreamRow&) { ++seen; });
    stream.push(row("x", "start"));
    EXPECT_GT(stream.rowsDropped(), 0u);
    EXPECT_EQ(seen, stream.rowsPassed());
    // Still usable afterwards, in order.
    stream.setStyler({});
    std::vector<std::string> after;
    stream.addReader([&after](const StreamRow& r) { after.push_back(r.output); });
    stream.push(row("a", "1"));
    stream.push(row("b", "2"));
    EXPECT_EQ(after, (std::vector<std::string>{"1", "2"}));
}

}  // namespace
