#include "Console/LogEscape.h"

#include "TextRules.h"

namespace ROZUdeduz::Console {

namespace {

constexpr char HEX[] = "0123456789abcdef";

// The next character of `text` at `i`: its length in bytes and whether it is written escaped. A
// byte that starts no valid UTF-8 character is one unit of its own, so the bytes after it are
// looked at afresh.
struct Unit {
    std::size_t length;
    bool escaped;
};

Unit unitAt(std::string_view text, std::size_t i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x80) return {1, (byte < 0x20 && byte != '\t') || byte == 0x7f};
    const std::size_t length = Text::utf8CharLength(text, i);
    if (length == 0) return {1, true};
    // U+0080..U+009F are C2 80..C2 9F.
    const bool c1 = length == 2 && byte == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0;
    return {length, c1};
}

void appendHex(std::string& out, unsigned char byte) {
    out += HEX[byte >> 4];
    out += HEX[byte & 0x0f];
}

}  // namespace

bool needsLogEscaping(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const Unit unit = unitAt(text, i);
        if (unit.escaped) return true;
        i += unit.length;
    }
    return false;
}

std::string escapeForLog(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const Unit unit = unitAt(text, i);
        if (!unit.escaped) {
            out.append(text.substr(i, unit.length));
        } else if (unit.length == 2) {
            out += "\\u00";  // C2 xx is the code point U+00xx
            appendHex(out, static_cast<unsigned char>(text[i + 1]));
        } else if (text[i] == '\n') {
            out += "\\n";
        } else if (text[i] == '\r') {
            out += "\\r";
        } else {
            out += "\\x";
            appendHex(out, static_cast<unsigned char>(text[i]));
        }
        i += unit.length;
    }
    return out;
}

}  // namespace ROZUdeduz::Console
