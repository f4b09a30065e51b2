// The desktop as the client window changes: windows placed from the window's size and the UI
// scale (resized through the window system, as a player drags the window's edge), a window the
// player moved kept where it is and brought back inside, "Reset layout"; and "cmd.exe"'s scrollback
// and keys, driven with injected wheel and key events.
#include <gtest/gtest.h>

#include <string>

#include "UI/SettingsWindow.h"
#include "UiHarness.h"

using namespace orbitra_test;
namespace ui = ROZUdeduz::UI;
using namespace ROZUdeduz::Core;

namespace {

class LayoutTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(h.start());
        h.game.transitionToState(IN_LOBBY);
        h.frames(2);
    }
    void TearDown() override { ui::applyUiScale(1.0); }

    void resize(int w, int h_) {
        SDL_SetWindowSize(h.window, w, h_);
        // The window system's report, as a player's drag of the window's edge produces it.
        SDL_Event e{};
        e.type = SDL_EVENT_WINDOW_RESIZED;
        e.window.windowID = h.windowId;
        e.window.data1 = w;
        e.window.data2 = h_;
        h.push(e);
        h.frames(3);
    }
    static ImGuiWindow* cmdWindow() { return UiHarness::findWindow("cmd.exe"); }
    static ImGuiID inputId() { return UiHarness::idIn(cmdWindow(), "##Input"); }
    ui::CommandLine& commandLine() { return GameTestAccess::commandLine(h.game); }
    bool shows(const std::string& text) { return h.text().find(text) != std::string::npos; }
    ImGuiWindow* historyChild() {
        for (ImGuiWindow* child : cmdWindow()->DC.ChildWindows) {
            if (std::string(child->Name).find("/history") != std::string::npos) return child;
        }
        return nullptr;
    }
    void wheel(ImVec2 at, float y) {
        h.mouseMove(at.x, at.y);
        h.frame();
        SDL_Event e{};
        e.type = SDL_EVENT_MOUSE_WHEEL;
        e.wheel.windowID = h.windowId;
        e.wheel.y = y;
        e.wheel.mouse_x = at.x;
        e.wheel.mouse_y = at.y;
        h.push(e);
        h.frames(3);
    }

    // Every desktop window lies inside the client window and below the menu bar, and its title fits.
    void expectEveryWindowInside() {
        const ImVec2 display = ImGui::GetIO().DisplaySize;
        const float menuBar = UiHarness::findWindow("##MainMenuBar")->Size.y;
        for (const char* name : DESKTOP_WINDOWS) {
            ImGuiWindow* w = UiHarness::findWindow(name);
            ASSERT_NE(w, nullptr) << name;
            const ImRect r = w->Rect();
            EXPECT_GE(r.Min.x, 0.0f) << name;
            EXPECT_GE(r.Min.y, menuBar) << name;
            EXPECT_LE(r.Max.x, display.x) << name;
            EXPECT_LE(r.Max.y, display.y) << name;
            // The title, the collapse arrow and the close button fit the title bar.
            const float title = ImGui::CalcTextSize(name).x;
            EXPECT_LE(title + 2.0f * ImGui::GetFontSize(), r.GetWidth()) << name << ": title cut";
        }
    }

    UiHarness h;
};

TEST_F(LayoutTest, WindowsFollowTheClientWindowsSize) {
    const struct { int w, h; } sizes[] = {{1024, 600}, {800, 600}, {1920, 1080}, {1280, 720}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(std::to_string(size.w) + "x" + std::to_string(size.h));
        resize(size.w, size.h);
        ASSERT_EQ(ImGui::GetIO().DisplaySize.x, static_cast<float>(size.w));
        expectEveryWindowInside();
        // "cmd.exe" along the bottom over the full width.
        const ImRect cmd = cmdWindow()->Rect();
        EXPECT_NEAR(cmd.Max.y, static_cast<float>(size.h) - 5.0f, 1.0f);
        EXPECT_NEAR(cmd.GetWidth(), static_cast<float>(size.w) - 15.0f, 1.0f);
    }
    // Back at 1280 x 720: the desktop as it always was.
    EXPECT_EQ(cmdWindow()->Pos, ImVec2(5, 400));
    EXPECT_EQ(cmdWindow()->Size, ImVec2(1265, 315));
}

TEST_F(LayoutTest, At1024x600ACommandTypedAtTheBottomIsSent) {
    resize(1024, 600);
    ASSERT_TRUE(h.clickItem(cmdWindow(), inputId()));
    h.typeText("look");
    h.pressKey(SDLK_RETURN, SDL_SCANCODE_RETURN);
    EXPECT_EQ(commandLine().history().lines().back(), "look");
    EXPECT_EQ(commandLine().getCommandHistory().back().output, "Error: Not connected to server. Cannot send command.");
}

TEST_F(LayoutTest, AtScaleTwoNothingCoversTheMenuBarAndNothingIsCut) {
    for (const auto& [w, hh] : {std::pair{1280, 720}, std::pair{1920, 1080}, std::pair{800, 600}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(hh));
        resize(w, hh);
        ui::applyUiScale(2.0);
        h.frames(3);
        expectEveryWindowInside();
        ui::applyUiScale(1.0);
        h.frames(2);
    }
}

