// The connection's events as timed rows, and the watch on commands the server has not answered.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Console/AnswerWatch.h"
#include "Console/ConnectionRows.h"

namespace {

using namespace ROZUdeduz::Console;

TEST(ConnectionRows, EachEventReadsWithItsTimeAndReason) {
    const TimePoint at = std::chrono::system_clock::now();
    const std::string t = clockTime(at);
    struct Case {
        ConnectionEvent event;
        std::string text;
    };
    ConnectionEvent tryStarts{ConnectionEventKind::ReconnectTry, at};
    tryStarts.attempt = 2;
    tryStarts.maxAttempts = 10;
    ConnectionEvent tryFailed{ConnectionEventKind::TryFailed, at, "Connection refused"};
    tryFailed.attempt = 2;
    tryFailed.maxAttempts = 10;
    ConnectionEvent back{ConnectionEventKind::Reconnected, at};
    back.attempt = 3;
    back.maxAttempts = 10;
    ConnectionEvent silent{ConnectionEventKind::NotAnswering, at};
    silent.seconds = 15;
    const std::vector<Case> cases = {
        {{ConnectionEventKind::Lost, at, "No answer from the server for 30 s."}, "Lost at " + t + ": No answer from the server for 30 s."},
        {{ConnectionEventKind::Lost, at, ""}, "Lost at " + t + "."},
        {tryStarts, "Reconnect try 2 of 10 at " + t + "."},
        {tryFailed, "Reconnect try 2 of 10 failed at " + t + ": Connection refused."},
        {back, "Reconnected (try 3 of 10) at " + t + "."},
        {{ConnectionEventKind::Kicked, at, "Server shutting down!"}, "Kicked at " + t + ": Server shutting down!"},
        {{ConnectionEventKind::LoggedOut, at}, "Logged out at " + t + "."},
        {silent, "No answer from the server for 15 s at " + t + ": the connection may be lost."},
        {{ConnectionEventKind::AnsweringAgain, at}, "The server answers again at " + t + "."},
    };
    for (const Case& c : cases) EXPECT_EQ(connectionRowText(c.event), c.text);
    // The time is the clock's, HH:MM:SS.
    ASSERT_EQ(t.size(), 8u);
    EXPECT_EQ(t[2], ':');
    EXPECT_EQ(t[5], ':');
}

// A timeline of sends, answers and frames, and what the watch says at each step.
TEST(AnswerWatch, SaysOnceWhenCommandsGoUnansweredAndOnceWhenAnswersResume) {
    using Change = AnswerWatch::Change;
    AnswerWatch watch;
    EXPECT_EQ(watch.update(100000), Change::None) << "nothing sent, nothing waits";
    EXPECT_EQ(watch.dueInMs(0), std::nullopt);

    watch.commandSent(1000);
    watch.commandSent(5000);  // the oldest still counts
    EXPECT_EQ(watch.dueInMs(6000), std::optional<uint64_t>(ANSWER_WAIT_MS - 5000));
    EXPECT_EQ(watch.update(1000 + ANSWER_WAIT_MS - 1), Change::None);
    EXPECT_EQ(watch.update(1000 + ANSWER_WAIT_MS), Change::Silent);
    EXPECT_TRUE(watch.silent());
    EXPECT_EQ(watch.update(1000 + 3 * ANSWER_WAIT_MS), Change::None) << "said once";
    EXPECT_EQ(watch.dueInMs(1000 + 3 * ANSWER_WAIT_MS), std::nullopt);

    watch.answerReceived(60000);
    EXPECT_EQ(watch.update(60000), Change::Answering);
    EXPECT_FALSE(watch.silent());
    // One command still waits, from the answer on.
    EXPECT_EQ(watch.update(60000 + ANSWER_WAIT_MS - 1), Change::None);
    watch.answerReceived(61000);
    EXPECT_EQ(watch.update(200000), Change::None) << "everything answered";

    // An answer nobody waited for (another player's chat line) changes nothing.
    watch.answerReceived(200000);
    EXPECT_EQ(watch.update(400000), Change::None);

    // A new connection forgets what waited.
    watch.commandSent(500000);
    watch.reset();
    EXPECT_EQ(watch.update(500000 + 2 * ANSWER_WAIT_MS), Change::None);
}

}  // namespace
