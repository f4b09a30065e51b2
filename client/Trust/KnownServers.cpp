/*
 * Turns the text of a pin file into entries keyed by canonical host and port, answers lookups from
 * those entries and appends new pins. load() hands the text to parse(), which cuts it into lines
 * and lets parseLine() and parseAddress() accept or reject each one. Hosts that are read, looked
 * up or added all pass through canonicalHost(), so two spellings of one server compare equal.
 * add() does not rely on the entries in memory: it parses the file anew into a second store, which
 * replaces this one only on success. file_ has to be set before parse() runs, because the warnings
 * quote it.
 */
#include "Trust/KnownServers.h"

#include <arpa/inet.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "Console/StateFiles.h"
#include "TextRules.h"

namespace ROZUdeduz::Trust {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view FINGERPRINT_PREFIX = "SHA256:";
constexpr std::size_t FINGERPRINT_HEX_DIGITS = 64;
constexpr std::string_view LINE_FORMAT = "HOST:PORT SHA256:<64 lowercase hex digits>";

// What a new file starts with, so that a player who opens it knows what it is.
constexpr std::string_view NEW_FILE_HEADER =
    "# Servers this client trusts by their certificate, one per line:\n"
    "#   HOST:PORT SHA256:<SHA-256 of the server's certificate>\n"
    "# Delete a server's line to be asked again the next time you connect to it.\n";

// Spelled out as ASCII ranges, so the answer does not depend on the locale. Leaving out ':', '[',
// ']', '%', '#' and blanks keeps a name from being confused with the file's own punctuation.
bool isNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
}

// The carriage return counts as a blank so that a file with CRLF line ends still parses; otherwise
// it would stick to the fingerprint and spoil its length.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Goes from text to the 16 binary bytes and back, which gives one spelling per address:
// "FE80::0001%eth0" becomes "fe80::1%eth0". The zone is carried over unchanged, so its letter case
// still matters in comparisons.
std::optional<std::string> canonicalIpv6(std::string_view text) {
    std::string_view address = text;
    std::string_view zone;
    if (const auto percent = text.find('%'); percent != std::string_view::npos) {
        address = text.substr(0, percent);
        zone = text.substr(percent + 1);
        if (zone.empty()) return std::nullopt;
        // inet_pton never sees the zone, so its characters are checked here; a blank in it would
        // split the line that add() writes.
        for (char c : zone)
            if (!isNameChar(c)) return std::nullopt;
    }
    // INET6_ADDRSTRLEN counts the terminating null, so an address text of that length or more
    // cannot be valid.
    if (address.empty() || address.size() >= INET6_ADDRSTRLEN) return std::nullopt;
    in6_addr binary{};
    if (::inet_pton(AF_INET6, std::string(address).c_str(), &binary) != 1) return std::nullopt;
    char buffer[INET6_ADDRSTRLEN];
    if (!::inet_ntop(AF_INET6, &binary, buffer, sizeof buffer)) return std::nullopt;
    std::string canonical(buffer);
    if (!zone.empty()) {
        canonical += '%';
        canonical += zone;
    }
    return canonical;
}

// Five characters at most keep the value at or below 99999, so the sum cannot overflow before the
// range check. Leading zeros count towards the five: "00080" is port 80, "000080" is refused.
// Signs and blanks are refused too.
std::optional<uint16_t> parsePort(std::string_view text) {
    if (text.empty() || text.size() > 5) return std::nullopt;
    unsigned value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value == 0 || value > 65535) return std::nullopt;
    return static_cast<uint16_t>(value);
}

// One line of the file: nothing (blank or comment), a server, or the reason it is malformed.
struct ParsedLine {
    // Nothing is the default, so an empty ParsedLine tells parse() to pass over the line without a
    // warning.
    enum Kind { Nothing, Server, Malformed } kind = Nothing;
    KnownServer server;
    std::string reason;
};

ParsedLine malformed(std::string reason) {
    ParsedLine parsed;
    parsed.kind = ParsedLine::Malformed;
    parsed.reason = std::move(reason);
    return parsed;
}

