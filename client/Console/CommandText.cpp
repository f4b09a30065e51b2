/*
 * Cuts and extends command text by byte offsets; both operations step back through one helper so
 * that no UTF-8 character is split.
 */
#include "Console/CommandText.h"

#include <algorithm>

#include "TextRules.h"

namespace ROZUdeduz::Console {

namespace {

// Moves `pos` back to the start of the character it falls in.
std::size_t characterStart(const std::string& text, std::size_t pos) {
    pos = std::min(pos, text.size());
    while (pos > 0 && pos < text.size() && Text::isContinuation(text[pos])) --pos;
    return pos;
}

}  // namespace

std::size_t utf8CutLength(const std::string& text, std::size_t maxBytes) {
    if (text.size() <= maxBytes) return text.size();
    // With maxBytes 4, "abcé" (5 bytes) is cut to 3, because offset 4 falls on the second byte of
    // "é".
    return characterStart(text, maxBytes);
}

Insertion insertAtCursor(const std::string& text, std::size_t cursor, const std::string& name, std::size_t maxBytes) {
    cursor = characterStart(text, cursor);
    const bool spaceBefore = cursor > 0 && text[cursor - 1] != ' ';
    const std::string inserted = (spaceBefore ? " " : "") + name;
    // The added space counts towards the limit, and a refusal still returns the adjusted cursor.
    if (name.empty() || text.size() + inserted.size() > maxBytes) return {text, cursor, false};
    std::string result = text;
    result.insert(cursor, inserted);
    return {std::move(result), cursor + inserted.size(), true};
}

}  // namespace ROZUdeduz::Console
