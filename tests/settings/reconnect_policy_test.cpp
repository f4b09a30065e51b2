// ReconnectPolicy: the backoff schedule and its jitter bounds over many random sources, the table of
// reasons that allow or forbid reconnecting, and the state machine's cancel and reset paths.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Settings/ReconnectPolicy.h"

namespace {

using ROZUdeduz::Settings::EndReason;
using ROZUdeduz::Settings::ReconnectPolicy;
using Phase = ReconnectPolicy::Phase;

constexpr uint64_t kStart = 5'000'000;  // any steady-clock reading

const std::vector<uint64_t> kBaseWaits = {1000, 2000, 4000, 8000, 16000, 30000, 30000, 30000, 30000, 30000};

std::string name(EndReason reason) {
    switch (reason) {
        case EndReason::ReadError: return "ReadError";
        case EndReason::WriteError: return "WriteError";
        case EndReason::PeerClosed: return "PeerClosed";
        case EndReason::Reset: return "Reset";
        case EndReason::ConnectFailed: return "ConnectFailed";
        case EndReason::ResolveFailed: return "ResolveFailed";
        case EndReason::TlsFailure: return "TlsFailure";
        case EndReason::CertificateRejected: return "CertificateRejected";
        case EndReason::Kicked: return "Kicked";
        case EndReason::LoggedOut: return "LoggedOut";
        case EndReason::ExitDialog: return "ExitDialog";
    }
    return "?";
}

// A policy whose jitter draws `value` every time.
ReconnectPolicy fixed(uint32_t value) {
    return ReconnectPolicy(std::function<uint32_t()>([value] { return value; }));
}

// Starts a series with a lost connection and returns the waits of all its tries, every try failing
// as a refused connect. Checks the state machine on the way.
std::vector<uint64_t> waitsOfFullSeries(ReconnectPolicy& policy) {
    std::vector<uint64_t> waits;
    uint64_t now = kStart;
    std::optional<uint64_t> deadline = policy.onConnectionLost(EndReason::PeerClosed, true, now);
    for (int attempt = 1; deadline; ++attempt) {
        EXPECT_EQ(policy.phase(), Phase::Waiting);
        EXPECT_EQ(policy.attempt(), attempt);
        EXPECT_EQ(policy.nextAttemptAtMs(), deadline);
        waits.push_back(*deadline - now);
        EXPECT_FALSE(policy.due(*deadline - 1));
        EXPECT_TRUE(policy.due(*deadline));
        EXPECT_EQ(policy.startAttempt(), attempt);
        EXPECT_EQ(policy.phase(), Phase::Connecting);
        EXPECT_EQ(policy.startAttempt(), 0) << "a try already running";
        now = *deadline + 150;  // the try takes a while to fail
        deadline = policy.onAttemptFailed(EndReason::ConnectFailed, now);
    }
    return waits;
}

TEST(ReconnectSchedule, BaseWaitsDoubleFromOneSecondUpToThirty) {
    for (int attempt = 1; attempt <= ReconnectPolicy::MAX_ATTEMPTS; ++attempt) {
        EXPECT_EQ(ReconnectPolicy::baseWaitMs(attempt), kBaseWaits[static_cast<std::size_t>(attempt - 1)]) << "try " << attempt;
    }
}

TEST(ReconnectSchedule, EveryWaitStaysWithinTwentyPercentOverManySeeds) {
    std::vector<uint64_t> lowest(kBaseWaits.size(), UINT64_MAX);
    std::vector<uint64_t> highest(kBaseWaits.size(), 0);
    for (uint32_t seed = 0; seed < 2000; ++seed) {
        ReconnectPolicy policy(seed);
        const std::vector<uint64_t> waits = waitsOfFullSeries(policy);
        ASSERT_EQ(waits.size(), static_cast<std::size_t>(ReconnectPolicy::MAX_ATTEMPTS)) << "seed " << seed;
        for (std::size_t i = 0; i < waits.size(); ++i) {
            EXPECT_GE(waits[i] * 100, kBaseWaits[i] * 80) << "seed " << seed << ", try " << i + 1;
            EXPECT_LE(waits[i] * 100, kBaseWaits[i] * 120) << "seed " << seed << ", try " << i + 1;
            lowest[i] = std::min(lowest[i], waits[i]);
            highest[i] = std::max(highest[i], waits[i]);
        }
        EXPECT_EQ(policy.phase(), Phase::Idle);
        EXPECT_TRUE(policy.exhausted()) << "seed " << seed;
        EXPECT_EQ(policy.attempt(), 0);
    }
    // The jitter really spreads the waits over the band (a constant factor would pass the bounds).
    for (std::size_t i = 0; i < kBaseWaits.size(); ++i) {
        EXPECT_LT(lowest[i] * 100, kBaseWaits[i] * 82) << "try " << i + 1;
        EXPECT_GT(highest[i] * 100, kBaseWaits[i] * 118) << "try " << i + 1;
    }
}

TEST(ReconnectSchedule, TheRandomSourceDecidesTheWaitAtBothEndsOfTheBand) {
    const struct {
        uint32_t random;
        uint64_t firstWait;
        uint64_t sixthWait;
    } cases[] = {
        {0u, 800, 24000},
        {0x80000000u, 1000, 30000},
        {0xFFFFFFFFu, 1200, 36000},
    };
    for (const auto& c : cases) {
        ReconnectPolicy policy = fixed(c.random);
        const std::vector<uint64_t> waits = waitsOfFullSeries(policy);
        ASSERT_EQ(waits.size(), 10u);
        EXPECT_EQ(waits[0], c.firstWait) << c.random;
        EXPECT_EQ(waits[5], c.sixthWait) << c.random;
    }
    // The same seed gives the same waits; another seed others.
    ReconnectPolicy a(7), b(7), other(8);
    const auto waitsA = waitsOfFullSeries(a);
    EXPECT_EQ(waitsA, waitsOfFullSeries(b));
    EXPECT_NE(waitsA, waitsOfFullSeries(other));
}

TEST(ReconnectRules, OnlyALostConnectionThatHadReachedTheDesktopIsReconnected) {
    const struct {
        EndReason reason;
        bool afterDesktop;   // reconnected when the connection had reached the desktop
        bool retryInSeries;  // a try failing for this reason is followed by another
    } table[] = {
        {EndReason::ReadError, true, true},      {EndReason::WriteError, true, true},
        {EndReason::PeerClosed, true, true},     {EndReason::Reset, true, true},
        {EndReason::ConnectFailed, false, true}, {EndReason::ResolveFailed, false, true},
        {EndReason::TlsFailure, false, false},   {EndReason::CertificateRejected, false, false},
        {EndReason::Kicked, false, false},       {EndReason::LoggedOut, false, false},
        {EndReason::ExitDialog, false, false},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(name(row.reason));
        EXPECT_EQ(ReconnectPolicy::reconnectsAfter(row.reason, true), row.afterDesktop);
        EXPECT_FALSE(ReconnectPolicy::reconnectsAfter(row.reason, false)) << "never after a connection that never reached the desktop";
        EXPECT_EQ(ReconnectPolicy::retriesAfter(row.reason), row.retryInSeries);

        // The state machine follows the same table.
        for (const bool reached : {true, false}) {
            ReconnectPolicy policy(1);
            const auto deadline = policy.onConnectionLost(row.reason, reached, kStart);
            const bool expected = row.afterDesktop && reached;
            EXPECT_EQ(deadline.has_value(), expected) << "reached the desktop: " << reached;
            EXPECT_EQ(policy.phase(), expected ? Phase::Waiting : Phase::Idle);
            EXPECT_EQ(policy.attempt(), expected ? 1 : 0);
        }

        // A try that fails for this reason: the series goes on, or ends at once without exhausting.
        ReconnectPolicy policy(2);
        ASSERT_TRUE(policy.onConnectionLost(EndReason::Reset, true, kStart));
        ASSERT_EQ(policy.startAttempt(), 1);
        const auto next = policy.onAttemptFailed(row.reason, kStart + 2000);
        EXPECT_EQ(next.has_value(), row.retryInSeries);
        EXPECT_EQ(policy.attempt(), row.retryInSeries ? 2 : 0);
        EXPECT_FALSE(policy.exhausted());
    }
}

class ReconnectSeries : public ::testing::Test {
protected:
    // Loses the connection and fails tries until try `attempt` is waited for.
    void waitFor(int attempt) {
        ASSERT_TRUE(policy_.onConnectionLost(EndReason::ReadError, true, now_));
        while (policy_.attempt() < attempt) {
            now_ = *policy_.nextAttemptAtMs();
            ASSERT_TRUE(policy_.due(now_));
            ASSERT_EQ(policy_.startAttempt(), policy_.attempt());
            ASSERT_TRUE(policy_.onAttemptFailed(EndReason::ConnectFailed, now_));
        }
        ASSERT_EQ(policy_.phase(), Phase::Waiting);
    }
    void expectIdle() {
        EXPECT_EQ(policy_.phase(), Phase::Idle);
        EXPECT_FALSE(policy_.active());
        EXPECT_EQ(policy_.attempt(), 0);
        EXPECT_FALSE(policy_.nextAttemptAtMs());
        EXPECT_FALSE(policy_.due(UINT64_MAX));
        EXPECT_EQ(policy_.secondsLeft(now_), 0);
        EXPECT_EQ(policy_.startAttempt(), 0);
    }
    // The next series starts over at try 1 with a wait of about one second.
    void expectFreshSeries() {
        const auto deadline = policy_.onConnectionLost(EndReason::PeerClosed, true, now_);
        ASSERT_TRUE(deadline);
        EXPECT_EQ(policy_.attempt(), 1);
        EXPECT_GE(*deadline - now_, 800u);
        EXPECT_LE(*deadline - now_, 1200u);
    }

