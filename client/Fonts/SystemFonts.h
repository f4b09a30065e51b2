#pragma once

// The system's fonts, asked through fontconfig for a font that has a glyph for a given character:
// the best match for a sans-serif face whose character set holds it (with the language the
// character's script suggests, so kana pick a Japanese face and Hangul a Korean one). Only outline
// fonts the UI library can read (TrueType or CFF, also in collections) and no colour fonts are
// offered. Fontconfig is loaded at the first question, not before. Main thread only. No SDL, no UI
// library.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace ROZUdeduz::Fonts {

// One face of a font file, with the characters it covers.
class FontFace {
public:
    FontFace(std::string file, int index, std::string family, std::shared_ptr<const void> charset);
    const std::string& file() const { return file_; }
    int index() const { return index_; }  // the face within a collection (.ttc)
    const std::string& family() const { return family_; }
    // True when the face has a glyph for `c` (as fontconfig says).
    bool covers(char32_t c) const;
    bool sameFace(const FontFace& other) const { return index_ == other.index_ && file_ == other.file_; }

private:
    std::string file_;
    int index_ = 0;
    std::string family_;
    std::shared_ptr<const void> charset_;  // an FcCharSet
};

class SystemFonts {
public:
    SystemFonts();
    ~SystemFonts();
    SystemFonts(const SystemFonts&) = delete;
    SystemFonts& operator=(const SystemFonts&) = delete;

    // The face fontconfig prefers for `c`, when any usable font has it.
    std::optional<FontFace> faceFor(char32_t c);
    // False when fontconfig could not be loaded (then faceFor never finds anything).
    bool available();
    // Questions asked so far, and the time fontconfig took to load (0 until loaded).
    uint64_t queries() const { return queries_; }
    double loadMilliseconds() const { return loadMs_; }

private:
    struct Config;
    std::unique_ptr<Config> config_;
    bool tried_ = false;
    uint64_t queries_ = 0;
    double loadMs_ = 0.0;
};

}  // namespace ROZUdeduz::Fonts
