#pragma once

// Editing rules of the command field that do not depend on the UI library: cutting a line to the
// field's length without splitting a UTF-8 character, and putting a name in at the cursor.
#include <cstddef>
#include <string>

namespace ROZUdeduz::Console {

// The longest prefix of `text` of at most `maxBytes` bytes that ends on a character boundary.
std::size_t utf8CutLength(const std::string& text, std::size_t maxBytes);

struct Insertion {
    std::string text;        // the field's text afterwards (unchanged when it did not fit)
    std::size_t cursor = 0;  // just after the inserted name
    bool fitted = false;
};

// Inserts `name` at byte offset `cursor` of `text` (moved back to a character boundary and into
// the text when it is not), with a space before it when the character before the cursor is not one.
// Nothing changes when the result would exceed `maxBytes`.
Insertion insertAtCursor(const std::string& text, std::size_t cursor, const std::string& name, std::size_t maxBytes);

}  // namespace ROZUdeduz::Console
