#pragma once

// Names from the server as the maps and "systems.db" show them. Names are shown literally (the
// callers draw them unformatted); these helpers only choose what to show: "(unnamed)" for an empty
// name, a bounded prefix of a long text, and the list filter of "systems.db".
#include <cstddef>
#include <string>
#include <string_view>

namespace ROZUdeduz::Maps {

inline constexpr std::string_view UNNAMED = "(unnamed)";

// The name to show: the name itself, or "(unnamed)" when it is empty.
std::string_view displayName(std::string_view name);

// The longest prefix of `text` of at most `maxBytes` bytes that does not end inside a UTF-8
// character (a text of invalid UTF-8 is cut at `maxBytes`).
std::string_view prefixAtCharBoundary(std::string_view text, std::size_t maxBytes);

// A substring filter that ignores the case of ASCII letters; other bytes must match exactly.
// The empty filter matches every name.
class NameFilter {
public:
    NameFilter() = default;
    explicit NameFilter(std::string_view text);

    bool active() const { return !needle_.empty(); }
    bool matches(std::string_view name) const;

private:
    std::string needle_;  // lower-cased
};

}  // namespace ROZUdeduz::Maps
