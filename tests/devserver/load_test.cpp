// The development server binary under load: 50 players at once, 100 commands each, every answer
// back in order, and every command in the server's log.
#include <gtest/gtest.h>

#include "LoadScenarios.h"

namespace {

using namespace devserver_test;

TEST(DevServerLoad, FiftyClientsEachSendingAHundredCommandsAreAllAnsweredInOrder) {
    ServerProcess server;
    ASSERT_TRUE(server.ready()) << server.process().err();
    const auto start = std::chrono::steady_clock::now();
    const LoadResult result = runLoad(server.port(), server.certificate(), 50, 100);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    std::string problems;
    for (const auto& p : result.problems) problems += p + "\n";
    EXPECT_TRUE(result.problems.empty()) << problems;
    EXPECT_EQ(result.acknowledged, 5000u);
    std::cout << "50 clients x 100 commands: " << result.acknowledged << " answers in order, " << ms << " ms" << std::endl;

    EXPECT_EQ(server.stop(), 0);  // its output is complete once it has exited
    EXPECT_EQ(server.count("logged in as 'pilot"), 50u);
    EXPECT_EQ(server.count("' command '"), 5000u);
    EXPECT_EQ(server.count("Server Error"), 0u) << server.process().err();
}

}  // namespace
