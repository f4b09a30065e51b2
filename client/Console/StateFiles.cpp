#include "Console/StateFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <system_error>

#include "Console/LogEscape.h"

namespace ROZUdeduz::Console {

namespace fs = std::filesystem;

namespace {

fs::path baseDirectory(const char* xdgVariable, const char* homeFallback) {
    const char* xdg = std::getenv(xdgVariable);
    if (xdg && *xdg && fs::path(xdg).is_absolute()) return fs::path(xdg) / "orbitra";
    const char* home = std::getenv("HOME");
    if (home && *home && fs::path(home).is_absolute()) return fs::path(home) / homeFallback / "orbitra";
    return {};
}

std::string errnoText() { return std::strerror(errno); }

// Writes all of `data` to `fd`, retrying short writes and interruptions.
bool writeAll(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace

fs::path stateDirectory() { return baseDirectory("XDG_STATE_HOME", ".local/state"); }
fs::path configDirectory() { return baseDirectory("XDG_CONFIG_HOME", ".config"); }

bool ensureDirectory(const fs::path& dir, std::string& error) {
    if (dir.empty()) {
        error = "no folder for the client's files (neither the XDG variable nor HOME is set)";
        return false;
    }
    std::error_code ec;
    if (fs::is_directory(dir, ec)) return true;
    fs::path partial;
    for (const fs::path& part : dir) {
        partial /= part;
        if (fs::is_directory(partial, ec)) continue;
        if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) {
            error = "cannot create " + partial.string() + ": " + errnoText();
            return false;
        }
    }
    if (!fs::is_directory(dir, ec)) {
        error = dir.string() + " is not a folder";
        return false;
    }
    return true;
}

bool writeFileAtomically(const fs::path& file, std::string_view contents, std::string& error) {
    static std::atomic<unsigned> counter{0};
    const fs::path temp =
        file.parent_path() / ("." + file.filename().string() + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = "cannot write " + file.string() + ": " + errnoText();
        return false;
    }
    bool ok = writeAll(fd, contents) && ::fsync(fd) == 0;
    if (!ok) error = "cannot write " + file.string() + ": " + errnoText();
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = "cannot write " + file.string() + ": " + errnoText();
    }
    if (ok && ::rename(temp.c_str(), file.c_str()) != 0) {
        ok = false;
        error = "cannot replace " + file.string() + ": " + errnoText();
    }
    if (!ok) ::unlink(temp.c_str());
    return ok;
}

bool appendLine(const fs::path& file, std::string_view line, std::string& error) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = "cannot append to " + file.string() + ": " + errnoText();
        return false;
    }
    std::string record(line);
    record += '\n';
    // One write call: with O_APPEND the kernel places the whole record at the end at once.
    const ssize_t n = ::write(fd, record.data(), record.size());
    bool ok = n == static_cast<ssize_t>(record.size());
    if (!ok) error = "cannot append to " + file.string() + ": " + (n < 0 ? errnoText() : std::string("short write"));
    ::close(fd);
    return ok;
}

void warn(std::string_view message) {
    // Warnings quote file names and the files' own lines: escaped, so that a file cannot act on the terminal.
    std::string line = "Client Warning: ";
    line += escapeForLog(message);
    line += '\n';
    std::cerr << line << std::flush;
}

}  // namespace ROZUdeduz::Console
