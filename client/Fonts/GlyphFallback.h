#pragma once

// Which system fonts the UI adds for characters its own font lacks. The UI reports each character
// it had to draw as a replacement mark; resolve() then asks the system's fonts once per such
// character (a face already chosen that covers it answers without asking) and returns the faces
// new to the UI, which merges them into its fonts. Every character is asked about at most once per
// run, found or not, so a character no font has costs one question. No SDL, no UI library.
#include <cstddef>
#include <cstdint>
#include <unordered_set>
#include <vector>

#include "Fonts/SystemFonts.h"

namespace ROZUdeduz::Fonts {

class GlyphFallback {
public:
    explicit GlyphFallback(SystemFonts& system) : system_(system) {}

    // Characters worth a question: printable, not private use, not the replacement mark itself.
    static bool worthLookingUp(char32_t c);

    // The UI drew `c` as a replacement mark. Kept for the next resolve() unless asked about before.
    void missing(char32_t c);
    bool pending() const { return !pending_.empty(); }
    // Faces for the pending characters that the UI does not have yet (in the order found).
    std::vector<FontFace> resolve();

    bool tried(char32_t c) const { return tried_.count(c) != 0; }
    const std::vector<FontFace>& faces() const { return faces_; }
    // Characters asked about so far, and those no system font has.
    std::size_t triedCount() const { return tried_.size(); }
    std::size_t notFoundCount() const { return notFound_; }
    // Forgets the faces chosen (a new UI context has none of them); what was tried stays tried
    // only for characters no font had.
    void reset();

private:
    SystemFonts& system_;
    std::unordered_set<char32_t> tried_;
    std::unordered_set<char32_t> foundChars_;
    std::vector<char32_t> pending_;
    std::vector<FontFace> faces_;
    std::size_t notFound_ = 0;
};

}  // namespace ROZUdeduz::Fonts
