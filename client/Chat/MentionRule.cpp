/*
 * Decides whether a text names the player. Names, words and texts all go through folded(), which
 * decodes UTF-8 into code points and folds each one, so that comparing them is a plain code-point
 * search. setPlayerName() and setWords() fold their entries once and keep the result; matches()
 * folds the incoming text and passes it to containsWord(), which accepts a hit only when both of
 * its ends lie on a word boundary.
 */
#include "Chat/MentionRule.h"

#include <algorithm>

namespace ROZUdeduz::Chat {

namespace Unicode {

std::u32string decode(std::string_view text) {
    std::u32string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            out.push_back(lead);
            ++i;
            continue;
        }
        // A length still 0 after the branches below marks a byte that cannot start a sequence: a
        // stray continuation byte, 0xC0 or 0xC1 (overlong forms only), or anything above 0xF4.
        std::size_t length = 0;
        char32_t c = 0;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            c = lead & 0x1Fu;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            c = lead & 0x0Fu;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            c = lead & 0x07u;
        }
        // The length test must come first: it keeps the loop below from reading past the end when
        // the text stops in the middle of a sequence.
        bool valid = length > 0 && text.size() - i >= length;
        for (std::size_t k = 1; valid && k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            valid = (next & 0xC0u) == 0x80u;
            c = (c << 6) | (next & 0x3Fu);
        }
        // Overlong forms and surrogates have well-formed bytes, so only the decoded value gives
        // them away: E0 80 80 decodes to 0, which is below 0x800.
        if (valid && length == 3 && (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF))) valid = false;
        if (valid && length == 4 && (c < 0x10000 || c > 0x10FFFF)) valid = false;
        if (!valid) {
            out.push_back(0xFFFD);
            // Skips one byte, not the whole sequence, so a good character after a broken one
            // survives: E2 82 41 gives two U+FFFD and then 'A'.
            ++i;
            continue;
        }
        out.push_back(c);
        i += length;
    }
    return out;
}

namespace {

bool in(char32_t c, char32_t first, char32_t last) { return c >= first && c <= last; }

// Pairs in which the upper-case letter has the even (or the odd) code point.
char32_t evenUpper(char32_t c) { return (c % 2 == 0) ? c + 1 : c; }
char32_t oddUpper(char32_t c) { return (c % 2 == 1) ? c + 1 : c; }

}  // namespace

char32_t fold(char32_t c) {
    if (c < 0x80) return in(c, 'A', 'Z') ? c + 0x20 : c;
    // 0xD7 is the multiplication sign, sitting among the capitals; adding 0x20 would turn it into
    // the division sign, 0xF7.
    if (c < 0x100) return (in(c, 0xC0, 0xDE) && c != 0xD7) ? c + 0x20 : c;
    // Latin Extended-A
    if (in(c, 0x100, 0x12F) || in(c, 0x132, 0x137) || in(c, 0x14A, 0x177)) return evenUpper(c);
    if (c == 0x130) return 'i';
    if (in(c, 0x139, 0x148) || in(c, 0x179, 0x17E)) return oddUpper(c);
    if (c == 0x178) return 0xFF;
    if (c == 0x17F) return 's';
    // Latin Extended-B (the regular stretches)
    if (in(c, 0x1CD, 0x1DC)) return oddUpper(c);
    if (in(c, 0x1DE, 0x1EF) || in(c, 0x1F8, 0x21F) || in(c, 0x222, 0x233) || in(c, 0x246, 0x24F)) return evenUpper(c);
    // Greek
    if (c == 0x386) return 0x3AC;
    if (in(c, 0x388, 0x38A)) return c + 0x25;
    if (c == 0x38C) return 0x3CC;
    if (in(c, 0x38E, 0x38F)) return c + 0x3F;
    if (in(c, 0x391, 0x3AB) && c != 0x3A2) return c + 0x20;
    // The capital, 0x3A3, also folds to 0x3C3, so all three forms of sigma compare equal.
    if (c == 0x3C2) return 0x3C3;  // final sigma
    if (in(c, 0x3D8, 0x3EF)) return evenUpper(c);
    // Cyrillic
    if (in(c, 0x400, 0x40F)) return c + 0x50;
    if (in(c, 0x410, 0x42F)) return c + 0x20;
    if (in(c, 0x460, 0x481) || in(c, 0x48A, 0x4BF) || in(c, 0x4D0, 0x52F)) return evenUpper(c);
    // This pair encloses the range below and shifts its parity: there the capitals are odd, as in
    // 0x4C1 to 0x4C2.
    if (c == 0x4C0) return 0x4CF;
    if (in(c, 0x4C1, 0x4CE)) return oddUpper(c);
    // Armenian
    if (in(c, 0x531, 0x556)) return c + 0x30;
    // Latin Extended Additional, Greek Extended is left as it is
    if (in(c, 0x1E00, 0x1E95) || in(c, 0x1EA0, 0x1EFF)) return evenUpper(c);
    // Falls in the gap between the two ranges above. It folds to one character, not to "ss",
    // because folding here is always one to one.
    if (c == 0x1E9E) return 0xDF;  // capital sharp s
    // Full-width Latin
    if (in(c, 0xFF21, 0xFF3A)) return c + 0x20;
    return c;
}

