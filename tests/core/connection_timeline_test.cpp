// Which ends of the connection and which answer-watch changes become rows.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include "Core/ConnectionTimeline.h"

using namespace ROZUdeduz;
using Console::ConnectionEventKind;
using Settings::EndReason;

// Logging out, being kicked and a closed peer get their own rows once the desktop was reached.
// Before that they leave none, except that a closed peer during a running reconnect attempt counts
// as a failed try. Leaving through the exit dialog gives no row.
TEST(ConnectionTimeline, AnEndGetsItsRowByWhatEndedItAndWhereTheSessionWas) {
    const auto now = std::chrono::system_clock::now();
    Settings::ReconnectPolicy idle(1u);
    Settings::ReconnectPolicy trying(1u);
    // Brings this policy into its first attempt, which is why the failed try below carries the
    // number 1.
    ASSERT_TRUE(trying.onConnectionLost(EndReason::PeerClosed, true, 0));
    trying.startAttempt();
    const struct {
        EndReason reason;
        bool reachedDesktop;
        const Settings::ReconnectPolicy* series;
        std::optional<ConnectionEventKind> row;
    } cases[] = {
        {EndReason::ExitDialog, true, &idle, std::nullopt},  {EndReason::LoggedOut, true, &idle, ConnectionEventKind::LoggedOut},
        {EndReason::LoggedOut, false, &idle, std::nullopt},  {EndReason::Kicked, true, &idle, ConnectionEventKind::Kicked},
        {EndReason::Kicked, false, &idle, std::nullopt},     {EndReason::PeerClosed, true, &idle, ConnectionEventKind::Lost},
        {EndReason::PeerClosed, false, &idle, std::nullopt}, {EndReason::PeerClosed, false, &trying, ConnectionEventKind::TryFailed},
    };
    const Core::ConnectionTimeline timeline;
    for (const auto& c : cases) {
        // The last digit is the desktop flag and the digits before it are the reason, so reason 3
        // with the desktop reached shows as 31.
        SCOPED_TRACE(static_cast<int>(c.reason) * 10 + c.reachedDesktop);
        const auto row = timeline.ended("why", c.reason, c.reachedDesktop, *c.series, now);
        // Must be fatal, because the row is dereferenced below.
        ASSERT_EQ(row.has_value(), c.row.has_value());
        if (!row) continue;
        EXPECT_EQ(row->kind, *c.row);
        if (row->kind == ConnectionEventKind::TryFailed) {
            EXPECT_EQ(row->attempt, 1);
        }
    }
}

// Times are in milliseconds and the row reports seconds, so 60'000 becomes 60. One second of
// silence is not enough for a row, and at 61'000 the same silence is not reported again.
TEST(ConnectionTimeline, SilenceAndAnswersAgainEachSaySoOnce) {
    const auto now = std::chrono::system_clock::now();
    const Core::ConnectionTimeline timeline;
    Console::AnswerWatch watch;
    watch.commandSent(0);
    EXPECT_FALSE(timeline.watchAnswers(watch, 1000, now).has_value());
    const auto silent = timeline.watchAnswers(watch, 60'000, now);
    ASSERT_TRUE(silent);
    EXPECT_EQ(silent->kind, ConnectionEventKind::NotAnswering);
    EXPECT_EQ(silent->seconds, 60u);
    EXPECT_FALSE(timeline.watchAnswers(watch, 61'000, now).has_value());
    watch.answerReceived(62'000);
    const auto back = timeline.watchAnswers(watch, 62'000, now);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->kind, ConnectionEventKind::AnsweringAgain);
}
