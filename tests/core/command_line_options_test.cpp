/*
 * Tests the command line parser with tables of argument lists and the results expected from them.
 * Every test puts a program name in front of the row's arguments, parses them into a fresh options
 * object with two string streams in place of standard output and error, and compares fields and
 * printed text. The tables fix the shared rules: arguments are read from left to right, a later
 * valid value replaces an earlier one, and an option that takes a value consumes the next argument
 * even if it looks like an option. The usage text is checked for several of the options as well.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "CommandLineOptions.h"

namespace {

// One row of the first table. The two texts are compared in full, so an empty string means that
// nothing may be printed to that stream.
struct Case {
    std::vector<const char*> args;
    std::string ip;
    uint16_t port;
    bool server;
    std::string out;
    std::string err;
};

// Port text is read as a leading number: "12ab" gives 12 and " 42" gives 42, while "abc" and the
// too large 12345678901 are refused. A refused value leaves the port as it was, and the message
// names that current value: after a valid 1000, "x" reports 1000 as the default, not 12345. A
// value option at the very end of the line changes nothing and prints nothing.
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
        {{"--server"}, "127.0.0.1", 12345, true, "Starting as server...\n", ""},
    };
    for (const auto& c : cases) {
        // The parser skips the first entry as the program name, so the row's own arguments start
        // at index 1.
        std::vector<const char*> argv{"orbitra"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        // Created anew for each row, so the defaults apply again and no value carries over from
        // the row before.
        ROZUdeduz::CommandLineOptions options;
        std::ostringstream out, err;
        // The vector has no null pointer after its last argument, unlike the argv of main, so the
        // parser has to stop by the count.
        ROZUdeduz::parseCommandLine(static_cast<int>(argv.size()), argv.data(), options, out, err);
        // Names the row in a failure message, as all rows run through the same checks.
        std::string label = ::testing::PrintToString(c.args);
        EXPECT_EQ(options.serverIp, c.ip) << label;
        EXPECT_EQ(options.serverPort, c.port) << label;
        EXPECT_EQ(options.startAsServer, c.server) << label;
        EXPECT_EQ(out.str(), c.out) << label;
        EXPECT_EQ(err.str(), c.err) << label;
    }
}

// --cert, and whether the command line named the server and the port (a value that was refused
// does not count, an earlier valid one does).
TEST(CommandLineOptions, CertificateFileAndWhatWasGiven) {
    // Has no field for the error text: refused ports appear here for their effect on the flags,
    // and their messages are compared in the table above.
    struct GivenCase {
        std::vector<const char*> args;
        std::string cert;
        // Tells a value the user typed from a default that happens to be in force. With no
        // arguments the port is 12345 and portGiven is false; after "--port 8080" it is true.
        bool serverGiven;
        bool portGiven;
        std::string out;
    };
    // In the "--connect --port" row the second word becomes the server name, so serverGiven is set
    // and portGiven is not. After "--port 1000 --port x" portGiven stays true, because the refusal
    // does not undo the earlier valid value.
    const std::vector<GivenCase> cases = {
        {{}, "", false, false, ""},
        {{"--cert", "anchors.pem"}, "anchors.pem", false, false, "Using trust anchors from: anchors.pem\n"},
        {{"--cert"}, "", false, false, ""},
        {{"--cert", "a.pem", "--cert", "/etc/b.pem"},
         "/etc/b.pem",
         false,
         false,
         "Using trust anchors from: a.pem\nUsing trust anchors from: /etc/b.pem\n"},
        {{"--connect", "game.example"}, "", true, false, "Will attempt to connect to server at: game.example\n"},
        {{"--connect"}, "", false, false, ""},
        {{"--port", "8080"}, "", false, true, "Using port: 8080\n"},
        {{"--port", "abc"}, "", false, false, ""},
        {{"--port", "70000"}, "", false, false, ""},
        {{"--port", "1000", "--port", "x"}, "", false, true, "Using port: 1000\n"},
        {{"--connect", "--port"}, "", true, false, "Will attempt to connect to server at: --port\n"},
        {{"--connect", "::1", "--port", "1", "--cert", "c.pem", "--server"},
         "c.pem",
         true,
         true,
         "Will attempt to connect to server at: ::1\nUsing port: 1\nUsing trust anchors from: c.pem\nStarting as server...\n"},
    };
    for (const auto& c : cases) {
        std::vector<const char*> argv{"orbitra"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        ROZUdeduz::CommandLineOptions options;
        std::ostringstream out, err;
        ROZUdeduz::parseCommandLine(static_cast<int>(argv.size()), argv.data(), options, out, err);
        std::string label = ::testing::PrintToString(c.args);
        EXPECT_EQ(options.certPath, c.cert) << label;
        EXPECT_EQ(options.serverGiven, c.serverGiven) << label;
        EXPECT_EQ(options.portGiven, c.portGiven) << label;
        EXPECT_EQ(out.str(), c.out) << label;
    }
}

// --help and --version print and end the program; an option the client does not know prints the
// usage to standard error and ends it with status 2.
TEST(CommandLineOptions, HelpVersionAndUnknownOptions) {
    using Action = ROZUdeduz::CommandLineOptions::Action;
    // A word that is not an option, such as "stray", is as invalid as an unknown option, even
    // after valid arguments. "--version" is found behind other options, but "--help" directly
    // after "--connect" is only a server name and the program runs.
    const struct {
        std::vector<const char*> args;
        Action action;
        bool usageOnErr;
    } cases[] = {
        {{}, Action::Run, false},
        {{"--help"}, Action::Help, false},
        {{"-h"}, Action::Help, false},
        {{"--port", "1", "--version"}, Action::Version, false},
        {{"--fullscreen"}, Action::Invalid, true},
        {{"--port", "1", "stray"}, Action::Invalid, true},
        {{"--connect", "--help"}, Action::Run, false},  // the value of --connect, however it looks
    };
    for (const auto& c : cases) {
        std::vector<const char*> argv{"orbitra"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        ROZUdeduz::CommandLineOptions options;
        std::ostringstream out, err;
        ROZUdeduz::parseCommandLine(static_cast<int>(argv.size()), argv.data(), options, out, err);
        const std::string label = ::testing::PrintToString(c.args);
        EXPECT_EQ(options.action, c.action) << label;
        // Comparing the two booleans checks both directions: the usage must be on the error stream
        // for invalid input and must be absent from it for help, version and a normal run.
        EXPECT_EQ(err.str().find("Usage: orbitra") != std::string::npos, c.usageOnErr) << label << err.str();
    }
    EXPECT_NE(std::string(ROZUdeduz::commandLineUsage()).find("--version"), std::string::npos);
}

}  // namespace

namespace {

// Speech is off unless asked for, and the switch takes no value. In the last row it follows
// "--connect", so it is stored as the server name and speech stays off.
TEST(CommandLineOptions, SpeechSwitch) {
    const struct {
        std::vector<const char*> args;
        bool speech;
        std::string out;
    } cases[] = {
        {{}, false, ""},
        {{"--speech"}, true, "Speech on.\n"},
        {{"--port", "1", "--speech"}, true, "Using port: 1\nSpeech on.\n"},
        {{"--connect", "--speech"}, false, "Will attempt to connect to server at: --speech\n"},
    };
    for (const auto& c : cases) {
        std::vector<const char*> argv{"orbitra"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        ROZUdeduz::CommandLineOptions options;
        std::ostringstream out, err;
        ROZUdeduz::parseCommandLine(static_cast<int>(argv.size()), argv.data(), options, out, err);
        EXPECT_EQ(options.speech, c.speech) << ::testing::PrintToString(c.args);
        // Messages come in the order of the arguments: "--port 1 --speech" prints the port line
        // first and the speech line second.
        EXPECT_EQ(out.str(), c.out) << ::testing::PrintToString(c.args);
    }
}

}  // namespace

namespace {

// The two switches are independent: "--a11y" alone leaves speech off, and giving both turns on
// both.
TEST(CommandLineOptions, AccessibilitySwitch) {
    const struct {
        std::vector<const char*> args;
        bool a11y;
        bool speech;
        std::string out;
    } cases[] = {
        {{}, false, false, ""},
        {{"--a11y"}, true, false, "Accessibility on.\n"},
        {{"--a11y", "--speech"}, true, true, "Accessibility on.\nSpeech on.\n"},
        {{"--connect", "--a11y"}, false, false, "Will attempt to connect to server at: --a11y\n"},
    };
    for (const auto& c : cases) {
        std::vector<const char*> argv{"orbitra"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        ROZUdeduz::CommandLineOptions options;
        std::ostringstream out, err;
        ROZUdeduz::parseCommandLine(static_cast<int>(argv.size()), argv.data(), options, out, err);
        EXPECT_EQ(options.a11y, c.a11y) << ::testing::PrintToString(c.args);
        EXPECT_EQ(options.speech, c.speech) << ::testing::PrintToString(c.args);
        EXPECT_EQ(out.str(), c.out) << ::testing::PrintToString(c.args);
        // A known switch must not end the program, so the action stays Run in every row, including
        // the one where "--a11y" is consumed as a server name.
        EXPECT_EQ(options.action, ROZUdeduz::CommandLineOptions::Action::Run);
    }
    EXPECT_NE(std::string(ROZUdeduz::commandLineUsage()).find("--a11y"), std::string::npos);
}

// "--record" is a plain switch, while "--replay" takes the next argument as its file. In "--replay
// x --replay --record" the second file replaces "x", and since "--record" is consumed as that file
// name, recording stays off.
TEST(CommandLineOptions, RecordAndReplay) {
    const struct {
        std::vector<const char*> args;
        bool record;
        // Empty means that no file was named, whether the option was absent or stood last without
        // its value.
        std::string replay;
        std::string out;
        ROZUdeduz::CommandLineOptions::Action action;
    } cases[] = {
        {{}, false, "", "", ROZUdeduz::CommandLineOptions::Action::Run},
        {{"--record"}, true, "", "Recording this run's sessions.\n", ROZUdeduz::CommandLineOptions::Action::Run},
        {{"--replay", "a b.orbrec"}, false, "a b.orbrec", "Replaying: a b.orbrec\n", ROZUdeduz::CommandLineOptions::Action::Run},
        {{"--replay", "x", "--replay", "--record"},
         false,
         "--record",
         "Replaying: x\nReplaying: --record\n",
         ROZUdeduz::CommandLineOptions::Action::Run},
        // Without its file --replay at the end is left alone, as --connect and --port are.
        {{"--record", "--replay"}, true, "", "Recording this run's sessions.\n", ROZUdeduz::CommandLineOptions::Action::Run},
    };
    for (const auto& c : cases) {
        std::vector<const char*> argv{"orbitra"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        ROZUdeduz::CommandLineOptions options;
        std::ostringstream out, err;
        ROZUdeduz::parseCommandLine(static_cast<int>(argv.size()), argv.data(), options, out, err);
        EXPECT_EQ(options.record, c.record) << ::testing::PrintToString(c.args);
        EXPECT_EQ(options.replayFile, c.replay) << ::testing::PrintToString(c.args);
        EXPECT_EQ(out.str(), c.out) << ::testing::PrintToString(c.args);
        // No row may print an error, not even the one where "--replay" lacks its file.
        EXPECT_EQ(err.str(), "") << ::testing::PrintToString(c.args);
        EXPECT_EQ(options.action, c.action);
    }
    const std::string usage = ROZUdeduz::commandLineUsage();
    // The options must be documented as well as parsed; for "--replay" the usage also has to show
    // that it takes a file.
    EXPECT_NE(usage.find("--record"), std::string::npos);
    EXPECT_NE(usage.find("--replay <file>"), std::string::npos);
}

}  // namespace
