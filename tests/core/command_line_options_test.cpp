#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "CommandLineOptions.h"

namespace {

struct Case {
    std::vector<const char*> args;
    std::string ip;
    uint16_t port;
    bool server;
    std::string out;
    std::string err;
};

TEST(CommandLineOptions, Table) {
    const std::vector<Case> cases = {
        {{}, "127.0.0.1", 12345, false, "", ""},
        {{"--port", "8080"}, "127.0.0.1", 8080, false, "Using port: 8080\n", ""},
        {{"--port", "abc"}, "127.0.0.1", 12345, false, "", "Invalid port number: abc. Using default 12345\n"},
        {{"--port", "12ab"}, "127.0.0.1", 12, false, "Using port: 12\n", ""},
        {{"--port", "12345678901"}, "127.0.0.1", 12345, false, "", "Invalid port number: 12345678901. Using default 12345\n"},
        {{"--port", "1000", "--port", "x"}, "127.0.0.1", 1000, false, "Using port: 1000\n", "Invalid port number: x. Using default 1000\n"},
        {{"--port", " 42"}, "127.0.0.1", 42, false, "Using port: 42\n", ""},
        // Outside 0..65535: refused rather than wrapped to its low 16 bits.
        {{"--port", "70000"}, "127.0.0.1", 12345, false, "", "Invalid port number: 70000. Using default 12345\n"},
        {{"--port", "-1"}, "127.0.0.1", 12345, false, "", "Invalid port number: -1. Using default 12345\n"},
        {{"--connect"}, "127.0.0.1", 12345, false, "", ""},
        {{"--port"}, "127.0.0.1", 12345, false, "", ""},
        {{"--connect", "a", "--connect", "b"},
         "b",
         12345,
         false,
         "Will attempt to connect to server at: a\nWill attempt to connect to server at: b\n",
         ""},
        {{"--connect", "--port"}, "--port", 12345, false, "Will attempt to connect to server at: --port\n", ""},
        {{"--fullscreen"}, "127.0.0.1", 12345, false, "", ""},
        {{"--server"}, "127.0.0.1", 12345, true, "Starting as server...\n", ""},
    };
    for (const auto& c : cases) {
        std::vector<const char*> argv{"orbitra"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        ROZUdeduz::CommandLineOptions options;
        std::ostringstream out, err;
        ROZUdeduz::parseCommandLine(static_cast<int>(argv.size()), argv.data(), options, out, err);
        std::string label = ::testing::PrintToString(c.args);
        EXPECT_EQ(options.serverIp, c.ip) << label;
        EXPECT_EQ(options.serverPort, c.port) << label;
        EXPECT_EQ(options.startAsServer, c.server) << label;
        EXPECT_EQ(out.str(), c.out) << label;
        EXPECT_EQ(err.str(), c.err) << label;
    }
}

}  // namespace
