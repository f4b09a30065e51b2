/*
 * Cuts '#' lines and command bodies into names, arguments and commands, puts values into bodies,
 * and converts colours and outside text for display. Splitting works on views into the caller's
 * text, which must outlive what trim and splitFirstWord return; the other results are copies.
 * aliasValues builds a list in the order substitute indexes it, so the digit after a '%' is the
 * position in that list. Malformed input comes back as an error text or an empty optional, and no
 * function keeps state between calls.
 */
#include "Automation/Parser.h"

#include <array>
#include <cctype>
#include <cstdint>
#include <cstdio>

namespace ROZUdeduz::Automation {

namespace {

// A fixed ASCII set, so the result depends neither on the locale nor on the sign of `c`; bytes of
// UTF-8 characters never count as white space.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

// The position just after the brace that closes the one at `open`, or npos.
std::size_t closingBrace(std::string_view text, std::size_t open) {
    // `open` must be the index of a '{': that brace raises the depth to 1 before any '}' is seen,
    // so the first return to 0 is its partner. For "{a{b}}" and 0 the result is 6.
    int depth = 0;
    for (std::size_t i = open; i < text.size(); ++i) {
        if (text[i] == '{') ++depth;
        if (text[i] == '}' && --depth == 0) return i + 1;
    }
    return std::string_view::npos;
}

}  // namespace

std::string_view trim(std::string_view text) {
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
    return text;
}

// An empty or blank line gives two empty views, which aliasValues takes as the end of the words.
std::pair<std::string_view, std::string_view> splitFirstWord(std::string_view line) {
    line = trim(line);
    std::size_t end = 0;
    while (end < line.size() && !isSpace(line[end])) ++end;
    return {line.substr(0, end), trim(line.substr(end))};
}

// Callers must look at `error` first: when it is set, the name, `rest` and the arguments read
// before the fault may already be filled in.
LocalCommand parseLocalCommand(std::string_view line) {
    LocalCommand out;
    line = trim(line);
    if (line.empty() || line.front() != '#') {
        out.error = "not a # command";
        return out;
    }
    line.remove_prefix(1);
    // A '{' ends the name as white space does, so "#alias{k}{kill}" has the name "alias" and two
    // arguments.
    std::size_t pos = 0;
    while (pos < line.size() && !isSpace(line[pos]) && line[pos] != '{') ++pos;
    for (char c : line.substr(0, pos)) out.name += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (out.name.empty()) {
        out.error = "a # must be followed by a command name";
        return out;
    }
    std::string_view rest = trim(line.substr(pos));
    out.rest = std::string(rest);
    // Comparing with the full size tells one enclosing pair from several: "{a;b}" becomes "a;b",
    // while in "{a} {b}" the first brace closes at 3 of 7 and the text stays whole.
    if (!rest.empty() && rest.front() == '{' && closingBrace(rest, 0) == rest.size())
        out.rest = std::string(rest.substr(1, rest.size() - 2));
    std::size_t i = 0;
    while (true) {
        while (i < rest.size() && isSpace(rest[i])) ++i;
        if (i >= rest.size()) break;
        if (rest[i] == '{') {
            const std::size_t end = closingBrace(rest, i);
            if (end == std::string_view::npos) {
                out.error = "a { has no closing }";
                return out;
            }
            // `end` is one past the closing brace, so the inner length leaves out both braces: for
            // "{ab}" at 0, `end` is 4 and the length 2. "{}" gives an empty argument, which still
            // counts as one.
            out.args.emplace_back(rest.substr(i + 1, end - i - 2));
            i = end;
        } else {
            const std::size_t begin = i;
            while (i < rest.size() && !isSpace(rest[i])) {
                if (rest[i] == '}') {
                    out.error = "a } has no opening {";
                    return out;
                }
                // A group inside a bare argument is jumped over whole and keeps its braces, so its
                // spaces do not end the argument: "a{b c}d" is one argument.
                if (rest[i] == '{') {
                    const std::size_t end = closingBrace(rest, i);
                    if (end == std::string_view::npos) {
                        out.error = "a { has no closing }";
                        return out;
                    }
                    i = end;
                } else {
                    ++i;
                }
            }
            out.args.emplace_back(rest.substr(begin, i - begin));
        }
    }
    return out;
}

std::vector<std::string> splitCommands(std::string_view body, std::string* error) {
    std::vector<std::string> out;
    int depth = 0;
    std::size_t begin = 0;
    // Reads `begin` by reference, so it must run before `begin` moves past the ';'.
    const auto take = [&](std::size_t end) {
        const std::string_view piece = trim(body.substr(begin, end - begin));
        if (!piece.empty()) out.emplace_back(piece);
    };
    for (std::size_t i = 0; i < body.size(); ++i) {
        const char c = body[i];
        if (c == '{') ++depth;
        // Stopping at -1 keeps a later '{' from bringing the depth back to 0 and hiding the stray
        // '}', as in "a}{b".
        if (c == '}' && --depth < 0) break;
        if (c == ';' && depth == 0) {
            take(i);
            begin = i + 1;
        }
    }
    // Pieces already taken are dropped too, so a malformed body never runs in part. `error` is
    // left untouched on success.
    if (depth != 0) {
        if (error) *error = depth > 0 ? "a { has no closing }" : "a } has no opening {";
        return {};
    }
    take(body.size());
    return out;
}

// One pass from left to right: inserted values are not scanned again, so a value holding "%2"
// stays as it is, and "%%1" gives "%1". A '%' at the end or before any other character is copied
// unchanged.
std::string substitute(std::string_view text, const std::vector<std::string>& values) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%' && i + 1 < text.size()) {
            const char next = text[i + 1];
            if (next == '%') {
                out += '%';
                ++i;
                continue;
            }
            if (next >= '0' && next <= '9') {
                const auto index = static_cast<std::size_t>(next - '0');
                if (index < values.size()) out += values[index];
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}

// The list has VALUE_COUNT entries whatever the input. " kill  big rat " gives "kill  big rat",
// "kill", "big", "rat" and six empty texts; words after the ninth appear in the first entry only.
std::vector<std::string> aliasValues(std::string_view arguments) {
    std::vector<std::string> values(VALUE_COUNT);
    arguments = trim(arguments);
    values[0] = std::string(arguments);
    std::size_t index = 1;
    while (index < VALUE_COUNT) {
        const auto [word, rest] = splitFirstWord(arguments);
        if (word.empty()) break;
        values[index++] = std::string(word);
        arguments = rest;
    }
    return values;
}

std::optional<uint32_t> parseColour(std::string_view text) {
    text = trim(text);
    // Seven characters starting with '#' are decided here, and one bad digit refuses them. Other
    // lengths, such as "#fff", go on to the names and find none.
    if (text.size() == 7 && text.front() == '#') {
        uint32_t value = 0;
        for (char c : text.substr(1)) {
            // Each digit moves the earlier ones up four bits, so six digits fill exactly 24 bits,
            // red highest.
            value <<= 4;
            if (c >= '0' && c <= '9') {
                value |= static_cast<uint32_t>(c - '0');
            } else if (c >= 'a' && c <= 'f') {
                value |= static_cast<uint32_t>(c - 'a' + 10);
            } else if (c >= 'A' && c <= 'F') {
                value |= static_cast<uint32_t>(c - 'A' + 10);
            } else {
                return std::nullopt;
            }
        }
        return value;
    }
    static constexpr std::array<std::pair<std::string_view, uint32_t>, 17> NAMES{{
        {"red", 0xff5050},
        {"green", 0x50d050},
        {"blue", 0x6090ff},
        {"yellow", 0xf0e040},
        {"cyan", 0x40e0e0},
        {"magenta", 0xe050e0},
        {"white", 0xffffff},
        {"grey", 0x909090},
        {"gray", 0x909090},
        {"orange", 0xffa030},
        {"pink", 0xff90c0},
        {"purple", 0xa060e0},
        {"brown", 0xb07040},
        {"lime", 0xa0ff40},
        {"teal", 0x30a0a0},
        {"silver", 0xc0c0c0},
        {"gold", 0xffd700},
    }};
    // The table's names are in lower case, so the text must be lowered before comparing; a new
    // name must be lower case as well.
    std::string lower;
    for (char c : text) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const auto& [name, value] : NAMES)
        if (name == lower) return value;
    return std::nullopt;
}

std::string colourText(uint32_t rgb) {
    // Room for '#', six digits and the terminating zero; the mask below keeps the number to six
    // digits. 0x5050 is padded to "#005050".
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "#%06x", rgb & 0xffffffu);
    return buffer;
}

// Tabs and line breaks become '?' too, so the result stays on one row; bytes from 0x80 up pass
// through. The dots come on top of the limit, so the result can be `maxBytes` + 3 long.
std::string printable(std::string_view text, std::size_t maxBytes) {
    std::string out(text.substr(0, maxBytes));
    for (char& c : out) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) c = '?';
    }
    if (text.size() > maxBytes) out += "...";
    return out;
}

}  // namespace ROZUdeduz::Automation
