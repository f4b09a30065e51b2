// The development server binary does not keep memory from players who have left.
#include <gtest/gtest.h>

#include "LoadScenarios.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ORBITRA_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
// The feature test sits in an #if of its own because a compiler without __has_feature could not
// parse the call, even behind a defined() check on the same line.
#define ORBITRA_SANITIZED 1
#endif
#endif

namespace {

using namespace devserver_test;

TEST(DevServerMemory, ResidentMemoryDoesNotGrowOverAThousandConnectAndLeaveCycles) {
#ifdef ORBITRA_SANITIZED
    GTEST_SKIP() << "sanitizer runtimes keep freed memory in quarantine; memory is measured in the normal build";
#endif
    ServerProcess server;
    ASSERT_TRUE(server.ready()) << server.process().err();
    // Runs visitors `from` up to but not including `to`, one after another, and stops with false
    // at the first failed connection.
    auto cycles = [&](int from, int to) {
        int32_t last = -1;
        for (int i = from; i < to; ++i) {
            last = connectAndLeave(server.port(), server.certificate(), "visitor" + std::to_string(i));
            if (last < 0) return false;
        }
        // Measured once the server has let the last one go.
        return server.process().waitForOutput("Connection #" + std::to_string(last) + " closed");
    };
    // The first 200 visits let one-time allocations settle, so they do not count as growth.
    ASSERT_TRUE(cycles(0, 200)) << "warm-up";
    const std::size_t before = server.residentBytes();
    ASSERT_TRUE(cycles(200, 700));
    const std::size_t middle = server.residentBytes();
    ASSERT_TRUE(cycles(700, 1200));
    const std::size_t after = server.residentBytes();
    std::cout << "server resident memory after 200 / 700 / 1200 connect-and-leave cycles: " << before / 1024 << " / " << middle / 1024
              << " / " << after / 1024 << " KiB" << std::endl;
    // Readings of zero would satisfy the growth limit below without measuring anything.
    ASSERT_GT(before, 0u);
    // 256 KiB over 1000 visits allows about 262 bytes a visit, so keeping even a small record per
    // visitor would show.
    EXPECT_LE(after, before + 256 * 1024) << "grew by " << (after - before) / 1024 << " KiB over 1000 cycles";
    EXPECT_EQ(server.stop(), 0);
    // 200 + 500 + 500 visits; counted after stop().
    EXPECT_EQ(server.count("closed:"), 1200u);
}

}  // namespace
