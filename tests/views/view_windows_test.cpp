// The three view windows, built in real UI frames and drawn on the software renderer.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_impl_sdl3.h>
#include <imgui_impl_sdlrenderer3.h>
#include <imgui_internal.h>

#include <string>

#include "UI/DesktopState.h"
#include "ViewTestSupport.h"

namespace {

using namespace orbitra_test;
using ROZUdeduz::Core::GameTestAccess;

// Drives the three view windows through real ImGui frames and checks where they open, what they
// show, their tooltips and their close buttons. The table below describes each window, and its
// index also picks the texture in textureOf and the window that frame collapses. A test calls
// frame one or more times, then inspects ImGui's window objects or the draw data of the last
// frame; mouse events queued in between take effect in the next frame. The show flags and the
// radar sweep are global state, so the fixture sets them anew before each test.
struct ViewWindow {
    const char* title;
    ImVec2 pos;
    ImVec2 size;
    const char* tooltip;
    bool* flag;
};

// The rectangles do not overlap: the system map ends at y = 30 + 185 = 215, where the universe map
// starts, so a pointer placed on one title bar cannot hit another window.
const ViewWindow kWindows[] = {
    {"camera.exe", {225, 30}, {325, 365}, "View the surrounding area.", &ROZUdeduz::UI::render_scene},
    {"system_map.exe", {5, 30}, {215, 185}, "A map of the current system.", &ROZUdeduz::UI::render_system},
    {"universe_map.exe", {4, 215}, {215, 180}, "A map of the universe.", &ROZUdeduz::UI::render_map},
};

class ViewWindows : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(game.ok);
        resetRadar();
        ROZUdeduz::UI::render_scene = ROZUdeduz::UI::render_system = ROZUdeduz::UI::render_map = true;
    }
    // GoogleTest runs this even when an assertion in SetUp failed, so it touches only the flags
    // and not the game.
    void TearDown() override { ROZUdeduz::UI::render_scene = ROZUdeduz::UI::render_system = ROZUdeduz::UI::render_map = true; }

    SDL_Texture* textureOf(int i) const {
        return i == 0 ? game->grid_render_target : i == 1 ? game->system_render_target : game->map_render_target;
    }

    // One UI frame with the three windows, as the desktop draws them; window `which` may be
    // collapsed or expanded on request.
    void frame(int which = -1, bool collapsed = false) {
        SDL_Renderer* r = game.renderer();
        GameTestAccess::renderViewTextures(*game);
        SDL_SetRenderDrawColor(r, 0, 0, 0, 255);
        SDL_RenderClear(r);
        ImGui_ImplSDLRenderer3_NewFrame();
        ImGui_ImplSDL3_NewFrame();
        ImGui::NewFrame();
        auto& ui = GameTestAccess::ui(*game);
        // With `which` at -1 no index matches, and each window keeps the collapsed state it
        // already has.
        const auto request = [&](int i) {
            if (i == which) ImGui::SetNextWindowCollapsed(collapsed, ImGuiCond_Always);
        };
        request(0);
        ui.renderScene(game.game.get(), game->grid_render_target);
        request(1);
        ui.renderSystem(game.game.get(), game->system_render_target);
        request(2);
        ui.renderMap_(game.game.get(), game->map_render_target);
        ImGui::Render();
        ImGui_ImplSDLRenderer3_RenderDrawData(ImGui::GetDrawData(), r);
    }

    // Screen rectangle and texture coordinates of the image drawn with `texture` in the last frame.
    static bool imageRect(SDL_Texture* texture, ImVec2& min, ImVec2& max, ImVec2& uvMin, ImVec2& uvMax) {
        const ImDrawData* data = ImGui::GetDrawData();
        for (const ImDrawList* list : data->CmdLists) {
            for (const ImDrawCmd& cmd : list->CmdBuffer) {
                if (cmd.GetTexID() != static_cast<ImTextureID>(reinterpret_cast<intptr_t>(texture))) continue;
                min = uvMin = ImVec2(1e9f, 1e9f);
                max = uvMax = ImVec2(-1e9f, -1e9f);
                for (unsigned i = 0; i < cmd.ElemCount; ++i) {
                    // IdxOffset is where this command's indices start in the shared list, and
                    // VtxOffset is added to each index. Without IdxOffset the loop would measure
                    // the list's first command instead.
                    const ImDrawVert& v =
                        list->VtxBuffer[static_cast<int>(cmd.VtxOffset + list->IdxBuffer[static_cast<int>(cmd.IdxOffset + i)])];
                    min = ImMin(min, v.pos), max = ImMax(max, v.pos);
                    uvMin = ImMin(uvMin, v.uv), uvMax = ImMax(uvMax, v.uv);
                }
                return true;
            }
        }
        return false;
    }

    HeadlessGame game;
};