// Splits HOST:PORT and fills `server` only after both halves have passed; on failure just `reason`
// is set. The fingerprint and the line number are left to the callers.
bool parseAddress(std::string_view text, KnownServer& server, std::string& reason) {
    std::string_view host;
    std::string_view port;
    if (text.starts_with('[')) {
        const auto close = text.find(']');
        if (close == std::string_view::npos) {
            reason = "'[' without ']'";
            return false;
        }
        // For "[::1]:12345" the closing bracket is at index 4, so the host is the three characters
        // "::1" and the rest is ":12345".
        host = text.substr(1, close - 1);
        const std::string_view rest = text.substr(close + 1);
        if (!rest.starts_with(':')) {
            reason = "no :PORT after the bracketed address";
            return false;
        }
        if (host.find(':') == std::string_view::npos) {
            reason = "brackets are for IPv6 addresses only";
            return false;
        }
        port = rest.substr(1);
    } else {
        // Searching from the end makes an unbracketed "::1:12345" split into "::1" and "12345";
        // the colon left in the host then gives the hint about brackets instead of a guess at
        // where the address ends.
        const auto colon = text.rfind(':');
        if (colon == std::string_view::npos) {
            reason = "no :PORT after the host";
            return false;
        }
        host = text.substr(0, colon);
        if (host.find(':') != std::string_view::npos) {
            reason = "an IPv6 address needs brackets, as in [::1]:12345";
            return false;
        }
        port = text.substr(colon + 1);
    }
    if (host.empty()) {
        reason = "no host before the port";
        return false;
    }
    const std::optional<std::string> key = canonicalHost(host);
    if (!key) {
        reason = "the host is neither a name (letters, digits, '.', '-', '_') nor an address";
        return false;
    }
    const std::optional<uint16_t> number = parsePort(port);
    if (!number) {
        reason = "the port is not a number from 1 to 65535";
        return false;
    }
    // Both forms are kept: the host as the player wrote it and the key that comparisons use.
    server.host = std::string(host);
    server.hostKey = *key;
    server.port = *number;
    return true;
}

ParsedLine parseLine(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && isBlank(line[i])) ++i;
        if (i == line.size()) break;
        const std::size_t start = i;
        while (i < line.size() && !isBlank(line[i])) ++i;
        fields.push_back(line.substr(start, i - start));
    }
    // A '#' starts a comment only at the beginning of a field. Once the third field starts with
    // one, the fields after it are not looked at.
    if (fields.empty() || fields.front().starts_with('#')) return {};
    if (fields.size() < 2) return malformed("no fingerprint after the server");
    if (fields.size() > 2 && !fields[2].starts_with('#')) return malformed("more than a server and a fingerprint");
    ParsedLine parsed;
    parsed.kind = ParsedLine::Server;
    if (!parseAddress(fields[0], parsed.server, parsed.reason)) return malformed(parsed.reason);
    if (!isFingerprint(fields[1])) return malformed("the fingerprint is not SHA256: and 64 lowercase hex digits");
    parsed.server.fingerprint = std::string(fields[1]);
    return parsed;
}

// The file as the reader gives it: a FIFO, socket, device or folder in its place is never opened.
// A larger file than this is no known_servers file a player keeps.
constexpr std::size_t FILE_MAX_BYTES = 4u << 20;

Console::FileRead readFile(const fs::path& file) { return Console::readRegularFile(file, FILE_MAX_BYTES); }

}  // namespace

// Applying this to its own result changes nothing, which parse() and add() rely on when they pass
// a key back to lookup(). A colon is what marks IPv6, so "[localhost]" gives nothing, while
// "[::1]" and "0:0::1" both give "::1".
std::optional<std::string> canonicalHost(std::string_view host) {
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
        if (host.find(':') == std::string_view::npos) return std::nullopt;
    }
    if (host.empty()) return std::nullopt;
    if (host.find(':') != std::string_view::npos) return canonicalIpv6(host);
    for (char c : host)
        if (!isNameChar(c)) return std::nullopt;
    return Text::lowerAscii(host);
}

// Strips brackets before adding them, so "::1" and "[::1]" both give "[::1]:443" for port 443. The
// host is not validated or lower-cased here; a caller that writes the label to the file must pass
// a canonical key.
std::string serverLabel(std::string_view host, uint16_t port) {
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    std::string label;
    if (host.find(':') != std::string_view::npos) {
        label = "[" + std::string(host) + "]";
    } else {
        label = std::string(host);
    }
    return label + ":" + std::to_string(port);
}