    ReconnectPolicy policy_{42};
    uint64_t now_ = kStart;
};

TEST_F(ReconnectSeries, CancelWhileWaitingEndsItAndLateReportsChangeNothing) {
    waitFor(3);
    policy_.cancel();
    expectIdle();
    EXPECT_FALSE(policy_.onAttemptFailed(EndReason::ConnectFailed, now_));
    expectIdle();
    EXPECT_FALSE(policy_.exhausted());
    expectFreshSeries();
}

TEST_F(ReconnectSeries, CancelDuringATryEndsItAndTheTrysFailureIsIgnored) {
    waitFor(2);
    ASSERT_EQ(policy_.startAttempt(), 2);
    policy_.cancel();
    expectIdle();
    // The cancelled try's connection reports its end afterwards: a connection that never reached
    // the desktop starts nothing.
    EXPECT_FALSE(policy_.onConnectionLost(EndReason::ConnectFailed, false, now_ + 10));
    expectIdle();
}

TEST_F(ReconnectSeries, AManualLoginResetsTheBackoff) {
    waitFor(5);
    policy_.onManualLogin();
    expectIdle();
    expectFreshSeries();
    // Also after a series that gave up.
    policy_.onManualLogin();
    ReconnectPolicy spent(3);
    EXPECT_EQ(waitsOfFullSeries(spent).size(), 10u);
    EXPECT_TRUE(spent.exhausted());
    spent.onManualLogin();
    EXPECT_FALSE(spent.exhausted());
    EXPECT_TRUE(spent.onConnectionLost(EndReason::ReadError, true, kStart));
    EXPECT_EQ(spent.attempt(), 1);
}

TEST_F(ReconnectSeries, ASuccessfulTryResetsTheBackoff) {
    waitFor(4);
    ASSERT_EQ(policy_.startAttempt(), 4);
    policy_.onConnected();
    expectIdle();
    expectFreshSeries();
}

TEST_F(ReconnectSeries, TheTrysOwnConnectionEndingCountsAsItsFailure) {
    waitFor(2);
    ASSERT_EQ(policy_.startAttempt(), 2);
    // The server accepted and closed again during the login: the try failed, the series goes on.
    const auto next = policy_.onConnectionLost(EndReason::PeerClosed, false, now_ + 300);
    ASSERT_TRUE(next);
    EXPECT_EQ(policy_.attempt(), 3);
    EXPECT_EQ(policy_.phase(), Phase::Waiting);
    // A report while waiting leaves the series as it is.
    EXPECT_EQ(policy_.onConnectionLost(EndReason::ReadError, true, now_ + 400), next);
    EXPECT_EQ(policy_.attempt(), 3);
    // A kick during a try ends the series.
    now_ = *next;
    ASSERT_EQ(policy_.startAttempt(), 3);
    EXPECT_FALSE(policy_.onConnectionLost(EndReason::Kicked, false, now_));
    expectIdle();
}

TEST(ReconnectCountdown, SecondsLeftRoundUpAndReachZeroAtTheDeadline) {
    ReconnectPolicy policy = fixed(0x80000000u);  // exactly the base waits
    ASSERT_EQ(policy.onConnectionLost(EndReason::Reset, true, 10'000), 11'000u);
    const struct {
        uint64_t now;
        int seconds;
        bool due;
    } table[] = {{10'000, 1, false}, {10'001, 1, false}, {10'999, 1, false}, {11'000, 0, true}, {50'000, 0, true}};
    for (const auto& row : table) {
        EXPECT_EQ(policy.secondsLeft(row.now), row.seconds) << row.now;
        EXPECT_EQ(policy.due(row.now), row.due) << row.now;
    }
    ASSERT_EQ(policy.startAttempt(), 1);
    ASSERT_EQ(policy.onAttemptFailed(EndReason::ConnectFailed, 11'500), 13'500u);
    EXPECT_EQ(policy.secondsLeft(11'500), 2);
    EXPECT_EQ(policy.secondsLeft(11'501), 2);
    EXPECT_EQ(policy.secondsLeft(12'500), 1);
    EXPECT_EQ(policy.maxAttempts(), 10);
}

TEST(ReconnectCountdown, ADeadlineNearTheClocksEndSaturates) {
    ReconnectPolicy policy = fixed(0xFFFFFFFFu);
    const auto deadline = policy.onConnectionLost(EndReason::Reset, true, UINT64_MAX - 10);
    ASSERT_TRUE(deadline);
    EXPECT_EQ(*deadline, UINT64_MAX);
    EXPECT_FALSE(policy.due(UINT64_MAX - 1));
}

}  // namespace
