#pragma once

// Glyphs the bundled font lacks come from the system's fonts. Each watched UI font gets one extra
// source that never draws anything but notes every character the font's other sources lack (the
// UI library asks its sources in order and draws the replacement mark when none has the glyph).
// Between frames, update() asks the system's fonts for those characters (Fonts::GlyphFallback:
// each character once per run) and merges each face found into every watched font, sharing one
// read-only mapping of the file; the fonts then load the glyphs on demand like their own. The
// frame that first met a character shows the replacement mark; the next one shows the glyph.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "Fonts/GlyphFallback.h"
#include "Fonts/MappedFile.h"
#include "Fonts/SystemFonts.h"

struct ImFont;
struct ImFontAtlas;

namespace ROZUdeduz::UI {

class FallbackFonts {
public:
    struct Stats {
        std::size_t faces = 0;        // system faces merged
        std::size_t tried = 0;        // characters asked about
        std::size_t notFound = 0;     // ...that no system font has
        uint64_t queries = 0;         // questions to fontconfig
        double fontconfigLoadMs = 0;  // loading fontconfig's configuration and cache (once)
        double lookupMs = 0;          // all updates that asked something, together
        double mergeMs = 0;           // mapping and merging the faces found, together
    };

    FallbackFonts();
    ~FallbackFonts();
    FallbackFonts(const FallbackFonts&) = delete;
    FallbackFonts& operator=(const FallbackFonts&) = delete;

    // Watches `fonts` of `atlas` (the UI fonts, added before). Between frames only. A second call
    // (a new UI context) forgets the faces merged into the old one.
    void attach(ImFontAtlas* atlas, const std::vector<ImFont*>& fonts);
    // Between frames: merges faces for the characters drawn as replacement marks since the last
    // call. True when a font changed, so the next frame should be drawn.
    bool update();
    // Off: characters are no longer looked up (the marks stay). On by default.
    void setEnabled(bool enabled) { enabled_ = enabled; }

    const Stats& stats() const { return stats_; }
    const Fonts::GlyphFallback& plan() const { return plan_; }

private:
    bool merge(const Fonts::FontFace& face);

    bool enabled_ = true;
    ImFontAtlas* atlas_ = nullptr;
    std::vector<ImFont*> fonts_;
    Fonts::SystemFonts system_;
    Fonts::GlyphFallback plan_{system_};
    std::vector<std::unique_ptr<Fonts::MappedFile>> files_;  // outlive the atlas that uses them
    Stats stats_;
};

}  // namespace ROZUdeduz::UI
