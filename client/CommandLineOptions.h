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
    // --speech: speak aloud through speech-dispatcher from the start (and keep it on).
    bool speech{false};
};

// Scans argv left to right (--server, --connect <host>, --port <number>, --cert <file>, --speech), printing
// one line per option taken; unknown arguments are ignored. A port that is not a number in
// 0..65535 is reported on `err` and the previous port is kept. An option given twice takes the
// last value.
void parseCommandLine(int argc, const char* const argv[], CommandLineOptions& options, std::ostream& out, std::ostream& err);

}  // namespace ROZUdeduz
