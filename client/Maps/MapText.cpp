#include "Maps/MapText.h"

#include <algorithm>

namespace ROZUdeduz::Maps {

namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool continuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0u) == 0x80u; }

}  // namespace

std::string_view displayName(std::string_view name) { return name.empty() ? UNNAMED : name; }

std::string_view prefixAtCharBoundary(std::string_view text, std::size_t maxBytes) {
    if (text.size() <= maxBytes) return text;
    std::size_t end = maxBytes;
    // Step back over at most three continuation bytes to the start of the character cut in two.
    std::size_t back = 0;
    while (end > 0 && back < 3 && continuationByte(text[end])) --end, ++back;
    if (continuationByte(text[end])) end = maxBytes;  // not UTF-8 here: cut where asked
    return text.substr(0, end);
}

NameFilter::NameFilter(std::string_view text) : needle_(text) { std::transform(needle_.begin(), needle_.end(), needle_.begin(), lower); }

bool NameFilter::matches(std::string_view name) const {
    if (needle_.empty()) return true;
    const auto hit = std::search(name.begin(), name.end(), needle_.begin(), needle_.end(), [](char a, char b) { return lower(a) == b; });
    return hit != name.end();
}

}  // namespace ROZUdeduz::Maps
