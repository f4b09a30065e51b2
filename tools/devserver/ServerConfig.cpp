/*
 * Turns the command line into a ServerConfig and reads a password file. parseServerArgs walks the
 * arguments once, checks numbers through parseNumber and stops at the first bad one with a text in
 * error. It only records the password file's path; the caller reads the file with
 * readPasswordFile.
 */
#include "ServerConfig.h"

#include <charconv>
#include <fstream>
#include <limits>
#include <string_view>

namespace ROZUdeduz::DevServer {

namespace {

// Accepts a plain decimal number that fills the whole text: "12x", " 12" and "+12" all fail. For a
// uint16_t, "70000" fails as out of range rather than wrapping round. out is left untouched on
// failure.
template <class T>
bool parseNumber(std::string_view text, T min, T max, T& out) {
    T value{};
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || ptr != text.data() + text.size() || value < min || value > max) return false;
    out = value;
    return true;
}

}  // namespace

// Defaults and ranges are plain text here, so a change to them in the option structs or in
// parseServerArgs has to be repeated by hand.
const char* serverUsage() {
    return "Usage: orbitra-devserver [options]\n"
           "  --bind <address>       address to listen on (default 127.0.0.1)\n"
           "  --port <number>        TCP port, 0 for any free one (default 12345)\n"
           "  --data <folder>        where the key and certificate are kept (default .devserver)\n"
           "  --cert-out <file>      where to write the certificate for the client (default server.crt)\n"
           "  --password <text>      require this password from every player\n"
           "  --password-file <file> the same, read from the file's first line (not visible to other users)\n"
           "  --seed <number>        universe seed (default 1)\n"
           "  --systems <number>     star systems in the universe, 2 to 2000 (default 32)\n"
           "  --max-players <number> players at once (default 100)\n"
           "  --help                 this text\n";
}

// When an option is repeated the last value counts. On failure, config keeps what earlier
// arguments have set.
bool parseServerArgs(int argc, const char* const* argv, ServerConfig& config, std::string& error) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            // Parsing goes on, so a bad argument after --help still makes the call fail.
            config.help = true;
            continue;
        }
        static constexpr std::string_view WITH_VALUE[] = {"--bind", "--port",          "--data",    "--cert-out",   "--password",
                                                          "--seed", "--password-file", "--systems", "--max-players"};
        bool known = false;
        for (std::string_view option : WITH_VALUE) known = known || option == arg;
        if (!known) {
            error = "unknown argument '" + std::string(arg) + "'";
            return false;
        }
        if (i + 1 >= argc) {
            error = std::string(arg) + " needs a value";
            return false;
        }
        // Takes the next argument whatever it looks like: "--bind --port" makes "--port" the
        // address.
        const std::string_view value = argv[++i];
        bool ok = true;
        if (arg == "--bind") {
            // Not checked here; a bad address comes to light in Server::start.
            config.network.bindAddress = value;
        } else if (arg == "--port") {
            ok = parseNumber<uint16_t>(value, 0, 65535, config.network.port);
        } else if (arg == "--data") {
            config.dataDir = value;
            ok = !value.empty();
        } else if (arg == "--cert-out") {
            config.certOut = value;
            ok = !value.empty();
        } else if (arg == "--password") {
            config.password = std::string(value);
        } else if (arg == "--password-file") {
            config.passwordFile = value;
        } else if (arg == "--seed") {
            ok = parseNumber<uint32_t>(value, 0, std::numeric_limits<uint32_t>::max(), config.seed);
        } else if (arg == "--systems") {
            ok = parseNumber<std::size_t>(value, 2, 2000, config.systems);
        } else if (arg == "--max-players") {
            ok = parseNumber<std::size_t>(value, 1, 10000, config.maxPlayers);
        }
        if (!ok) {
            // The value of --password is never echoed.
            error = "bad value for " + std::string(arg) + (arg == "--password" ? std::string() : ": '" + std::string(value) + "'");
            return false;
        }
    }
    // Tested after the loop so that the order of the two options does not matter.
    if (config.password && config.passwordFile) {
        error = "give either --password or --password-file";
        return false;
    }
    return true;
}

std::optional<std::string> readPasswordFile(const std::filesystem::path& path, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    std::string line;
    // A file that opens but is empty fails here too, since getline finds nothing to read.
    if (!in || !std::getline(in, line)) {
        error = "cannot read the password file " + path.string();
        return std::nullopt;
    }
    // getline removes only the '\n', so a file with Windows line ends would leave a '\r' in the
    // password: "abc\r\n" arrives as "abc\r".
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

}  // namespace ROZUdeduz::DevServer
