/*
 * Collects characters the UI could not draw and turns them into extra faces. missing() filters and
 * queues them, resolve() drains the queue against the faces already held and then the system, and
 * reset() empties the face list.
 */
#include "Fonts/GlyphFallback.h"

#include <algorithm>

namespace ROZUdeduz::Fonts {

bool GlyphFallback::worthLookingUp(char32_t c) {
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return false;          // control characters
    if (c >= 0xD800 && c <= 0xDFFF) return false;                    // surrogates
    if ((c >= 0xE000 && c <= 0xF8FF) || c >= 0xF0000) return false;  // private use
    // The mask matches the last two code points of every plane: 0x1FFFE & 0xFFFE is 0xFFFE, as is
    // 0x1FFFF & 0xFFFE.
    if (c == 0xFFFD || (c & 0xFFFE) == 0xFFFE) return false;         // the replacement mark, non-characters
    return true;
}

void GlyphFallback::missing(char32_t c) {
    if (!worthLookingUp(c) || !tried_.insert(c).second) return;
    pending_.push_back(c);
}

std::vector<FontFace> GlyphFallback::resolve() {
    std::vector<FontFace> added;
    std::vector<char32_t> pending;
    pending.swap(pending_);
    for (char32_t c : pending) {
        // Faces added earlier in this loop count too, so one face can answer several queued
        // characters with a single question.
        const bool known = std::any_of(faces_.begin(), faces_.end(), [&](const FontFace& face) { return face.covers(c); });
        if (known) {
            foundChars_.insert(c);
            continue;
        }
        std::optional<FontFace> face = system_.faceFor(c);
        if (!face) {
            ++notFound_;
            continue;
        }
        foundChars_.insert(c);
        const bool have = std::any_of(faces_.begin(), faces_.end(), [&](const FontFace& f) { return f.sameFace(*face); });
        if (have) continue;  // chosen before, yet the UI still lacked the character: nothing more to add
        faces_.push_back(*face);
        added.push_back(std::move(*face));
    }
    return added;
}

void GlyphFallback::reset() {
    faces_.clear();
    pending_.clear();
    // Lets missing() queue these again, since the emptied face list no longer covers them.
    for (char32_t c : foundChars_) tried_.erase(c);
    foundChars_.clear();
}

}  // namespace ROZUdeduz::Fonts
