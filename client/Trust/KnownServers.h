#pragma once

// The servers this client trusts by their certificate, SSH known_hosts style: the file
// $XDG_CONFIG_HOME/orbitra/known_servers (~/.config/orbitra/known_servers when unset), one line per
// server:
//
//     HOST:PORT SHA256:<64 lowercase hex digits>
//
// where the fingerprint is the SHA-256 of the server's leaf certificate (DER). HOST is a name, an
// IPv4 address or an IPv6 address in brackets ("[::1]:12345"); names match without regard to the
// case of ASCII letters, and IPv6 addresses match in any of their spellings. Blank lines and lines
// whose first non-blank character is '#' are comments; a '#' field after the fingerprint is a
// comment too. A malformed line, and a second line for a server already listed, are skipped with
// one warning each naming the file and the line. An unreadable file gives no pins and one warning,
// so that a bad file never means "trust everything"; a missing file is simply empty; a FIFO,
// socket, device or folder in its place is never opened (it is unreadable). Adding a server
// rewrites the file atomically, every other line kept byte for byte, under an exclusive lock on
// the sidecar "known_servers.lock" held from the read to the rename, so that two clients adding
// servers at once both keep their lines. Nothing here throws.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ROZUdeduz::Trust {

// One good line of the file.
struct KnownServer {
    std::string host;         // as written, without brackets
    std::string hostKey;      // what lookups compare: see canonicalHost
    uint16_t port = 0;        // 1..65535
    std::string fingerprint;  // "SHA256:" and 64 lowercase hex digits
    std::size_t line = 0;     // 1-based line number in the file
};

// The pin of one server, with the line that holds it (for "edit line N of the file").
struct Pin {
    std::string fingerprint;
    std::size_t line = 0;
};

// The form in which hosts are compared: names (letters, digits, '.', '-', '_') lower-cased; IPv4
// addresses as written; IPv6 addresses (with or without their brackets, with an optional "%zone")
// in their canonical text without brackets. Nothing for an empty host or any other character.
std::optional<std::string> canonicalHost(std::string_view host);

// "host:port", or "[address]:port" for an IPv6 address (the form the file uses).
std::string serverLabel(std::string_view host, uint16_t port);

// True for "SHA256:" followed by exactly 64 lowercase hex digits.
bool isFingerprint(std::string_view text);

class KnownServers {
public:
    static constexpr const char* FILE_NAME = "known_servers";

    // <config folder>/known_servers; empty when there is no config folder (no XDG_CONFIG_HOME, no HOME).
    static std::filesystem::path defaultFile();

    // Reads `file`. The warnings are returned, not printed: the caller logs each one (for example
    // with Console::warn). An empty path gives an empty store without warnings.
    static KnownServers load(const std::filesystem::path& file);

    KnownServers() = default;  // no file, no pins

    const std::filesystem::path& file() const { return file_; }
    const std::vector<KnownServer>& entries() const { return entries_; }
    const std::vector<std::string>& warnings() const { return warnings_; }

    // The pin for this server, if the file has a line for it. `host` may carry IPv6 brackets.
    std::optional<Pin> lookup(std::string_view host, uint16_t port) const;

    // Trusts this server's certificate from now on: takes the lock, reads the file again (lines
    // another client added meanwhile are kept), appends the line and replaces the file atomically
    // (through a symbolic link: the file it points to is replaced, the link stays), creating the
    // folder and the file when missing. True also when the file already holds this very line.
    // False with a reason fit for the player, and nothing changed (on disk or here), when the host,
    // port or fingerprint cannot be written as a line, when the file already pins another
    // certificate for this server, when the file cannot be read (it is never replaced unread), or
    // when the folder or the file is not writable.
    bool add(std::string_view host, uint16_t port, std::string_view fingerprint, std::string& error);

private:
    void parse(std::string_view contents);

    std::filesystem::path file_;
    std::vector<KnownServer> entries_;
    std::vector<std::string> warnings_;
};

}  // namespace ROZUdeduz::Trust
