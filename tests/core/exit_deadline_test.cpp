// The deadline on shutdown: it ends the process only when the release overruns its limit, never
// after being disarmed in time; the caller never waits for its timer thread.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>

#include "Core/ExitDeadline.h"

namespace {

using ROZUdeduz::Core::ExitDeadline;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(ExitDeadline, OverrunRunsOnlyWhenTheLimitPassesFirst) {
    const struct {
        const char* name;
        bool disarmInTime;
    } cases[] = {{"shutdown finished in time", true}, {"shutdown overran", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto fired = std::make_shared<std::promise<Clock::time_point>>();
        auto when = fired->get_future();
        const auto armed = Clock::now();
        auto deadline = std::make_unique<ExitDeadline>(0, 100ms, [fired] { fired->set_value(Clock::now()); });
        if (c.disarmInTime) {
            deadline.reset();
            // Three times the limit without the overrun: it was disarmed for good.
            EXPECT_EQ(when.wait_for(300ms), std::future_status::timeout);
        } else {
            ASSERT_EQ(when.wait_for(10s), std::future_status::ready);
            EXPECT_GE(when.get() - armed, 100ms);
            deadline.reset();  // disarming after the overrun changes nothing and does not wait
        }
    }
}

TEST(ExitDeadline, DisarmingNeverWaitsForTheTimer) {
    const auto start = Clock::now();
    {
        ExitDeadline deadline(0, 1h, [] { FAIL() << "an hour has not passed"; });
    }
    EXPECT_LT(Clock::now() - start, 1s);
}

}  // namespace
