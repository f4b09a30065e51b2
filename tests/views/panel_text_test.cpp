// Nine-slice panels and one-line text, drawn straight with the renderer and read back.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "UI/UIManager.h"
#include "ViewTestSupport.h"
#include "support/OutputCapture.h"

namespace {

using namespace orbitra_test;
using ROZUdeduz::UI::NineSliceBorders;
using ROZUdeduz::UI::renderNineSlicePanel;

constexpr int kTargetW = 300;
constexpr int kTargetH = 200;

// Colour of the texture region in column band `col` and row band `row` (0 border, 1 middle, 2 border).
SDL_Color regionColour(int col, int row) { return {static_cast<Uint8>(40 + 80 * col), static_cast<Uint8>(40 + 80 * row), 200, 255}; }

// Whole target pixels; the edges x + w and y + h lie just outside.
struct Rect {
    int x, y, w, h;
};

// A test builds a colour-coded panel texture, draws it with draw and hands the pixels to
// expectRegions, which tells from the colours which piece landed where.
class Panels : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(game.ok);
        target = SDL_CreateTexture(game.renderer(), SDL_PIXELFORMAT_RGBA8888, SDL_TEXTUREACCESS_TARGET, kTargetW, kTargetH);
        ASSERT_NE(target, nullptr);
    }
    void TearDown() override {
        // Runs before the game member is destroyed, so the renderer that made these textures still
        // exists.
        for (SDL_Texture* t : owned) SDL_DestroyTexture(t);
        SDL_DestroyTexture(target);
    }

    // A w x h panel texture whose nine regions, cut at the given borders, each have their own colour.
    SDL_Texture* panelTexture(int w, int h, const NineSliceBorders& b) {
        std::vector<Uint8> rgba(static_cast<std::size_t>(w * h * 4));
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                // With w = 64 and borders of 11, columns 0 to 10 give 0, 11 to 52 give 1 and 53 to
                // 63 give 2. A zero left border leaves no column with 0. Where borders overlap the
                // left one wins: w = 20 gives 0 up to column 10 and 2 from 11 on.
                const int col = x < b.left ? 0 : x < w - b.right ? 1 : 2;
                const int row = y < b.top ? 0 : y < h - b.bottom ? 1 : 2;
                const SDL_Color c = regionColour(col, row);
                Uint8* p = &rgba[static_cast<std::size_t>((y * w + x) * 4)];
                p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = c.a;
            }
        }
        // RGBA32 means the bytes lie in memory as r, g, b, a on any endianness, which matches how
        // the vector was filled.
        SDL_Texture* t = SDL_CreateTexture(game.renderer(), SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STATIC, w, h);
        SDL_UpdateTexture(t, nullptr, rgba.data(), w * 4);
        // Stretched pieces must keep their exact colour; a linear filter could blend neighbouring
        // regions at the seams and break the pixel counts.
        SDL_SetTextureScaleMode(t, SDL_SCALEMODE_NEAREST);
        owned.push_back(t);
        return t;
    }

    // Clears the target to opaque black first. Each region colour has blue 200, so a black pixel
    // afterwards is one the panel did not touch.
    Picture draw(SDL_Texture* texture, const NineSliceBorders& borders, const SDL_FRect& dest) {
        SDL_Renderer* r = game.renderer();
        SDL_SetRenderTarget(r, target);
        SDL_SetRenderDrawColor(r, 0, 0, 0, 255);
        SDL_RenderClear(r);
        renderNineSlicePanel(r, texture, borders, dest);
        return readBack(r, target);
    }

    // Each region colour must fill exactly its expected rectangle (absent when not listed).
    static void expectRegions(const Picture& p, const std::map<std::pair<int, int>, Rect>& regions) {
        int covered = 0;
        for (int col = 0; col < 3; ++col) {
            for (int row = 0; row < 3; ++row) {
                SCOPED_TRACE(testing::Message() << "region (" << col << ", " << row << ")");
                const SDL_Color c = regionColour(col, row);
                const auto it = regions.find({col, row});
                if (it == regions.end()) {
                    EXPECT_EQ(p.count(c), 0);
                    continue;
                }
                const Rect& r = it->second;
                // The count equals the area and the loop below finds the colour at each pixel of
                // the rectangle, so together they show that the colour appears nowhere else.
                EXPECT_EQ(p.count(c), r.w * r.h);
                for (int y = r.y; y < r.y + r.h; ++y) {
                    for (int x = r.x; x < r.x + r.w; ++x) ASSERT_TRUE(sameColour(p.at(x, y), c)) << x << ", " << y;
                }
                covered += r.w * r.h;
            }
        }
        // Whatever the listed rectangles leave uncovered must still be black, which also catches
        // pixels of a blended or unexpected colour.
        EXPECT_EQ(p.count(kBlack), p.w * p.h - covered);
    }

    HeadlessGame game;
    SDL_Texture* target = nullptr;
    // Textures made by panelTexture; TearDown frees them, so a test must not.
    std::vector<SDL_Texture*> owned;
};