TEST_F(ViewWindows, FirstUsePlacementAndTheWholeTextureStretchedToTheWindow) {
    frame();
    for (int i = 0; i < 3; ++i) {
        const ViewWindow& w = kWindows[i];
        SCOPED_TRACE(w.title);
        ImGuiWindow* window = ImGui::FindWindowByName(w.title);
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->Pos.x, w.pos.x);
        EXPECT_EQ(window->Pos.y, w.pos.y);
        EXPECT_EQ(window->Size.x, w.size.x);
        EXPECT_EQ(window->Size.y, w.size.y);
        ImVec2 min, max, uvMin, uvMax;
        ASSERT_TRUE(imageRect(textureOf(i), min, max, uvMin, uvMax));
        // The image fills the window less a fixed border: the camera's 325 x 365 leaves 309 x 322.
        EXPECT_FLOAT_EQ(max.x - min.x, w.size.x - 16);
        EXPECT_FLOAT_EQ(max.y - min.y, w.size.y - 43);
        EXPECT_FLOAT_EQ(uvMin.x, 0.0f);
        EXPECT_FLOAT_EQ(uvMin.y, 0.0f);
        EXPECT_FLOAT_EQ(uvMax.x, 1.0f);
        EXPECT_FLOAT_EQ(uvMax.y, 1.0f);
    }
}

// The camera's sweep line (texture row 125, columns 125 to 224) shows in the window, stretched.
TEST_F(ViewWindows, CameraPictureAppearsOnTheWindow) {
    frame();
    ImVec2 min, max, uvMin, uvMax;
    ASSERT_TRUE(imageRect(game->grid_render_target, min, max, uvMin, uvMax));
    const Picture screen = readBack(game.renderer(), nullptr);
    // Scale from texels to screen pixels. For a 309 x 322 image it is 1.236 by 1.288, so the
    // centre of texel (175, 125), halfway along the sweep line, lies about 216.9 right of and
    // 161.6 below the image's corner.
    const float sx = (max.x - min.x) / 250.0f, sy = (max.y - min.y) / 250.0f;
    const int x = static_cast<int>(min.x + 175.5f * sx);
    const int y = static_cast<int>(min.y + 125.5f * sy);
    int greenest = 0;
    // Rounding and scaling can move the thin line by a pixel, so the rows just above and below
    // count too.
    for (int dy = -1; dy <= 1; ++dy) {
        const SDL_Color c = screen.at(x, y + dy);
        // Only clearly green pixels qualify; a grey or white one, with red as strong as green, is
        // ignored.
        if (c.r < c.g / 2) greenest = std::max(greenest, int(c.g));
    }
    EXPECT_GT(greenest, 128);
    // Above the line the picture is black.
    const SDL_Color above = screen.at(x, static_cast<int>(min.y + 60 * sy));
    EXPECT_LT(int(above.g), 30);
}

TEST_F(ViewWindows, CollapsedWindowShowsItsTooltipOverTheTitleBar) {
    for (int i = 0; i < 3; ++i) {
        const ViewWindow& w = kWindows[i];
        SCOPED_TRACE(w.title);
        // SetNextWindowCollapsed applies to the next window begun: issue it right before window i.
        const auto frameWith = [&](bool collapsed) { frame(i, collapsed); };
        frameWith(true);
        ImGuiWindow* window = ImGui::FindWindowByName(w.title);
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(window->Collapsed);
        const ImRect title = window->TitleBarRect();
        // The event is only queued here. The next frame applies it, and a second one gives the
        // tooltip time to be laid out and shown.
        ImGui::GetIO().AddMousePosEvent(title.Min.x + 30, (title.Min.y + title.Max.y) / 2);
        frameWith(true);
        frameWith(true);
        ImGuiWindow* tooltip = ImGui::FindWindowByName("##Tooltip_00");
        ASSERT_NE(tooltip, nullptr);
        EXPECT_TRUE(tooltip->Active);
        // The window object keeps no copy of its text, so the width of the laid-out content stands
        // in for it.
        EXPECT_FLOAT_EQ(tooltip->DC.CursorMaxPos.x - tooltip->DC.CursorStartPos.x, ImGui::CalcTextSize(w.tooltip).x);
        // Expanded again, hovering the title bar shows no tooltip.
        frameWith(false);
        frameWith(false);
        EXPECT_FALSE(window->Collapsed);
        // ImGui keeps the window object after its last use, so the pointer stays valid; Active
        // tells whether the tooltip was submitted in this frame.
        EXPECT_FALSE(tooltip->Active);
        // This position means no mouse to ImGui, so the next window starts without a hover.
        ImGui::GetIO().AddMousePosEvent(-FLT_MAX, -FLT_MAX);
        frame();
    }
}

TEST_F(ViewWindows, CloseButtonClearsTheWindowsFlag) {
    for (const ViewWindow& w : kWindows) {
        SCOPED_TRACE(w.title);
        frame();
        ImGuiWindow* window = ImGui::FindWindowByName(w.title);
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(*w.flag);
        const ImGuiStyle& style = ImGui::GetStyle();
        const ImRect title = window->TitleBarRect();
        // Centre of the close button, a square one font size wide that sits inside the frame
        // padding at the right end of the title bar.
        const ImVec2 close(title.Max.x - style.FramePadding.x - ImGui::GetFontSize() / 2,
                           title.Min.y + style.FramePadding.y + ImGui::GetFontSize() / 2);
        ImGuiIO& io = ImGui::GetIO();
        io.AddMousePosEvent(close.x, close.y);
        frame();
        // Hover, press and release each get their own frame: the button must be hovered before the
        // press, and it acts on the release.
        io.AddMouseButtonEvent(ImGuiMouseButton_Left, true);
        frame();
        io.AddMouseButtonEvent(ImGuiMouseButton_Left, false);
        frame();
        EXPECT_FALSE(*w.flag);
        io.AddMousePosEvent(-FLT_MAX, -FLT_MAX);
        frame();
        *w.flag = true;
    }
}

}  // namespace
