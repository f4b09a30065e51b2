#include "UI/FallbackFonts.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>

// The same TrueType reader the UI library uses, in a private copy: a face is checked here before it
// is handed over, because the library frees a source it cannot read, and these sources are mapped,
// not allocated.
#define STB_RECT_PACK_IMPLEMENTATION
#define STBRP_STATIC
#include <imstb_rectpack.h>
#define STB_TRUETYPE_IMPLEMENTATION
#define STBTT_STATIC
#include <imstb_truetype.h>

#include "Console/LogLine.h"

namespace ROZUdeduz::UI {

namespace {

using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

// The extra source of each watched font: it has no glyphs, and notes each character asked of it
// (that is, each character the sources before it lack) for the next update().
bool noteMissingGlyph(ImFontAtlas* atlas, ImFontConfig*, ImFontBaked*, void*, ImWchar codepoint, ImFontGlyph*, float*) {
    if (auto* plan = static_cast<Fonts::GlyphFallback*>(atlas->UserData)) plan->missing(static_cast<char32_t>(codepoint));
    return false;
}

const ImFontLoader& missingGlyphNoter() {
    static const ImFontLoader loader = [] {
        ImFontLoader l;
        l.Name = "orbitra-missing-glyphs";
        l.FontBakedLoadGlyph = noteMissingGlyph;
        return l;
    }();
    return loader;
}

// Adds `config` as a source of `target`, which the library only allows for its newest font: the
// target is made the newest for the call.
ImFont* addSourceTo(ImFontAtlas* atlas, ImFont* target, ImFontConfig config) {
    ImVector<ImFont*>& fonts = atlas->Fonts;
    ImFont** at = fonts.find(target);
    if (at == fonts.end()) return nullptr;
    const int index = static_cast<int>(at - fonts.begin());
    fonts.erase(at);
    fonts.push_back(target);
    config.MergeMode = true;
    ImFont* font = atlas->AddFont(&config);
    fonts.pop_back();
    fonts.insert(fonts.begin() + index, target);
    return font;
}

// The height the UI library sizes a face by (ascent to descent) in ems of the face; 0 when the
// library's reader cannot read face `index` of `data`.
float faceHeightInEms(const void* data, std::size_t size, int index) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    const int offset = stbtt_GetFontOffsetForIndex(bytes, index);
    if (offset < 0 || static_cast<std::size_t>(offset) >= size) return 0.0f;
    stbtt_fontinfo info;
    if (!stbtt_InitFont(&info, bytes, offset)) return 0.0f;
    int ascent = 0, descent = 0, gap = 0;
    stbtt_GetFontVMetrics(&info, &ascent, &descent, &gap);
    const float height = static_cast<float>(ascent - descent) * stbtt_ScaleForMappingEmToPixels(&info, 1.0f);
    return height > 0.0f ? height : 1.0f;
}

}  // namespace

FallbackFonts::FallbackFonts() = default;

FallbackFonts::~FallbackFonts() {
    if (atlas_ && ImGui::GetCurrentContext() && ImGui::GetIO().Fonts == atlas_) atlas_->UserData = nullptr;
}

void FallbackFonts::attach(ImFontAtlas* atlas, const std::vector<ImFont*>& fonts) {
    plan_.reset();
    files_.clear();  // the atlas that used them is gone
    atlas_ = atlas;
    fonts_.clear();
    if (!atlas) return;
    atlas->UserData = &plan_;
    for (ImFont* font : fonts) {
        if (!font || std::find(fonts_.begin(), fonts_.end(), font) != fonts_.end()) continue;
        ImFontConfig config;
        config.FontLoader = &missingGlyphNoter();
        std::snprintf(config.Name, sizeof config.Name, "%s", "missing glyphs");
        if (addSourceTo(atlas, font, config)) fonts_.push_back(font);
    }
}

bool FallbackFonts::update() {
    if (!atlas_ || !enabled_ || !plan_.pending()) return false;
    const Clock::time_point start = Clock::now();
    const std::vector<Fonts::FontFace> faces = plan_.resolve();
    stats_.lookupMs += millisecondsSince(start);
    bool changed = false;
    for (const Fonts::FontFace& face : faces) changed |= merge(face);
    stats_.faces = plan_.faces().size();
    stats_.tried = plan_.triedCount();
    stats_.notFound = plan_.notFoundCount();
    stats_.queries = system_.queries();
    stats_.fontconfigLoadMs = system_.loadMilliseconds();
    return changed;
}

bool FallbackFonts::merge(const Fonts::FontFace& face) {
    const Clock::time_point start = Clock::now();
    // One mapping per file, shared by its faces and by every font.
    Fonts::MappedFile* file = nullptr;
    for (const auto& mapped : files_) {
        if (mapped->path() == face.file()) file = mapped.get();
    }
    if (!file) {
        std::string error;
        std::unique_ptr<Fonts::MappedFile> mapped = Fonts::MappedFile::open(face.file(), error);
        if (!mapped) {
            Console::logLine(std::cerr, "Client Warning: cannot read the font ", face.file(), ": ", error);
            return false;
        }
        file = mapped.get();
        files_.push_back(std::move(mapped));
    }
    const float faceHeight = faceHeightInEms(file->data(), file->size(), face.index());
    if (faceHeight <= 0.0f) {
        Console::logLine(std::cerr, "Client Warning: cannot read face ", face.index(), " of the font ", face.file());
        return false;
    }
    bool merged = false;
    for (ImFont* font : fonts_) {
        // The library scales a merged face to the same ascent-to-descent height as the font's own;
        // faces with tall ascents (CJK ones) would come out small. Sized instead so that their em
        // matches the font's.
        const ImFontConfig* own = font->Sources.empty() ? nullptr : font->Sources[0];
        if (!own || !own->FontData) continue;
        const float ownHeight = faceHeightInEms(own->FontData, static_cast<std::size_t>(own->FontDataSize), static_cast<int>(own->FontNo));
        ImFontConfig config;
        if (ownHeight > 0.0f && own->SizePixels > 0.0f) config.SizePixels = own->SizePixels * faceHeight / ownHeight;
        config.FontData = const_cast<void*>(file->data());
        config.FontDataSize = static_cast<int>(file->size());
        config.FontDataOwnedByAtlas = true;  // no copy; the mapping is handed back below
        config.FontNo = static_cast<ImU32>(face.index());
        std::snprintf(config.Name, sizeof config.Name, "%s", face.family().c_str());
        if (!addSourceTo(atlas_, font, config)) continue;
        atlas_->Sources.back().FontDataOwnedByAtlas = false;  // the library must never free a mapping
        // The font's sizes made so far marked these characters as missing: they are made again.
        ImFontAtlasFontDiscardBakes(atlas_, font, 0);
        merged = true;
    }
    stats_.mergeMs += millisecondsSince(start);
    if (merged)
        Console::logLine(std::cout, "Client: Using the system font ", face.file(), " (", face.family(),
                         ") for characters the UI font lacks.");
    return merged;
}

}  // namespace ROZUdeduz::UI
