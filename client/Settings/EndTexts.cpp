/*
 * Turns the facts of an ended connection into a text for the player and a separate technical line.
 * describeEnd calls describe, which picks by reason and then searches the message and detail for
 * known phrases; the first match wins, so the order of the tests matters. Outside text goes
 * through plain on its way out, except a kick's message in the player's text. Nothing is kept
 * between calls.
 */
#include "Settings/EndTexts.h"

#include <algorithm>
#include <cctype>
#include <initializer_list>
#include <string_view>

namespace ROZUdeduz::Settings {

namespace {

bool containsNoCase(std::string_view text, std::string_view word) {
    // For an empty word std::search returns the beginning, which is also the end when the text is
    // empty; returning early makes an empty word count as found there too.
    if (word.empty()) return true;
    const auto it = std::search(text.begin(), text.end(), word.begin(), word.end(), [](char a, char b) {
        // std::tolower is undefined for negative values other than EOF, and a byte of a UTF-8
        // character can be negative in a plain char, hence the casts.
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    });
    return it != text.end();
}

bool saysAny(const EndFacts& f, std::initializer_list<std::string_view> words) {
    for (std::string_view w : words) {
        // The two texts are searched separately, so a phrase split between them does not match.
        if (containsNoCase(f.message, w) || containsNoCase(f.detail, w)) return true;
    }
    return false;
}

// Outside text (a host typed by the player, a server's kick) as one readable line: control
// characters become spaces and the text is cut at a sane length.
std::string plain(std::string_view text, std::size_t maxBytes = 200) {
    std::string out;
    // substr stops at the end of a shorter text. The limit counts bytes and leaves out the dots,
    // so the default gives at most 203 bytes.
    for (char c : text.substr(0, maxBytes)) {
        const auto u = static_cast<unsigned char>(c);
        out += (u < 0x20 || u == 0x7f) ? ' ' : c;
    }
    if (text.size() > maxBytes) out += "...";
    return out;
}

// Port 0, the default in EndFacts, gives the bare host. With port 7000, "localhost" becomes
// "localhost:7000" and "::1" becomes "[::1]:7000".
std::string serverOf(const EndFacts& f) {
    const std::string host = plain(f.host, 120);
    if (f.port == 0) return host;
    // An IPv6 literal needs brackets before its port.
    if (host.find(':') != std::string::npos) return "[" + host + "]:" + std::to_string(f.port);
    return host + ":" + std::to_string(f.port);
}

bool timedOut(const EndFacts& f) { return saysAny(f, {"timed out", "time-out", "timeout", "deadline", "no answer"}); }

// Only the message can supply the opening words: a "no answer" found just in the detail gives the
// general sentence with the server's name.
std::string timeoutText(const EndFacts& f) {
    // The connection's own words already say how long it waited ("No answer from the server for 30 s.").
    std::string head =
        containsNoCase(f.message, "no answer") ? plain(f.message) : "The server at " + serverOf(f) + " did not answer in time.";
    // The advice is a sentence of its own, so an opening without a final full stop gets one.
    if (!head.empty() && head.back() != '.') head += '.';
    return head + " The server may be down or the network may be failing; check your network connection, then try again.";
}

std::string describe(const EndFacts& f) {
    const std::string server = serverOf(f);
    switch (f.reason) {
        case EndReason::LoggedOut:
        case EndReason::ExitDialog: return plain(f.message);
        case EndReason::Kicked:
            // The server's own reason, as it gave it (the screen escapes what it must).
            if (f.message.empty()) return "The server ended the session.";
            // Bypasses plain, so line breaks and the full length reach the screen.
            return f.message;
        case EndReason::ResolveFailed:
            // Resolvers word the same failure differently, so several spellings lead to one
            // advice. This test comes first: a text that also mentions a time-out still reads as
            // an unknown name.
            if (saysAny(f, {"not known", "no address", "nodename nor servname", "non-recoverable", "unknown host", "host not found"}))
                return "No server called '" + plain(f.host, 120) + "' was found. Check the address.";
            if (saysAny(f, {"temporary failure"}))
                return "The address '" + plain(f.host, 120) +
                       "' could not be looked up: the name service did not answer. Check your network connection, then try again.";
            if (timedOut(f)) return timeoutText(f);
            return "The connection to " + server + " could not be set up. Check the address, then try again.";
        case EndReason::ConnectFailed:
            // A text with both "refused" and "timed out" gets the refusal advice, because this
            // test runs before the time-out one.
            if (saysAny(f, {"refused"}))
                return "The server at " + server +
                       " refused the connection: it may not be running, or the port may be wrong. Check the address and port, or "
                       "try again later.";
            if (timedOut(f)) return timeoutText(f);
            if (saysAny(f, {"unreachable", "no route"}))
                return server + " cannot be reached from this network. Check your network connection and the address.";
            return "Could not connect to " + server + ". Check the address and port, or try again later.";
        case EndReason::TlsFailure:
            // Tested first because the sentence below points at the address or the TLS version,
            // which is poor advice when the handshake only ran out of time.
            if (timedOut(f)) return timeoutText(f);
            return "A secure connection to " + server +
                   " could not be set up: the address may not be a game server, or it may not speak TLS 1.2. Nothing was sent. "
                   "Check the address and port.";
        case EndReason::CertificateRejected:
            // Chosen by the reason alone; what the library said reaches the player only through
            // the technical line.
            return "The certificate of " + server + " is not trusted, so nothing was sent. Check the address.";
        case EndReason::PeerClosed:
            if (!f.reachedDesktop) return "The server at " + server + " closed the connection before the login finished. Try again later.";
            return "The server closed the connection.";
        case EndReason::Reset:
        case EndReason::ReadError:
        case EndReason::WriteError:
            if (timedOut(f)) return timeoutText(f);
            return "The connection to the server was lost. Check your network connection.";
        default: break;
    }
    if (timedOut(f)) return timeoutText(f);
    // The same 400-byte cut as the technical line, so with an empty detail the two are equal and
    // describeEnd clears the technical one.
    if (!f.message.empty()) return plain(f.message, 400);
    return "The connection to " + server + " ended.";
}

}  // namespace

EndText describeEnd(const EndFacts& facts) {
    EndText out;
    out.text = describe(facts);
    // A logout's text is cut at 200 bytes and this one at 400, so for a longer message the
    // technical line keeps more of it.
    out.technical = plain(facts.message, 400);
    // The space goes in only after a message: "Failed to connect." and "timed out" give "Failed to
    // connect. timed out", while a detail alone starts without a space.
    if (!facts.detail.empty()) out.technical += (out.technical.empty() ? "" : " ") + plain(facts.detail, 400);
    // Nothing more to tell when the text is the message itself.
    if (out.technical == out.text) out.technical.clear();
    return out;
}

bool endsAtLogin(EndReason reason, bool reachedDesktop) { return reason == EndReason::Kicked && !reachedDesktop; }

}  // namespace ROZUdeduz::Settings