TEST_F(Panels, BordersKeepTheirSizeAndTheCentreStretches) {
    const NineSliceBorders b{11, 11, 11, 11};
    // The middle is 200 - 22 = 178 wide and 100 - 22 = 78 high; the right column starts at 20 +
    // 200 - 11 = 209 and the bottom row at 30 + 100 - 11 = 119.
    const Picture p = draw(panelTexture(64, 64, b), b, {20, 30, 200, 100});
    expectRegions(p, {
                         {{0, 0}, {20, 30, 11, 11}},
                         {{1, 0}, {31, 30, 178, 11}},
                         {{2, 0}, {209, 30, 11, 11}},
                         {{0, 1}, {20, 41, 11, 78}},
                         {{1, 1}, {31, 41, 178, 78}},
                         {{2, 1}, {209, 41, 11, 78}},
                         {{0, 2}, {20, 119, 11, 11}},
                         {{1, 2}, {31, 119, 178, 11}},
                         {{2, 2}, {209, 119, 11, 11}},
                     });
}

TEST_F(Panels, DestinationSmallerThanTheBordersKeepsOnlyTheCornersAndSpills) {
    const NineSliceBorders b{11, 11, 11, 11};
    // The middle would be 20 - 22 = -2 pixels, so only corners remain. The far ones start straight
    // after the near ones, at 20 + 11 = 31 and not at 20 + 20 - 11 = 29, so the panel ends at x =
    // 42, two pixels past the destination's edge at 40.
    const Picture p = draw(panelTexture(64, 64, b), b, {20, 30, 20, 20});
    expectRegions(p, {
                         {{0, 0}, {20, 30, 11, 11}},
                         {{2, 0}, {31, 30, 11, 11}},
                         {{0, 2}, {20, 41, 11, 11}},
                         {{2, 2}, {31, 41, 11, 11}},
                     });
}

TEST_F(Panels, ZeroBorderOnOneSideSkipsThatSidesPieces) {
    // The order is left, right, top, bottom, and the values differ so that a mix-up would move an
    // edge. The middle is 200 - 11 = 189 wide and 100 - 5 - 7 = 88 high.
    const NineSliceBorders b{0, 11, 5, 7};
    const Picture p = draw(panelTexture(64, 64, b), b, {20, 30, 200, 100});
    expectRegions(p, {
                         {{1, 0}, {20, 30, 189, 5}},
                         {{2, 0}, {209, 30, 11, 5}},
                         {{1, 1}, {20, 35, 189, 88}},
                         {{2, 1}, {209, 35, 11, 88}},
                         {{1, 2}, {20, 123, 189, 7}},
                         {{2, 2}, {209, 123, 11, 7}},
                     });
}

// 20 pixels wide with left and right borders of 11: the middle pieces would have a source width
// of -2 and are skipped, leaving the panel's middle band empty.
TEST_F(Panels, TextureNarrowerThanItsBordersSkipsTheMiddleColumn) {
    const NineSliceBorders b{11, 11, 11, 11};
    const Picture p = draw(panelTexture(20, 64, b), b, {20, 30, 200, 100});
    // An 11-pixel strip cut from the right of a 20-pixel texture begins at column 9 and so holds
    // two columns in the left colour. That is why this test only asks which pixels are black and
    // does not use expectRegions.
    for (int y = 30; y < 130; ++y) {
        for (int x = 20; x < 220; ++x) {
            const bool side = x < 31 || x >= 209;
            ASSERT_EQ(sameColour(p.at(x, y), kBlack), !side) << x << ", " << y;
        }
    }
    // The loop looks inside the panel only; this total also rules out pixels drawn around it.
    EXPECT_EQ(p.count(kBlack), kTargetW * kTargetH - 2 * 11 * 100);
}

