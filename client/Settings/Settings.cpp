/*
 * Checks hosts, user names and mention words, and keeps the recent servers and the last user name
 * for each server. serverKey turns a host and port into the key under which names are stored, and
 * parseServerKey reads that form back. noteLogin puts the server in the recent list and passes the
 * name to noteLoginAttempt, which stores or removes it depending on remember_user_name.
 */
#include "Settings/Settings.h"

#include <algorithm>
#include <charconv>

#include "TextRules.h"

namespace ROZUdeduz::Settings {

namespace {

bool hasControlCharacter(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        // Where char is signed, bytes of UTF-8 characters are negative and would pass as below
        // 0x20 without this cast.
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7f;
    });
}

}  // namespace

// The limit counts bytes, not characters. Colons are accepted, which IPv6 literals need.
bool validHost(std::string_view host) {
    return !host.empty() && host.size() <= HOST_MAX_BYTES && Text::validUtf8(host) && !hasControlCharacter(host) &&
           host.find(' ') == std::string_view::npos;
}

// Spaces are accepted, even alone; acceptableUserName is the rule that turns blank names away.
bool validUserName(std::string_view user) {
    return !user.empty() && user.size() <= USER_NAME_MAX_BYTES && Text::validUtf8(user) && !hasControlCharacter(user);
}

bool validMentionWord(std::string_view word) {
    return !word.empty() && word.size() <= MENTION_WORD_MAX_BYTES && Text::validUtf8(word) && !hasControlCharacter(word) &&
           word.find_first_not_of(' ') != std::string_view::npos;
}

bool sameServer(std::string_view hostA, uint16_t portA, std::string_view hostB, uint16_t portB) {
    // The sizes are compared first because std::equal reads as many characters from the second
    // host as the first one has.
    return portA == portB && hostA.size() == hostB.size() &&
           std::equal(hostA.begin(), hostA.end(), hostB.begin(), [](char a, char b) { return Text::lowerAscii(a) == Text::lowerAscii(b); });
}

// Lowercased so that spellings sameServer treats as equal share one key: "Example.org" with port
// 7000 gives "example.org:7000", and "::1" gives "[::1]:7000".
std::string serverKey(std::string_view host, uint16_t port) {
    const std::string lowered = Text::lowerAscii(host);
    const bool bracket = lowered.find(':') != std::string::npos;
    return (bracket ? "[" + lowered + "]" : lowered) + ":" + std::to_string(port);
}

// host and port are written only after the last check, so a false return leaves them as they were.
bool parseServerKey(std::string_view key, std::string& host, uint16_t& port) {
    std::string_view hostPart;
    std::string_view portPart;
    if (key.starts_with('[')) {
        const std::size_t close = key.find("]:");
        if (close == std::string_view::npos) return false;
        // In "[::1]:7000" the "]:" is found at index 4, so the host is the 3 characters from index
        // 1 and the port starts at index 6.
        hostPart = key.substr(1, close - 1);
        portPart = key.substr(close + 2);
        if (hostPart.find(':') == std::string_view::npos) return false;  // serverKey brackets only such hosts
    } else {
        const std::size_t colon = key.rfind(':');
        if (colon == std::string_view::npos) return false;
        hostPart = key.substr(0, colon);
        portPart = key.substr(colon + 1);
        // Without brackets a second colon is ambiguous: the end of "::1" could be a port or part
        // of the address.
        if (hostPart.find(':') != std::string_view::npos) return false;
    }
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(portPart.data(), portPart.data() + portPart.size(), value);
    // from_chars succeeds on "70x" and stops at the x, so the end must be compared as well. The
    // range check comes before the cast, which would turn 65536 into 0.
    if (portPart.empty() || ec != std::errc() || end != portPart.data() + portPart.size() || value == 0 || value > 65535) return false;
    if (!validHost(hostPart)) return false;
    host.assign(hostPart);
    port = static_cast<uint16_t>(value);
    return true;
}

bool RecentServers::use(std::string_view host, uint16_t port) {
    if (!validHost(host) || port == 0) return false;
    std::erase_if(entries_, [&](const ServerAddress& entry) { return sameServer(entry.host, entry.port, host, port); });
    entries_.insert(entries_.begin(), ServerAddress{std::string(host), port});
    // New entries go in at the front, so cutting the end drops the server unused for longest.
    if (entries_.size() > RECENT_SERVERS_MAX) entries_.resize(RECENT_SERVERS_MAX);
    return true;
}

std::string Settings::lastUser(std::string_view host, uint16_t port) const {
    const auto it = last_users.find(serverKey(host, port));
    // An empty result means that no name is known; rememberUser never stores an empty one.
    return it == last_users.end() ? std::string() : it->second;
}

void Settings::rememberUser(std::string_view host, uint16_t port, std::string_view user) {
    // Input that fails a check changes nothing, so a name stored earlier stays.
    if (!validHost(host) || port == 0 || !validUserName(user)) return;
    last_users[serverKey(host, port)] = std::string(user);
}

void Settings::forgetUser(std::string_view host, uint16_t port) { last_users.erase(serverKey(host, port)); }

void Settings::noteLogin(std::string_view host, uint16_t port, std::string_view user) {
    recent_servers.use(host, port);
    noteLoginAttempt(host, port, user);
}

void Settings::noteLoginAttempt(std::string_view host, uint16_t port, std::string_view user) {
    if (remember_user_name) {
        rememberUser(host, port, user);
    } else {
        // With remembering off, a login also removes the name stored earlier for this server;
        // names for other servers stay.
        forgetUser(host, port);
    }
}

}  // namespace ROZUdeduz::Settings
