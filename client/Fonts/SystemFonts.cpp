/*
 * Answers which installed font can draw a character. The first question loads a fontconfig
 * configuration that later ones share; each question then builds a pattern, has fontconfig rank
 * the fonts against it, and takes the first that passes the checks on coverage, file, format and
 * colour. The resulting face holds its own strings and a counted reference to the character set,
 * so it outlives the query.
 */
#include "Fonts/SystemFonts.h"

#include <fontconfig/fontconfig.h>

#include <chrono>
#include <cstring>

namespace ROZUdeduz::Fonts {

FontFace::FontFace(std::string file, int index, std::string family, std::shared_ptr<const void> charset)
    : file_(std::move(file)), index_(index), family_(std::move(family)), charset_(std::move(charset)) {}

bool FontFace::covers(char32_t c) const {
    // A face without a character set covers nothing.
    return charset_ && FcCharSetHasChar(static_cast<const FcCharSet*>(charset_.get()), static_cast<FcChar32>(c)) == FcTrue;
}

struct SystemFonts::Config {
    FcConfig* config = nullptr;
    ~Config() {
        if (config) FcConfigDestroy(config);
    }
};

SystemFonts::SystemFonts() = default;
// Defined here, where Config is complete, because the unique_ptr has to be able to delete it.
SystemFonts::~SystemFonts() = default;

bool SystemFonts::available() {
    if (!tried_) {
        // Set before loading, so a failed load is not repeated at each question.
        tried_ = true;
        const auto start = std::chrono::steady_clock::now();
        if (FcConfig* config = FcInitLoadConfigAndFonts()) {
            config_ = std::make_unique<Config>();
            config_->config = config;
        }
        loadMs_ = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
    return config_ != nullptr;
}

namespace {

// The language that picks the right face for scripts whose characters several languages share.
const char* languageFor(char32_t c) {
    // U+3042 gives "ja" and U+AC00 gives "ko"; ideographs such as U+4E00 get no language, since
    // the character alone does not tell which one is meant.
    if ((c >= 0x3040 && c <= 0x30FF) || (c >= 0x31F0 && c <= 0x31FF) || (c >= 0xFF66 && c <= 0xFF9F)) return "ja";
    if ((c >= 0x1100 && c <= 0x11FF) || (c >= 0x3130 && c <= 0x318F) || (c >= 0xAC00 && c <= 0xD7AF)) return "ko";
    return nullptr;
}

bool readableFormat(FcPattern* font) {
    FcChar8* format = nullptr;
    // A font that does not state its format is passed over.
    if (FcPatternGetString(font, FC_FONTFORMAT, 0, &format) != FcResultMatch || !format) return false;
    const char* text = reinterpret_cast<const char*>(format);
    return std::strcmp(text, "TrueType") == 0 || std::strcmp(text, "CFF") == 0;
}

bool colourFont(FcPattern* font) {
    FcBool colour = FcFalse;
    return FcPatternGetBool(font, FC_COLOR, 0, &colour) == FcResultMatch && colour == FcTrue;
}

}  // namespace

std::optional<FontFace> SystemFonts::faceFor(char32_t c) {
    if (!available()) return std::nullopt;
    ++queries_;
    FcPattern* pattern = FcPatternCreate();
    if (!pattern) return std::nullopt;
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("sans-serif"));
    if (FcCharSet* wanted = FcCharSetCreate()) {
        FcCharSetAddChar(wanted, static_cast<FcChar32>(c));
        FcPatternAddCharSet(pattern, FC_CHARSET, wanted);
        // The pattern holds its own reference, so ours is released at once; the language set below
        // works the same way.
        FcCharSetDestroy(wanted);
    }
    if (const char* language = languageFor(c)) {
        if (FcLangSet* languages = FcLangSetCreate()) {
            FcLangSetAdd(languages, reinterpret_cast<const FcChar8*>(language));
            FcPatternAddLangSet(pattern, FC_LANG, languages);
            FcLangSetDestroy(languages);
        }
    }
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    // Both substitutions must run before the sort: the first applies the configuration's rules,
    // the second fills in values still unset.
    FcConfigSubstitute(config_->config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);

    std::optional<FontFace> found;
    FcResult result = FcResultNoMatch;
    // FcFalse turns trimming off, so fonts that add no new characters to those ranked before them
    // stay in the list.
    if (FcFontSet* fonts = FcFontSort(config_->config, pattern, FcFalse, nullptr, &result)) {
        for (int i = 0; i < fonts->nfont && !found; ++i) {
            FcPattern* font = fonts->fonts[i];
            FcCharSet* charset = nullptr;
            FcChar8* file = nullptr;
            // The sort ranks by closeness and does not filter, so a font near the top may still
            // lack the character.
            if (FcPatternGetCharSet(font, FC_CHARSET, 0, &charset) != FcResultMatch || !charset ||
                FcCharSetHasChar(charset, static_cast<FcChar32>(c)) != FcTrue)
                continue;
            if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch || !file) continue;
            if (!readableFormat(font) || colourFont(font)) continue;
            // Stays 0 when the font gives no index. With the mask below, 0x20001 becomes face 1.
            int index = 0;
            if (FcPatternGetInteger(font, FC_INDEX, 0, &index) != FcResultMatch) index = 0;
            FcChar8* family = nullptr;
            if (FcPatternGetString(font, FC_FAMILY, 0, &family) != FcResultMatch) family = nullptr;
            // The copy adds a reference that the deleter drops, keeping the set alive after the
            // font list is destroyed.
            std::shared_ptr<const void> kept(FcCharSetCopy(charset),
                                             [](const void* set) { FcCharSetDestroy(static_cast<FcCharSet*>(const_cast<void*>(set))); });
            // Index bits above 16 name a named instance of a variable font; the face is the low part.
            found.emplace(reinterpret_cast<const char*>(file), index & 0xFFFF, family ? reinterpret_cast<const char*>(family) : "",
                          std::move(kept));
        }
        FcFontSetDestroy(fonts);
    }
    FcPatternDestroy(pattern);
    return found;
}

}  // namespace ROZUdeduz::Fonts
