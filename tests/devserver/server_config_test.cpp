// The development server's command line.
#include <gtest/gtest.h>

#include "DevServerTestSupport.h"
#include "ServerConfig.h"
#include "TlsIdentity.h"

namespace {

using namespace ROZUdeduz::DevServer;

// Puts a program name in front, because argument 0 is not an option. The list is taken by value,
// so the caller's arguments stay unchanged.
bool parse(std::vector<const char*> args, ServerConfig& config, std::string& error) {
    args.insert(args.begin(), "orbitra-devserver");
    return parseServerArgs(static_cast<int>(args.size()), args.data(), config, error);
}

TEST(ServerConfig, DefaultsListenOnLoopbackPort12345) {
    ServerConfig config;
    std::string error;
    ASSERT_TRUE(parse({}, config, error));
    EXPECT_EQ(config.network.bindAddress, "127.0.0.1");
    EXPECT_EQ(config.network.port, 12345);
    EXPECT_EQ(config.dataDir, ".devserver");
    EXPECT_EQ(config.certOut, "server.crt");
    // Without the option the password stays unset, which is a different state from an empty one.
    EXPECT_FALSE(config.password);
    EXPECT_FALSE(config.help);
}

TEST(ServerConfig, EveryOptionIsRead) {
    ServerConfig config;
    std::string error;
    // Port 0 is accepted here, and the options given ahead of --help still take effect.
    ASSERT_TRUE(parse({"--bind", "0.0.0.0", "--port", "0", "--data", "d", "--cert-out", "c.crt", "--password", "pw", "--seed", "9",
                       "--systems", "40", "--max-players", "3", "--help"},
                      config, error))
        << error;
    EXPECT_EQ(config.network.bindAddress, "0.0.0.0");
    EXPECT_EQ(config.network.port, 0);
    EXPECT_EQ(config.dataDir, "d");
    EXPECT_EQ(config.certOut, "c.crt");
    EXPECT_EQ(config.password, "pw");
    EXPECT_EQ(config.seed, 9u);
    EXPECT_EQ(config.systems, 40u);
    EXPECT_EQ(config.maxPlayers, 3u);
    EXPECT_TRUE(config.help);
}

// The exact error text is compared, so the option at fault and the rejected value have to be
// named. Passwords are the exception, as the last case checks.
TEST(ServerConfig, BadArgumentsAreRefusedWithoutEchoingAPassword) {
    const struct {
        std::vector<const char*> args;
        std::string error;
    } cases[] = {
        {{"--port", "65536"}, "bad value for --port: '65536'"},
        {{"--port", "-1"}, "bad value for --port: '-1'"},
        {{"--port", "12a"}, "bad value for --port: '12a'"},
        {{"--port"}, "--port needs a value"},
        {{"--systems", "1"}, "bad value for --systems: '1'"},
        {{"--systems", "2001"}, "bad value for --systems: '2001'"},
        {{"--max-players", "0"}, "bad value for --max-players: '0'"},
        {{"--data", ""}, "bad value for --data: ''"},
        {{"--verbose"}, "unknown argument '--verbose'"},
        {{"--password", "secret", "--password-file", "f"}, "give either --password or --password-file"},
    };
    for (const auto& c : cases) {
        // A fresh config for each case keeps a value set before one failure from affecting the
        // next.
        ServerConfig config;
        std::string error;
        EXPECT_FALSE(parse(c.args, config, error));
        EXPECT_EQ(error, c.error);
        // The password conflict is reported by option names alone, since error text may end up on
        // a terminal or in a log.
        EXPECT_EQ(error.find("secret"), std::string::npos);
    }
}

TEST(ServerConfig, PasswordFileGivesItsFirstLine) {
    devserver_test::TempDir tmp;
    std::string error;
    // The file has a Windows line ending and a second line: both the carriage return and
    // everything after the first line have to be left out, while the space inside the password
    // stays.
    ASSERT_TRUE(writeFileAtomically(tmp.path() / "pw", "open sesame\r\nsecond line\n", 0600, error));
    EXPECT_EQ(readPasswordFile(tmp.path() / "pw", error), "open sesame");
    // A missing file gives no password and fills in `error`, so it cannot be mistaken for a file
    // with an empty first line.
    EXPECT_FALSE(readPasswordFile(tmp.path() / "missing", error));
    EXPECT_NE(error.find("cannot read the password file"), std::string::npos);
}

}  // namespace