TEST_F(LayoutTest, AWindowThePlayerMovedStaysAndIsBroughtBackInsideAndResetLayoutRestoresIt) {
    ImGuiWindow* camera = UiHarness::findWindow("camera.exe");
    const ImVec2 title = camera->TitleBarRect().GetCenter();
    // Drag the title bar 300 pixels right and 100 down.
    h.mouseMove(title.x, title.y);
    h.frame();
    h.mouseButton(true, title.x, title.y);
    h.frame();
    h.mouseMove(title.x + 150, title.y + 50);
    h.frame();
    h.mouseMove(title.x + 300, title.y + 100);
    h.frame();
    h.mouseButton(false, title.x + 300, title.y + 100);
    h.frames(2);
    const ImVec2 moved = camera->Pos;
    ASSERT_EQ(moved, ImVec2(525, 130));

    resize(1920, 1080);
    EXPECT_EQ(camera->Pos, moved) << "a window placed by hand stays where the player put it";
    EXPECT_NE(UiHarness::findWindow("systems.db")->Size, ImVec2(365, 365)) << "the others follow the layout";
    resize(800, 600);
    EXPECT_LE(camera->Rect().Max.x, 800.0f);
    EXPECT_LE(camera->Rect().Max.y, 600.0f);

    resize(1280, 720);
    ASSERT_TRUE(h.chooseMenuItem("Main", "Reset layout"));
    h.frames(2);
    EXPECT_EQ(camera->Pos, ImVec2(225, 30));
    EXPECT_EQ(camera->Size, ImVec2(325, 365));
}

// ---- cmd.exe

TEST_F(LayoutTest, CmdExeScrollsBackAndKeepsTheNewestRowsInSight) {
    ASSERT_TRUE(h.clickItem(cmdWindow(), inputId()));
    for (int i = 0; i < 40; ++i) commandLine().addLogEntry("row" + std::to_string(i), "text");
    h.frames(3);
    ImGuiWindow* history = historyChild();
    ASSERT_NE(history, nullptr);
    EXPECT_EQ(commandLine().getCommandHistory().size(), 40u) << "the log keeps more than the ten rows in view";
    EXPECT_EQ(history->Scroll.y, history->ScrollMax.y);
    EXPECT_FALSE(shows("row0: text"));

    // The wheel over the log shows earlier rows; new rows leave the view where it is, are counted,
    // and show in the strip below.
    wheel(history->Rect().GetCenter(), 5);
    const float scrolled = history->Scroll.y;
    ASSERT_LT(scrolled, history->ScrollMax.y);
    for (int i = 40; i < 43; ++i) commandLine().addLogEntry("row" + std::to_string(i), "text");
    h.frames(2);
    EXPECT_EQ(history->Scroll.y, scrolled);
    EXPECT_TRUE(shows("3 new rows below")) << h.text();
    EXPECT_TRUE(shows("row42: text")) << "the newest row stays in sight";

    // PageUp reads further back, Ctrl-Home goes to the first row, Ctrl-End back to the newest.
    EXPECT_EQ(GImGui->ActiveId, inputId()) << "after the wheel";
    h.pressKey(SDLK_PAGEUP, SDL_SCANCODE_PAGEUP);
    h.frame();
    EXPECT_EQ(GImGui->ActiveId, inputId()) << "after PageUp";
    EXPECT_LT(history->Scroll.y, scrolled);
    h.pressKey(SDLK_HOME, SDL_SCANCODE_HOME, SDL_KMOD_LCTRL);
    h.frame();
    EXPECT_EQ(history->Scroll.y, 0.0f);
    EXPECT_TRUE(shows("row0: text")) << h.text();
    EXPECT_EQ(GImGui->ActiveId, inputId()) << "after Ctrl-Home";
    h.pressKey(SDLK_END, SDL_SCANCODE_END, SDL_KMOD_LCTRL);
    h.frames(3);
    EXPECT_EQ(history->Scroll.y, history->ScrollMax.y);
    EXPECT_FALSE(shows("new rows below")) << h.text();
    commandLine().addLogEntry("row43", "text");
    h.frames(2);
    EXPECT_EQ(history->Scroll.y, history->ScrollMax.y) << "at the bottom again, the view follows";
    EXPECT_EQ(GImGui->ActiveId, inputId()) << "the keys leave the field its keyboard";
}

TEST_F(LayoutTest, EscapeClearsTheLineAndKeepsTheKeyboard) {
    ASSERT_TRUE(h.clickItem(cmdWindow(), inputId()));
    h.typeText("fly 5 5");
    h.pressKey(SDLK_RETURN, SDL_SCANCODE_RETURN);
    h.typeText("sc");
    h.pressKey(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
    EXPECT_EQ(ui::cmdinput, "");
    EXPECT_EQ(GImGui->ActiveId, inputId());
    h.frame();
    EXPECT_EQ(ui::cmdinput, "") << "no line comes back";
    h.typeText("look");
    EXPECT_EQ(ui::cmdinput, "look");
    h.pressKey(SDLK_RETURN, SDL_SCANCODE_RETURN);
    EXPECT_EQ(commandLine().history().lines().back(), "look");
    EXPECT_EQ(commandLine().history().lines().size(), 2u);
    // Escape on an empty field: nothing comes back either.
    h.pressKey(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
    h.frame();
    EXPECT_EQ(ui::cmdinput, "");
    EXPECT_EQ(GImGui->ActiveId, inputId());
}

}  // namespace
