#pragma once

// The development server's command line.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "Server.h"

namespace ROZUdeduz::DevServer {

struct ServerConfig {
    ServerOptions network;
    std::filesystem::path dataDir = ".devserver";
    std::filesystem::path certOut = "server.crt";
    std::optional<std::string> password;
    std::optional<std::filesystem::path> passwordFile;
    uint32_t seed = 1;
    std::size_t systems = 32;
    std::size_t maxPlayers = 100;
    bool help = false;
};

// Fills `config` from the arguments; false with `error` set on a bad or unknown argument.
bool parseServerArgs(int argc, const char* const* argv, ServerConfig& config, std::string& error);

// Reads the password from the first line of a file (without its line end).
std::optional<std::string> readPasswordFile(const std::filesystem::path& path, std::string& error);

const char* serverUsage();

}  // namespace ROZUdeduz::DevServer
