#pragma once

// The automation language's text rules, apart from what they do:
//   #name {argument} {argument} ...   a local command; a braced argument is taken as written (braces
//                                     nest), a bare one runs to the next white space
//   look;scan                         commands of a body, split at every ';' outside braces
//   %0 %1 ... %9, %%                  values put into a body (%% is one %)
// Nothing here throws or allocates beyond the text it is given.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ROZUdeduz::Automation {

inline constexpr std::size_t VALUE_COUNT = 10;  // %0 to %9

struct LocalCommand {
    std::string name;               // after the '#', in lower case ("alias")
    std::vector<std::string> args;  // each braced or bare argument, braces taken off
    std::string rest;               // everything after the name, trimmed, one level of braces taken off
                                    // when they enclose all of it (for #lua)
    std::string error;              // not empty: the line is malformed (unbalanced braces, no name)
};

// Parses a line that begins with '#'.
LocalCommand parseLocalCommand(std::string_view line);

// The commands of a body: split at ';' outside braces, each trimmed; empty ones dropped. Unbalanced
// braces: nothing and `error` set.
std::vector<std::string> splitCommands(std::string_view body, std::string* error = nullptr);

// `text` with %0..%9 replaced by `values` (missing values are empty) and %% by %.
std::string substitute(std::string_view text, const std::vector<std::string>& values);

// The values an alias gets from what follows its name: %0 all of it (trimmed), %1..%9 its words.
std::vector<std::string> aliasValues(std::string_view arguments);

// The first word of a line and what follows it (trimmed).
std::pair<std::string_view, std::string_view> splitFirstWord(std::string_view line);

std::string_view trim(std::string_view text);

// Outside text (from the server, a script or a file) as a row or a warning shows it: control
// characters as '?', cut to `maxBytes` with "..." after it.
std::string printable(std::string_view text, std::size_t maxBytes);

// "#RRGGBB" or a colour name (red, green, blue, yellow, cyan, magenta, white, grey/gray, orange,
// pink, purple, brown, lime, teal, silver, gold), any case: 0xRRGGBB.
std::optional<uint32_t> parseColour(std::string_view text);
// "#rrggbb".
std::string colourText(uint32_t rgb);

}  // namespace ROZUdeduz::Automation