// Uppercase digits are refused because fingerprints are compared as plain text; accepting them
// would let one hash have two unequal spellings.
bool isFingerprint(std::string_view text) {
    if (!text.starts_with(FINGERPRINT_PREFIX)) return false;
    const std::string_view hex = text.substr(FINGERPRINT_PREFIX.size());
    if (hex.size() != FINGERPRINT_HEX_DIGITS) return false;
    for (char c : hex)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

fs::path KnownServers::defaultFile() {
    const fs::path dir = Console::configDirectory();
    // Without this test an empty folder would yield the relative path "known_servers", and the
    // file would be looked for in the current directory.
    return dir.empty() ? fs::path() : dir / FILE_NAME;
}

KnownServers KnownServers::load(const fs::path& file) {
    KnownServers known;
    known.file_ = file;
    if (file.empty()) return known;
    const Console::FileRead read = readFile(file);
    switch (read.status) {
        // A missing file is the normal state before the first server is added, so it earns no
        // warning.
        case Console::FileRead::Status::Missing: break;
        case Console::FileRead::Status::NotRegular:
        case Console::FileRead::Status::Failed:
        case Console::FileRead::Status::TooLarge:
            known.warnings_.push_back("cannot read " + file.string() + " (" + read.error +
                                      "): no server is trusted by its certificate alone this time");
            break;
        case Console::FileRead::Status::Read: known.parse(read.contents); break;
    }
    return known;
}

// Starts from scratch on each call, so add() can parse the extended text again without its earlier
// entries showing up as duplicates. The first line for a server wins, which leaves at most one
// entry per host key and port.
void KnownServers::parse(std::string_view contents) {
    entries_.clear();
    warnings_.clear();
    std::size_t lineNumber = 0;
    std::size_t start = 0;
    while (start < contents.size()) {
        std::size_t end = contents.find('\n', start);
        if (end == std::string_view::npos) end = contents.size();
        // Blank, comment and malformed lines are counted too, so the number matches what an editor
        // shows.
        ++lineNumber;
        const ParsedLine parsed = parseLine(contents.substr(start, end - start));
        // When the last line has no newline, `end` is the size of the text and this steps past it,
        // ending the loop.
        start = end + 1;
        const std::string where = file_.string() + " line " + std::to_string(lineNumber) + ": ";
        if (parsed.kind == ParsedLine::Malformed) {
            warnings_.push_back(where + parsed.reason + " (expected " + std::string(LINE_FORMAT) + "); the line is skipped");
            continue;
        }
        if (parsed.kind == ParsedLine::Nothing) continue;
        KnownServer server = parsed.server;
        server.line = lineNumber;
        if (const auto earlier = lookup(server.hostKey, server.port)) {
            warnings_.push_back(where + serverLabel(server.hostKey, server.port) + " is already listed on line " +
                                std::to_string(earlier->line) + "; the line is skipped");
            continue;
        }
        entries_.push_back(std::move(server));
    }
}

// A host that has no canonical form simply has no pin; the caller is not told the difference.
std::optional<Pin> KnownServers::lookup(std::string_view host, uint16_t port) const {
    const std::optional<std::string> key = canonicalHost(host);
    if (!key) return std::nullopt;
    for (const KnownServer& server : entries_) {
        if (server.port == port && server.hostKey == *key) return Pin{server.fingerprint, server.line};
    }
    return std::nullopt;
}

bool KnownServers::add(std::string_view host, uint16_t port, std::string_view fingerprint, std::string& error) {
    if (file_.empty()) {
        error = "there is no folder for the client's settings (neither XDG_CONFIG_HOME nor HOME is set)";
        return false;
    }
    const std::optional<std::string> key = canonicalHost(host);
    if (!key || port == 0) {
        error = "the server cannot be written as HOST:PORT (host name or address expected, port 1 to 65535)";
        return false;
    }
    // The same test that parseLine() applies, so a line written here is accepted when the file is
    // read back.
    if (!isFingerprint(fingerprint)) {
        error = "the fingerprint is not SHA256: and 64 lowercase hex digits";
        return false;
    }
    // A symbolic link stays a link: the file it points to is the one replaced.
    fs::path target;
    if (!Console::linkTarget(file_, target, error)) return false;
    // The lock is taken before the read and held until the rename, so a line another client adds
    // meanwhile is either in what is read here or waits for this rename. Without a lock (a folder
    // that cannot be made or written) the write below fails and says why.
    if (!Console::ensureDirectory(target.parent_path(), error)) return false;
    // The lock sits beside the resolved target, so clients that reach one file through different
    // links contend for the same lock. It cannot be on the file itself, since the rename puts
    // another file in its place. It is released when the function returns.
    const Console::FileLock lock(fs::path(target.string() + ".lock"), Console::FileLock::Mode::Exclusive);
    Console::FileRead read = readFile(target);
    if (read.status != Console::FileRead::Status::Read && read.status != Console::FileRead::Status::Missing) {
        error = "cannot read " + target.string() + " (" + read.error + "), so it is not rewritten";
        return false;
    }
    std::string contents = std::move(read.contents);
    // Working on a separate store leaves this object as it was on each failure path below.
    KnownServers current;
    // Messages name the path the player knows, not the target of a link.
    current.file_ = file_;
    current.parse(contents);
    if (const auto pin = current.lookup(*key, port)) {
        // An equal pin needs no write, but the fresh store is still adopted, with lines other
        // clients have added. A different pin is never overwritten: the player has to delete the
        // old line first.
        if (pin->fingerprint == fingerprint) {
            *this = std::move(current);
            return true;
        }
        error = file_.string() + " line " + std::to_string(pin->line) + " already holds another certificate for " + serverLabel(*key, port);
        return false;
    }
    if (read.status == Console::FileRead::Status::Missing) {
        contents = NEW_FILE_HEADER;
    } else if (!contents.empty() && contents.back() != '\n') {
        // Without this the new entry would be glued to an unfinished last line, spoiling both.
        contents += '\n';
    }
    contents += serverLabel(*key, port) + " " + std::string(fingerprint) + "\n";
    // The file's own permissions say whether the player lets it change (a rename would not ask).
    if (read.status == Console::FileRead::Status::Read && ::access(target.c_str(), W_OK) != 0) {
        error = "cannot write " + target.string() + ": " + std::strerror(errno);
        return false;
    }
    if (!Console::writeFileAtomically(target, contents, error)) return false;
    current.parse(contents);
    *this = std::move(current);
    return true;
}

}  // namespace ROZUdeduz::Trust
