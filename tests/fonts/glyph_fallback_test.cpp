// The system fonts found through fontconfig for characters the UI font lacks, each character asked
// about once, and the mapping of a font file (regular files only).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "Fonts/GlyphFallback.h"
#include "Fonts/MappedFile.h"
#include "Fonts/SystemFonts.h"
#include "support/TempDir.h"

namespace {

using namespace ROZUdeduz::Fonts;

// The machine's fonts: fonts-noto-cjk (installed by scripts/install-deps.sh) holds the CJK glyphs.
TEST(SystemFonts, FindsAFaceThatHasTheCharacter) {
    SystemFonts fonts;
    ASSERT_TRUE(fonts.available());
    for (char32_t c : {U'あ', U'ア', U'漢', U'한'}) {
        SCOPED_TRACE(static_cast<uint32_t>(c));
        const std::optional<FontFace> face = fonts.faceFor(c);
        ASSERT_TRUE(face.has_value()) << "is fonts-noto-cjk installed?";
        EXPECT_TRUE(face->covers(c));
        EXPECT_FALSE(face->file().empty());
        std::string error;
        EXPECT_NE(MappedFile::open(face->file(), error), nullptr) << error;
    }
    EXPECT_EQ(fonts.queries(), 4u);
    EXPECT_FALSE(fonts.faceFor(0x10FFFD).has_value()) << "a private-use character no font has";
}

TEST(GlyphFallback, AsksOncePerCharacterAndReusesTheFacesFound) {
    SystemFonts fonts;
    GlyphFallback plan(fonts);
    for (char32_t c : {U'こ', U'ん', U'に', U'ち', U'は', U'こ', U'\n', char32_t{0xFFFD}, char32_t{0xE000}}) plan.missing(c);
    EXPECT_TRUE(plan.pending());
    EXPECT_EQ(plan.triedCount(), 5u) << "repeats, control characters, the replacement mark and private use are not asked about";

    const std::vector<FontFace> faces = plan.resolve();
    ASSERT_EQ(faces.size(), 1u) << "one face covers all five";
    EXPECT_EQ(fonts.queries(), 1u) << "the face found first answers for the others";
    EXPECT_FALSE(plan.pending());

    // Asked again (the UI still draws them, say): nothing new.
    plan.missing(U'こ');
    EXPECT_FALSE(plan.pending());
    EXPECT_TRUE(plan.resolve().empty());

    // A character no font has is asked about once.
    plan.missing(0x10FFFD);
    EXPECT_TRUE(plan.resolve().empty());
    EXPECT_EQ(plan.notFoundCount(), 0u) << "private use is never asked about";
    plan.missing(0x0D80);  // unassigned in Sinhala's block
    EXPECT_TRUE(plan.resolve().empty());
    EXPECT_EQ(plan.notFoundCount(), 1u);
    plan.missing(0x0D80);
    EXPECT_FALSE(plan.pending());

    // A new UI context has none of the faces: found characters are asked about again.
    plan.reset();
    plan.missing(U'こ');
    EXPECT_EQ(plan.resolve().size(), 1u);
}

TEST(MappedFile, MapsRegularFilesOnly) {
    orbitra_test::TempDir dir;
    const std::string file = dir.write("font.ttf", "not really a font but bytes");
    std::string error;
    auto mapped = MappedFile::open(file, error);
    ASSERT_NE(mapped, nullptr) << error;
    EXPECT_EQ(std::string(static_cast<const char*>(mapped->data()), mapped->size()), "not really a font but bytes");

    const std::string fifo = (dir.path() / "fifo.ttf").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path : {fifo, dir.path().string(), (dir.path() / "missing.ttf").string(), dir.write("empty.ttf", "")}) {
        SCOPED_TRACE(path);
        error.clear();
        EXPECT_EQ(MappedFile::open(path, error), nullptr);
        EXPECT_FALSE(error.empty());
    }
}

}  // namespace
