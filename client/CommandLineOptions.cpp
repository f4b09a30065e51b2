/*
 * Turns argv into CommandLineOptions in one pass, echoing each setting it takes. It neither prints
 * the help or version nor exits: it records the choice in `action` and leaves the rest to the
 * caller. Settings taken before the scan stops stay in `options`, so the caller has to look at
 * `action` first.
 */
#include "CommandLineOptions.h"

#include <ostream>
#include <stdexcept>

namespace ROZUdeduz {

void parseCommandLine(int argc, const char* const argv[], CommandLineOptions& options, std::ostream& out, std::ostream& err) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--server") {
            options.startAsServer = true;
            out << "Starting as server..." << std::endl;
        } else if (arg == "--connect" && i + 1 < argc) {
            // The increment consumes the value so that the loop does not read it as an option. The
            // value is taken whatever it looks like: `--connect --port` makes "--port" the host.
            options.serverIp = argv[++i];
            options.serverGiven = true;
            out << "Will attempt to connect to server at: " << options.serverIp << std::endl;
        } else if (arg == "--port" && i + 1 < argc) {
            const std::string value = argv[++i];
            try {
                const int port = std::stoi(value);
                // The range is checked while the value is still an int; cast first, 65537 would
                // wrap to 1. The throw joins those of std::stoi for text without a number or too
                // large for an int, so one handler reports them all.
                if (port < 0 || port > 65535) throw std::out_of_range("port");
                options.serverPort = static_cast<uint16_t>(port);
                options.portGiven = true;
                out << "Using port: " << options.serverPort << std::endl;
            } catch (const std::exception&) {
                // Nothing was assigned before the throw, so this prints the port still in force:
                // 5000 after `--port 5000 --port x`.
                err << "Invalid port number: " << value << ". Using default " << options.serverPort << std::endl;
            }
        } else if (arg == "--cert" && i + 1 < argc) {
            options.certPath = argv[++i];
            out << "Using trust anchors from: " << options.certPath << std::endl;
        } else if (arg == "--speech") {
            options.speech = true;
            out << "Speech on." << std::endl;
        } else if (arg == "--a11y") {
            options.a11y = true;
            out << "Accessibility on." << std::endl;
        } else if (arg == "--record") {
            options.record = true;
            out << "Recording this run's sessions." << std::endl;
        } else if (arg == "--replay" && i + 1 < argc) {
            options.replayFile = argv[++i];
            out << "Replaying: " << options.replayFile << std::endl;
        } else if (arg == "--help" || arg == "-h") {
            options.action = CommandLineOptions::Action::Help;
            // Later arguments are not looked at, so an unknown option after --help goes
            // unreported.
            return;
        } else if (arg == "--version") {
            options.action = CommandLineOptions::Action::Version;
            return;
        } else if (arg != "--connect" && arg != "--port" && arg != "--cert" && arg != "--replay") {
            // (An option that lacks its value at the end is left alone, as it always was.)
            options.action = CommandLineOptions::Action::Invalid;
            // Bare words end up here as well as unknown dashed options, since no positional
            // arguments are accepted.
            err << "orbitra: unknown option " << arg << "\n" << commandLineUsage() << std::flush;
            return;
        }
    }
}

// The host and port defaults quoted here are typed by hand and must be kept equal to the
// initialisers in CommandLineOptions, as must the option list to the branches of
// parseCommandLine().
const char* commandLineUsage() {
    return "Usage: orbitra [--connect <host>] [--port <number>] [--cert <file>] [--speech] [--a11y] [--record] [--replay <file>]\n"
           "              [--server]\n"
           "  --connect <host>   the game server's host name or address (default 127.0.0.1)\n"
           "  --port <number>    the game server's TCP port, 0 to 65535 (default 12345)\n"
           "  --cert <file>      PEM trust anchors for this run (default ./server.crt)\n"
           "  --speech           speak aloud through speech-dispatcher\n"
           "  --a11y             show the windows to the desktop's screen reader (AT-SPI)\n"
           "  --record           record this run's sessions to $XDG_STATE_HOME/orbitra/recordings\n"
           "  --replay <file>    play a recorded session (.orbrec) on the desktop, without a server\n"
           "  --server           accepted and ignored\n"
           "  --help             this text\n"
           "  --version          the client's version\n";
}

}  // namespace ROZUdeduz
