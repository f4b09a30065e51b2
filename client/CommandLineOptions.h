#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

namespace ROZUdeduz {

// Process-wide settings taken from the command line.
struct CommandLineOptions {
    bool startAsServer = false;
    std::string serverIp = "127.0.0.1";
    uint16_t serverPort = 12345;
    // The trust anchors' PEM file (--cert); empty means the default, ./server.crt when present.
    std::string certPath{};
    // Whether the command line named the server: --connect with a host, --port with a valid port.
    bool serverGiven{false};
    bool portGiven{false};
    // What the program does: run, or print its usage (--help) or version (--version) and exit 0, or
    // exit 2 after an option it does not know (its usage already on `err`).
    // --speech: speak aloud through speech-dispatcher from the start (and keep it on).
    bool speech{false};
    // --a11y: publish to the desktop's screen reader even when the desktop has not asked for it.
    bool a11y{false};
    // --record: this run's sessions are recorded (as "Record sessions" in Settings does).
    bool record{false};
    // --replay FILE: the desktop plays the recording FILE, without a server.
    std::string replayFile{};
    enum class Action { Run, Help, Version, Invalid };
    Action action{Action::Run};
};

// The usage text printed by --help and after an unknown option.
const char* commandLineUsage();

// Scans argv left to right (--server, --connect <host>, --port <number>, --cert <file>, --speech,
// --a11y, --record, --replay <file>), printing
// one line per option taken. --help and --version stop the scan (action Help, Version); an
// unknown option stops it too (action Invalid), with a line naming it and the usage on `err`. A port that is not a number in
// 0..65535 is reported on `err` and the previous port is kept. An option given twice takes the
// last value.
void parseCommandLine(int argc, const char* const argv[], CommandLineOptions& options, std::ostream& out, std::ostream& err);

}  // namespace ROZUdeduz
