// The chat log (rows with time, sender, own and mention; unread count; opening at the first row of
// a login), the attention rule (once per burst, never while focused) and the chat state that joins them.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "Chat/ChatLog.h"
#include "Chat/ChatState.h"
#include "Console/RowStream.h"

namespace {

using namespace ROZUdeduz::Chat;

// The wall-clock time of a row is separate from the millisecond count that times a burst: a call
// may pair at(10) with 1000, and the two need not agree.
TimePoint at(std::time_t seconds) { return std::chrono::system_clock::from_time_t(seconds); }

TEST(ChatLog, KeepsRowsCountsUnreadAndFilters) {
    ChatLog log;
    log.add({at(100), "Alice", "hello there", false, false});
    log.add({at(101), "Bob", "HELLO Pilot", false, true});
    log.add({at(102), "Pilot", "こんにちは", true, false});
    ASSERT_EQ(log.rows().size(), 3u);
    EXPECT_EQ(log.unread(), 2u) << "the player's own line is read";
    EXPECT_EQ(log.rows()[1].sender, "Bob");
    EXPECT_EQ(log.rows()[1].time, at(101));
    EXPECT_TRUE(log.rows()[1].mention);
    EXPECT_TRUE(log.rows()[2].own);
    // Reading resets only the count. The three rows stay, so the next line makes one unread row,
    // and the filters below still see four.
    log.markRead();
    EXPECT_EQ(log.unread(), 0u);
    log.add({at(103), "Alice", "bye", false, false});
    EXPECT_EQ(log.unread(), 1u);

    // The filter returns positions in rows(), in ascending order, and an empty text selects every
    // row. "hello" finds rows 0 and 1 through their text with case ignored, and "ALICE" finds rows
    // 0 and 3 through the sender alone.
    EXPECT_EQ(log.filtered(""), (std::vector<std::size_t>{0, 1, 2, 3}));
    EXPECT_EQ(log.filtered("hello"), (std::vector<std::size_t>{0, 1}));
    EXPECT_EQ(log.filtered("ALICE"), (std::vector<std::size_t>{0, 3})) << "the sender counts";
    // The filter looks for a part of the text, without the whole-word test that mentions use.
    EXPECT_EQ(log.filtered("にち"), (std::vector<std::size_t>{2}));
    EXPECT_TRUE(log.filtered("nobody").empty());
}

TEST(ChatLog, KeepsTheNewestRows) {
    ChatLog log;
    // The texts run from "0" to CHAT_MAX_ROWS + 4. The five oldest, "0" to "4", fall out at the
    // front, which leaves "5" first, while addedCount() goes on counting the dropped rows too.
    for (std::size_t i = 0; i < CHAT_MAX_ROWS + 5; ++i) log.add({at(0), "A", std::to_string(i), false, false});
    EXPECT_EQ(log.rows().size(), CHAT_MAX_ROWS);
    EXPECT_EQ(log.rows().front().text, "5");
    EXPECT_EQ(log.addedCount(), CHAT_MAX_ROWS + 5);
}

TEST(ChatLog, AsksToOpenOncePerLoginUnlessTurnedOff) {
    ChatLog log;
    EXPECT_FALSE(log.takeOpenRequest()) << "no row yet";
    log.add({at(0), "A", "one", false, false});
    // The request is handed out once. Row "two" must not raise it again, even though the first
    // request has already been taken.
    EXPECT_TRUE(log.takeOpenRequest());
    log.add({at(0), "A", "two", false, false});
    EXPECT_FALSE(log.takeOpenRequest()) << "only the first row of a login";

    log.beginSession();
    log.add({at(0), "A", "three", false, false});
    EXPECT_TRUE(log.takeOpenRequest()) << "a new login";

    log.beginSession();
    // The switch is set after beginSession() has started the new login, so it must hold back the
    // request of a session already under way.
    log.setOpenOnFirstRow(false);  // the player closed the window
    log.add({at(0), "A", "four", false, false});
    EXPECT_FALSE(log.takeOpenRequest());
}

TEST(AttentionPolicy, OncePerBurstAndNeverWhileFocused) {
    // In a focus step only focused is used; ms and attention are fillers there, because the loop
    // goes on to the next step before it reads them.
    struct Step {
        const char* what;
        bool focusEvent;  // a focus change rather than a mention
        bool focused;
        uint64_t ms;
        bool attention;
    };
    // The gap is measured from the last mention, not from the last request. The mention at 32000
    // comes 30000 ms after the request at 2000 but only 29000 after the mention at 3000, so it
    // stays in the burst. The one at 62000 comes exactly 30000 after 32000, and that already
    // starts a new burst.
    const std::vector<Step> steps = {
        {"focused: never", false, true, 0, false},
        {"focused again: never", false, true, 1000, false},
        {"unfocused: asks", false, false, 2000, true},
        {"same burst", false, false, 3000, false},
        {"still the same burst (gap under 30 s since the last)", false, false, 32000, false},
        {"a quiet gap of 30 s: a new burst", false, false, 62000, true},
        {"the player looks", true, true, 63000, false},
        {"the player turns away", true, false, 64000, false},
        {"after the focus came back: a new burst", false, false, 65000, true},
        {"mention while focused ends the burst", false, true, 66000, false},
        {"so the next unfocused mention asks", false, false, 67000, true},
    };
    // One policy lives through all the steps, so their order matters. The mention at 65000 asks
    // only 3000 ms after the request at 62000, because the focus change at 63000 ended that burst.
    AttentionPolicy policy;
    uint64_t requests = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        if (step.focusEvent) {
            policy.focusChanged(step.focused);
            continue;
        }
        const bool attention = policy.mention(step.focused, step.ms);
        EXPECT_EQ(attention, step.attention);
        if (attention) ++requests;
        // The running total must agree after every mention, so a refused mention must not be
        // counted. It ends at 4, for the mentions at 2000, 62000, 65000 and 67000.
        EXPECT_EQ(policy.requests(), requests);
    }
}