TEST_F(Panels, NothingToDrawLeavesTheTargetUntouched) {
    const NineSliceBorders b{11, 11, 11, 11};
    SDL_Texture* t = panelTexture(64, 64, b);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* what;
        SDL_Renderer* renderer;
        SDL_Texture* texture;
        NineSliceBorders borders;
        SDL_FRect dest;
    };
    // Each row spoils one argument of a call that would otherwise draw, so a coloured pixel points
    // to that argument.
    const std::vector<Case> cases = {
        {"no renderer", nullptr, t, b, {20, 30, 200, 100}},
        {"no texture", game.renderer(), nullptr, b, {20, 30, 200, 100}},
        {"zero width", game.renderer(), t, b, {20, 30, 0, 100}},
        {"zero height", game.renderer(), t, b, {20, 30, 200, 0}},
        {"negative width", game.renderer(), t, b, {20, 30, -5, 100}},
        {"width not a number", game.renderer(), t, b, {20, 30, nan, 100}},
        {"x not a number", game.renderer(), t, b, {nan, 30, 200, 100}},
        {"infinite border", game.renderer(), t, {inf, 11, 11, 11}, {20, 30, 200, 100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SDL_Renderer* r = game.renderer();
        SDL_SetRenderTarget(r, target);
        SDL_SetRenderDrawColor(r, 0, 0, 0, 255);
        SDL_RenderClear(r);
        renderNineSlicePanel(c.renderer, c.texture, c.borders, c.dest);
        EXPECT_EQ(readBack(r, target).count(kBlack), kTargetW * kTargetH);
    }
}

class Text : public Panels {
protected:
    Picture drawText(const std::string& text, TTF_Font* font) {
        SDL_Renderer* r = game.renderer();
        SDL_SetRenderTarget(r, target);
        SDL_SetRenderDrawColor(r, 0, 0, 0, 255);
        SDL_RenderClear(r);
        GameTestAccess::ui(*game).renderText(text, 10, 20, font, {255, 255, 255, 255});
        return readBack(r, target);
    }
    TTF_Font* font() { return GameTestAccess::assets(*game).getFont("commandFont"); }
};

TEST_F(Text, EmptyTextOrNoFontDrawsAndWritesNothing) {
    // Without a font the empty-text check below would prove nothing about empty text.
    ASSERT_NE(font(), nullptr);
    // Starts before the draws so that a message printed by either of them is caught.
    OutputCapture capture;
    EXPECT_EQ(drawText("", font()).count(kBlack), kTargetW * kTargetH);
    EXPECT_EQ(drawText("Orbitra", nullptr).count(kBlack), kTargetW * kTargetH);
    EXPECT_EQ(capture.out(), "");
    EXPECT_EQ(capture.err(), "");
}

// Drawn at its natural size with its top left at (x, y).
TEST_F(Text, TextIsDrawnAtItsNaturalSizeFromTheGivenCorner) {
    {
        const std::string text = "Orbitra";
        int w = 0, h = 0;
        ASSERT_TRUE(TTF_GetStringSize(font(), text.data(), text.size(), &w, &h));
        const Picture p = drawText(text, font());
        int inside = 0;
        for (int y = 0; y < p.h; ++y) {
            for (int x = 0; x < p.w; ++x) {
                if (sameColour(p.at(x, y), kBlack)) continue;
                // Smoothed glyph edges are not exactly black, so they count as ink and must lie in
                // the measured box too.
                ASSERT_TRUE(x >= 10 && x < 10 + w && y >= 20 && y < 20 + h) << x << ", " << y;
                ++inside;
            }
        }
        // A blank picture would also get through the loop; this shows that glyphs were drawn.
        EXPECT_GT(inside, 20);
    }
}

}  // namespace
