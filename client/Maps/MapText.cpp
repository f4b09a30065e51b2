#include "Maps/MapText.h"

#include "TextRules.h"

namespace ROZUdeduz::Maps {

std::string_view displayName(std::string_view name) { return name.empty() ? UNNAMED : name; }

std::string_view prefixAtCharBoundary(std::string_view text, std::size_t maxBytes) {
    if (text.size() <= maxBytes) return text;
    std::size_t end = maxBytes;
    // Step back over at most three continuation bytes to the start of the character cut in two.
    std::size_t back = 0;
    while (end > 0 && back < 3 && Text::isContinuation(text[end])) --end, ++back;
    if (Text::isContinuation(text[end])) end = maxBytes;  // not UTF-8 here: cut where asked
    return text.substr(0, end);
}

NameFilter::NameFilter(std::string_view text) : needle_(Text::lowerAscii(text)) {}

bool NameFilter::matches(std::string_view name) const {
    if (needle_.empty()) return true;
    return Text::containsIgnoringCase(name, needle_);
}

}  // namespace ROZUdeduz::Maps