TEST(ChatState, MentionsOwnLinesAndTheNameOfEachLogin) {
    ChatState chat;
    chat.beginLogin("Pilot");
    chat.setWords({"medic"});

    // The third argument is the server's word that the line is the player's own, the fifth is
    // whether the window has the focus, and the last is the millisecond clock for bursts.
    Arrival a = chat.chatLine("Alice", "hi pilot", false, at(10), false, 1000);
    EXPECT_TRUE(a.mention);
    EXPECT_TRUE(a.attention);
    // A chosen word counts as a mention just as the name does. The focus holds back only the
    // attention, and the row is still marked.
    a = chat.chatLine("Alice", "medic please", false, at(11), true, 2000);
    EXPECT_TRUE(a.mention);
    EXPECT_FALSE(a.attention) << "focused";
    a = chat.chatLine("PILOT", "my name is pilot", false, at(12), false, 3000);
    EXPECT_TRUE(a.own) << "a line with the player's own name as sender is the player's";
    EXPECT_FALSE(a.mention);
    a = chat.chatLine("Someone", "pilot", true, at(13), false, 4000);
    EXPECT_TRUE(a.own) << "the server said so";
    EXPECT_FALSE(a.mention);
    ASSERT_EQ(chat.log().rows().size(), 4u);
    EXPECT_TRUE(chat.log().rows()[0].mention);
    EXPECT_TRUE(chat.log().rows()[2].own);

    // The server renames the player; a new login takes the new user name.
    chat.setServerName("Captain");
    // The server's name replaces the login name instead of joining it, so "pilot" stops counting
    // at once.
    EXPECT_FALSE(chat.chatLine("Alice", "hi pilot", false, at(14), false, 5000).mention);
    EXPECT_TRUE(chat.chatLine("Alice", "hi captain", false, at(15), false, 6000).mention);
    // A new login also drops the name the server gave in the last one; otherwise "captain" would
    // still alert the player now called Zoë.
    chat.beginLogin("Zoë");
    EXPECT_FALSE(chat.chatLine("Alice", "hi captain", false, at(16), false, 7000).mention);
    EXPECT_TRUE(chat.chatLine("Alice", "hi ZOË", false, at(17), false, 8000).mention);

    // Server rows count only when asked for.
    EXPECT_FALSE(chat.serverRow("[scan]: Zoë found nothing", false, 9000).mention);
    chat.setServerRowMentions(true);
    EXPECT_TRUE(chat.serverRow("[scan]: Zoë found nothing", false, 9000).mention);
    EXPECT_EQ(chat.log().rows().size(), 8u) << "server rows are not chat";
}

// The row stream's rows as they are handed out: chat lines and other server rows get their mention
// flag (and chat lines their place in chat.log); the client's own rows and unlogged rows are left alone.
TEST(ChatState, MarksTheRowsOfTheStream) {
    using ROZUdeduz::Console::RowKind;
    using ROZUdeduz::Console::StreamRow;
    struct Case {
        StreamRow row;
        bool serverRowMentions;
        bool mention;
        std::size_t chatRows;  // chat.log's rows after it
    };
    // A row as the stream carries it: who, what, chat or not, from the server, logged, own.
    auto row = [](const char* who, const char* what, RowKind kind, bool fromServer, bool logged, bool own = false) {
        // The values are positional, so a change to the field order of StreamRow must be followed
        // here.
        return StreamRow{who, what, kind, fromServer, logged, false, false, std::nullopt, own};
    };
    // The two [scan] rows differ only in the switch for server rows. The last two cases turn that
    // switch on and contain the name, so only the missing log flag or the client origin keeps them
    // from being mentions.
    const std::vector<Case> cases = {
        {row("Alice", "hi pilot", RowKind::Chat, true, true), false, true, 1},
        {row("Alice", "hi there", RowKind::Chat, true, true), false, false, 1},
        {row("Alice", "pilot, me", RowKind::Chat, true, true, true), false, false, 1},
        {row("[*]", "[scan]: pilot found nothing", RowKind::Other, true, true), false, false, 0},
        {row("[*]", "[scan]: pilot found nothing", RowKind::Other, true, true), true, true, 0},
        {row("Kicked", "pilot idled", RowKind::Other, true, false), true, false, 0},
        {row(">say", "pilot", RowKind::Other, false, true), true, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row.text());
        // A fresh state for each case keeps rows and bursts apart. With a shared one, the second
        // mention at 1000 ms would fall into the burst of the first and attention would no longer
        // equal mention.
        ChatState chat;
        chat.beginLogin("Pilot");
        chat.setServerRowMentions(c.serverRowMentions);
        StreamRow marked = c.row;
        // The flag goes in as the opposite of the expected answer. A logged server row must
        // therefore have it rewritten, and a row that is left alone must come back with the wrong
        // value still in place.
        marked.mention = !c.mention;  // decided here, whatever came in
        const Arrival arrival = chat.markRow(marked, at(10), false, 1000);
        if (!marked.fromServer || !marked.logged) {
            EXPECT_EQ(marked.mention, !c.mention) << "left alone";
        } else {
            EXPECT_EQ(marked.mention, c.mention);
        }
        EXPECT_EQ(arrival.mention, c.mention);
        EXPECT_EQ(arrival.attention, c.mention) << "the window has no focus";
        EXPECT_EQ(chat.log().rows().size(), c.chatRows);
    }
}

}  // namespace