bool isUnspacedScript(char32_t c) {
    return in(c, 0x0E00, 0x0EFF)        // Thai, Lao
           || in(c, 0x1000, 0x109F)     // Myanmar
           || in(c, 0x1780, 0x17FF)     // Khmer
           || in(c, 0x2E80, 0x2FDF)     // CJK radicals
           || in(c, 0x3005, 0x3007)     // iteration mark, ideographic zero
           || in(c, 0x3021, 0x3029)     // Hangzhou numerals
           || in(c, 0x3040, 0x30FF)     // Hiragana, Katakana
           || in(c, 0x31F0, 0x31FF)     // Katakana extensions
           || in(c, 0x3400, 0x4DBF)     // CJK extension A
           || in(c, 0x4E00, 0x9FFF)     // CJK unified ideographs
           || in(c, 0xF900, 0xFAFF)     // CJK compatibility ideographs
           || in(c, 0xFF66, 0xFF9F)     // half-width Katakana
           || in(c, 0x20000, 0x3FFFF);  // CJK extensions B and later
}

// Beyond ASCII this works by exclusion: whatever no test rules out counts as a word character, so
// combining marks and letters of scripts not listed here do too.
bool isWordCharacter(char32_t c) {
    if (c < 0x80) return in(c, 'a', 'z') || in(c, 'A', 'Z') || in(c, '0', '9') || c == '_';
    if (isUnspacedScript(c)) return false;
    if (c < 0xC0) return c == 0xAA || c == 0xB5 || c == 0xBA;  // Latin-1 punctuation and signs
    if (c == 0xD7 || c == 0xF7) return false;
    if (in(c, 0x2000, 0x2BFF)) return false;  // punctuation, symbols, arrows, maths, boxes, shapes
    if (in(c, 0x2E00, 0x2E7F)) return false;  // supplemental punctuation
    if (in(c, 0x3000, 0x303F)) return false;  // CJK symbols and punctuation
    if (in(c, 0xFE10, 0xFE6F)) return false;  // vertical, small and CJK compatibility forms
    if (in(c, 0xFF00, 0xFF0F) || in(c, 0xFF1A, 0xFF20) || in(c, 0xFF3B, 0xFF40) || in(c, 0xFF5B, 0xFF65)) return false;
    if (in(c, 0xFFF0, 0xFFFF)) return false;    // specials, the replacement character included
    if (in(c, 0xE000, 0xF8FF)) return false;    // private use
    if (in(c, 0x1F000, 0x1FAFF)) return false;  // emoji and pictographs
    return true;
}

}  // namespace Unicode

std::u32string MentionRule::folded(std::string_view text) {
    std::u32string out = Unicode::decode(text);
    for (char32_t& c : out) c = Unicode::fold(c);
    return out;
}

namespace {

// Whether the characters `outside` and `inside` meet at a word boundary: not both letters or digits
// of a spaced script (characters of unspaced scripts are never word characters).
bool boundary(char32_t outside, char32_t inside) { return !Unicode::isWordCharacter(outside) || !Unicode::isWordCharacter(inside); }

std::string trimmed(std::string_view text) {
    const std::size_t begin = text.find_first_not_of(" \t");
    if (begin == std::string_view::npos) return {};
    const std::size_t end = text.find_last_not_of(" \t");
    return std::string(text.substr(begin, end - begin + 1));
}

}  // namespace

bool MentionRule::containsWord(const std::u32string& haystack, const std::u32string& needle) {
    // An empty needle never matches. matches() relies on this when words are set but no name is.
    if (needle.empty() || needle.size() > haystack.size()) return false;
    std::size_t from = 0;
    while (true) {
        const std::size_t at = haystack.find(needle, from);
        if (at == std::u32string::npos) return false;
        const std::size_t end = at + needle.size();
        // Each end is judged with the character just outside it. For "ann" in "anna ann", the hit
        // at 0 fails because 'a' follows it; the hit at 5 has a space before it and the end of the
        // text after it.
        const bool left = at == 0 || boundary(haystack[at - 1], needle.front());
        const bool right = end == haystack.size() || boundary(haystack[end], needle.back());
        if (left && right) return true;
        // Moves on by one character, not by the needle's length, so overlapping hits are tried: "a
        // a" in "ba a a" fails at 1, after the 'b', but matches at 3.
        from = at + 1;
    }
}

void MentionRule::setPlayerName(std::string_view name) {
    playerName_ = trimmed(name);
    foldedName_ = folded(playerName_);
}

void MentionRule::setWords(const std::vector<std::string>& words) {
    words_.clear();
    foldedWords_.clear();
    for (const std::string& word : words) {
        // Counts the words kept so far, so entries skipped below use up no place.
        if (words_.size() == MAX_WORDS) break;
        std::string kept = trimmed(word);
        // The limit is in bytes after trimming: a word of three-byte characters fits up to 21 of
        // them (63 bytes).
        if (kept.empty() || kept.size() > MAX_WORD_BYTES) continue;
        std::u32string key = folded(kept);
        // Duplicates are found by their folded form, and the first spelling wins: "Bob" then "BOB"
        // keeps "Bob".
        if (std::find(foldedWords_.begin(), foldedWords_.end(), key) != foldedWords_.end()) continue;
        words_.push_back(std::move(kept));
        foldedWords_.push_back(std::move(key));
    }
}

bool MentionRule::matches(std::string_view text) const {
    if (foldedName_.empty() && foldedWords_.empty()) return false;
    const std::u32string haystack = folded(text);
    if (containsWord(haystack, foldedName_)) return true;
    return std::any_of(foldedWords_.begin(), foldedWords_.end(), [&](const std::u32string& word) { return containsWord(haystack, word); });
}

// Without the emptiness test, a blank sender would equal a name that is not set, and its lines
// would count as the player's own.
bool MentionRule::isPlayer(std::string_view name) const { return !foldedName_.empty() && folded(trimmed(name)) == foldedName_; }

}  // namespace ROZUdeduz::Chat
