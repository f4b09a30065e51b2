// Every window reachable after any resize, as a player meets it: a layout saved at one size and read
// at another, the windows that open by themselves (chat.log, automation.db, log.txt, Settings, the
// dialogs) at every size from 800 x 600 to 2560 x 1440 and every scale from 1.0 to 2.0, the tabs of a
// top area too small for its windows, "Reset layout", Enter in a filter, and the disconnected screen
// after the window was moved and resized.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "UI/SettingsWindow.h"
#include "UiHarness.h"

using namespace orbitra_test;
namespace ui = ROZUdeduz::UI;
using namespace ROZUdeduz::Core;

namespace {

// The client window resized through the window system, as a player's drag of its edge does it.
void resizeTo(UiHarness& h, int w, int hgt) {
    SDL_SetWindowSize(h.window, w, hgt);
    SDL_Event e{};
    e.type = SDL_EVENT_WINDOW_RESIZED;
    e.window.windowID = h.windowId;
    e.window.data1 = w;
    e.window.data2 = hgt;
    h.push(e);
    h.frames(3);
}

// The client window moved on the screen, with the window system's report.
void moveTo(UiHarness& h, int x, int y) {
    SDL_SetWindowPosition(h.window, x, y);
    SDL_Event e{};
    e.type = SDL_EVENT_WINDOW_MOVED;
    e.window.windowID = h.windowId;
    e.window.data1 = x;
    e.window.data2 = y;
    h.push(e);
    h.frames(2);
}

float menuBarHeight() {
    const ImGuiWindow* bar = UiHarness::findWindow("##MainMenuBar");
    return bar && bar->Active ? bar->Size.y : 0.0f;
}

// The window lies inside the client window, below the menu bar; its title bar (with its close
// button) whole.
::testing::AssertionResult insideTheWindow(const char* name) {
    const ImGuiWindow* w = UiHarness::findWindow(name);
    if (!w || !w->Active) return ::testing::AssertionFailure() << name << " is not open";
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    const ImRect r = w->Rect();
    if (r.Min.x < 0 || r.Min.y < menuBarHeight() || r.Max.x > display.x + 0.5f || r.Max.y > display.y + 0.5f) {
        return ::testing::AssertionFailure() << name << " at " << r.Min.x << "," << r.Min.y << " to " << r.Max.x << "," << r.Max.y << " in "
                                             << display.x << "x" << display.y;
    }
    return ::testing::AssertionSuccess();
}

bool overlap(const ImRect& a, const ImRect& b) { return a.Min.x < b.Max.x && b.Min.x < a.Max.x && a.Min.y < b.Max.y && b.Min.y < a.Max.y; }

class ReachableTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(h.start());
        h.frames(2);
    }
    void TearDown() override {
        ui::applyUiScale(1.0);
        ui::render_settings = false;
    }
    void desktop() {
        h.game.transitionToState(IN_LOBBY);
        h.frames(3);
    }
    bool shows(const std::string& text) { return h.text().find(text) != std::string::npos; }

    UiHarness h;
};

// ---- saved layouts

// A run at 1600 x 900 ends after "Reset layout"; the next run opens at 1280 x 720 with that file:
// every window where the layout puts it at 1280 x 720, none over another or outside.
TEST(SavedLayoutTest, ALayoutSavedAt1600x900ComesBackWholeAt1280x720) {
    std::string saved;
    {
        UiHarness first;
        ASSERT_TRUE(first.start());
        resizeTo(first, 1600, 900);
        first.game.transitionToState(IN_LOBBY);
        first.frames(3);
        ASSERT_TRUE(first.chooseMenuItem("Main", "Reset layout"));
        first.frames(3);
        std::size_t size = 0;
        const char* text = ImGui::SaveIniSettingsToMemory(&size);
        saved.assign(text, size);
    }
    ASSERT_NE(saved.find("[OrbitraDesktop][Placed]"), std::string::npos) << saved;

    UiHarness second;
    ASSERT_TRUE(second.start());
    ImGui::LoadIniSettingsFromMemory(saved.data(), saved.size());
    second.game.transitionToState(IN_LOBBY);
    second.frames(3);
    ASSERT_EQ(ImGui::GetIO().DisplaySize, ImVec2(1280, 720));
    for (const char* name : DESKTOP_WINDOWS) EXPECT_TRUE(insideTheWindow(name));
    for (const char* a : DESKTOP_WINDOWS) {
        for (const char* b : DESKTOP_WINDOWS) {
            if (std::string(a) < std::string(b)) {
                EXPECT_FALSE(overlap(UiHarness::findWindow(a)->Rect(), UiHarness::findWindow(b)->Rect())) << a << " and " << b;
            }
        }
    }
    EXPECT_EQ(UiHarness::findWindow("cmd.exe")->Pos, ImVec2(5, 400));
    EXPECT_EQ(UiHarness::findWindow("character.db")->Pos, ImVec2(925, 30));
}

// A window the player placed is saved as the player's and comes back where it was, brought inside.
TEST(SavedLayoutTest, AWindowThePlayerPlacedComesBackInsideAtASmallerSize) {
    std::string saved;
    {
        UiHarness first;
        ASSERT_TRUE(first.start());
        resizeTo(first, 1600, 900);
        first.game.transitionToState(IN_LOBBY);
        first.frames(3);
        ImGuiWindow* camera = UiHarness::findWindow("camera.exe");
        const ImVec2 title = camera->TitleBarRect().GetCenter();
        first.mouseMove(title.x, title.y);
        first.frame();
        first.mouseButton(true, title.x, title.y);
        first.frame();
        first.mouseMove(title.x + 400, title.y + 200);
        first.frame();
        first.mouseMove(title.x + 800, title.y + 400);
        first.frame();
        first.mouseButton(false, title.x + 800, title.y + 400);
        first.frames(3);
        std::size_t size = 0;
        const char* text = ImGui::SaveIniSettingsToMemory(&size);
        saved.assign(text, size);
    }
    ASSERT_NE(saved.find("camera.exe=1"), std::string::npos) << saved;

    UiHarness second;
    ASSERT_TRUE(second.start());
    ImGui::LoadIniSettingsFromMemory(saved.data(), saved.size());
    resizeTo(second, 800, 600);
    second.game.transitionToState(IN_LOBBY);
    second.frames(3);
    for (const char* name : DESKTOP_WINDOWS) EXPECT_TRUE(insideTheWindow(name));
}

// ---- every size, every scale

// The windows that open by themselves or from the menus, at every size and scale: inside, title
// bar and close button included.
TEST_F(ReachableTest, EveryWindowIsInsideAtEverySizeAndScale) {
    desktop();
    ui::render_chat = ui::render_automation = ui::render_transcript = true;
    ui::render_settings = true;
    const std::pair<int, int> sizes[] = {{800, 600}, {1024, 600}, {1280, 720}, {1920, 1080}, {2560, 1440}};
    for (const auto& [w, hgt] : sizes) {
        resizeTo(h, w, hgt);
        if (ImGui::GetIO().DisplaySize.x != static_cast<float>(w)) {
            ADD_FAILURE() << "the window could not be made " << w << "x" << hgt;
            continue;
        }
        for (double scale : {1.0, 1.5, 2.0}) {
            SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(hgt) + " at " + std::to_string(scale));
            ui::applyUiScale(scale);
            h.frames(4);
            for (const char* name : DESKTOP_WINDOWS) EXPECT_TRUE(insideTheWindow(name));
            for (const char* name : {"###chat.log", "automation.db", "log.txt", "Settings"}) EXPECT_TRUE(insideTheWindow(name));
            // The dialog from the menu too.
            ui::render_logout_confirm = true;
            h.frames(3);
            EXPECT_TRUE(insideTheWindow("Logout?"));
            ui::render_logout_confirm = false;
            h.frames(2);
        }
        ui::applyUiScale(1.0);
    }
}

// "Settings" at 800 x 600 and scale 2: its close button and its bottom row inside the window (it
// scrolls rather than growing past the edge).
TEST_F(ReachableTest, SettingsAt800x600AndScaleTwoKeepsItsCloseButtonInside) {
    desktop();
    resizeTo(h, 800, 600);
    ui::applyUiScale(2.0);
    h.frames(2);
    ASSERT_TRUE(h.chooseMenuItem("Main", "Settings"));
    h.frames(4);
    ASSERT_TRUE(insideTheWindow("Settings"));
    ImGuiWindow* settings = UiHarness::findWindow("Settings");
    const auto close = h.itemRect(settings, settings->GetID("#CLOSE"));
    ASSERT_TRUE(close);
    EXPECT_LE(close->Max.x, 800.0f);
    EXPECT_GE(close->Min.y, menuBarHeight());
    // Every control and label whole within the window's width (it scrolls down, never sideways),
    // the sentence that says there is no sound included.
    ROZUdeduz::Core::GameTestAccess::audio(h.game).quit();
    h.frames(2);
    EXPECT_NE(h.text().find("No sound: the audio device could not be opened."), std::string::npos) << h.text();
    for (const char* label :
         {"Master volume", "Mute", "UI scale", "High contrast", "Show names on the maps", "Keep the command history", "Record sessions"}) {
        const auto r = h.itemRect("Settings", label);
        ASSERT_TRUE(r) << label;
        EXPECT_LE(r->Max.x, settings->InnerClipRect.Max.x + 0.5f) << label;
    }
    h.click(close->GetCenter());
    h.frame();
    EXPECT_FALSE(ui::render_settings) << "the close button answers";
}

// Too small for the top area's windows side by side: they share its room under a strip of tabs,
// and a tab brings its window to the front.
TEST_F(ReachableTest, AtScaleTwoTheTopAreasWindowsAreTabsNotAPileOfTitleBars) {
    desktop();
    ui::applyUiScale(2.0);
    h.frames(4);
    ASSERT_TRUE(UiHarness::isOpen("###DesktopTabs")) << h.text();
    const ImRect room = UiHarness::findWindow("camera.exe")->Rect();
    EXPECT_GT(room.GetHeight(), 200.0f) << "more than title bars";
    for (const char* name : {"character.db", "systems.db", "system_map.exe", "universe_map.exe"}) {
        EXPECT_EQ(UiHarness::findWindow(name)->Rect().Min, room.Min) << name;
    }
    ImGuiWindow* tabs = UiHarness::findWindow("###DesktopTabs");
    // The tab bar's tabs are submitted within the strip's window: find "character.db" among them.
    ImGuiID tabId = 0;
    for (int i = 0; i < GImGui->TabBars.GetMapSize(); ++i) {
        if (ImGuiTabBar* b = GImGui->TabBars.TryGetMapData(i)) {
            for (ImGuiTabItem& tab : b->Tabs) {
                if (std::string(ImGui::TabBarGetTabName(b, &tab)) == "character.db") tabId = tab.ID;
            }
        }
    }
    ASSERT_NE(tabId, 0u);
    ASSERT_TRUE(h.clickItem(tabs, tabId));
    h.frames(2);
    ImGuiWindow* character = UiHarness::findWindow("character.db");
    for (const char* name : {"systems.db", "camera.exe", "system_map.exe", "universe_map.exe"}) {
        EXPECT_GT(character->FocusOrder, UiHarness::findWindow(name)->FocusOrder) << "character.db in front of " << name;
    }
    ui::applyUiScale(1.0);
    h.frames(3);
    EXPECT_FALSE(UiHarness::isOpen("###DesktopTabs")) << "side by side again";
}

// "Reset layout" opens a closed desktop window again, where the layout puts it; chat.log (open by
// itself) follows the window when it shrinks.
TEST_F(ReachableTest, ResetLayoutReopensClosedWindowsAndChatLogFollowsTheWindow) {
    desktop();
    ASSERT_TRUE(h.chooseMenuItem("Applications", "camera.exe"));
    h.frame();
    ASSERT_FALSE(ui::render_scene);
    ui::render_chat = true;
    h.frames(2);
    EXPECT_EQ(UiHarness::findWindow("###chat.log")->Pos, ImVec2(705, 140));
    for (const auto& [w, hgt] : {std::pair{800, 600}, std::pair{1024, 600}}) {
        resizeTo(h, w, hgt);
        EXPECT_TRUE(insideTheWindow("###chat.log")) << w << "x" << hgt;
        EXPECT_LT(UiHarness::findWindow("###chat.log")->Pos.x, 705.0f);
    }
    ASSERT_TRUE(h.chooseMenuItem("Main", "Reset layout"));
    h.frames(2);
    EXPECT_TRUE(ui::render_scene);
    EXPECT_TRUE(insideTheWindow("camera.exe"));
}

// ---- keys

// Enter in the filter of systems.db (and of log.txt and chat.log) keeps the filter and hands the
// keyboard back to cmd.exe: the next line typed is a command.
TEST_F(ReachableTest, EnterInAFilterReturnsTheKeyboardToCmdExe) {
    desktop();
    ImGuiWindow* cmd = UiHarness::findWindow("cmd.exe");
    const ImGuiID input = UiHarness::idIn(cmd, "##Input");
    for (const char* window : {"systems.db", "log.txt", "###chat.log"}) {
        SCOPED_TRACE(window);
        // Each opens in front of the one before (log.txt over the filter of systems.db).
        if (std::string(window) == "log.txt") ui::render_transcript = true;
        if (std::string(window) == "###chat.log") ui::render_chat = true;
        h.frames(2);
        ImGuiWindow* w = UiHarness::findWindow(window);
        ASSERT_NE(w, nullptr);
        ASSERT_TRUE(h.clickItem(w, UiHarness::idIn(w, std::string(window) == "systems.db" ? "##filter" : "##Filter")));
        h.typeText("x");
        if (std::string(window) == "systems.db") {
            EXPECT_STREQ(ui::system_filter, "x");
        }
        h.pressKey(SDLK_RETURN, SDL_SCANCODE_RETURN);
        h.frames(2);
        EXPECT_EQ(GImGui->ActiveId, input);
        h.typeText("look");
        EXPECT_EQ(ui::cmdinput, "look");
        h.pressKey(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);  // cmd.exe's Escape empties the line
        EXPECT_EQ(ui::cmdinput, "");
    }
    EXPECT_STREQ(ui::system_filter, "x") << "the filter is kept";
}

// ---- the disconnected screen

// The window moved and resized before the login, then Main > logout.cmd > Yes: the disconnected
// screen answers its button and Enter, at several sizes and places.
TEST_F(ReachableTest, TheDisconnectedScreenAnswersAfterMoveResizeAndLogout) {
    const struct { int x, y, w, h; } cases[] = {{0, 0, 1280, 720}, {200, 150, 1024, 600}, {40, 300, 800, 600}, {500, 20, 1600, 900}};
    int round = 0;
    for (const auto& c : cases) {
        for (bool byEnter : {false, true}) {
            SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " at " + std::to_string(c.x) + "," + std::to_string(c.y) +
                         (byEnter ? ", Enter" : ", click"));
            ASSERT_EQ(h.game.getClientGameState(), MAIN_MENU);
            moveTo(h, c.x + round, c.y + round);
            resizeTo(h, c.w, c.h);
            ++round;
            desktop();
            ASSERT_TRUE(h.chooseMenuItem("Main", "logout.cmd"));
            h.frame();
            ASSERT_TRUE(h.clickItem("Logout?", "Yes"));
            h.frame();
            ASSERT_EQ(h.game.getClientGameState(), DISCONNECTED);
            ASSERT_TRUE(insideTheWindow("Disconnected"));
            EXPECT_TRUE(shows("Logged Out!")) << h.text();
            if (byEnter) {
                h.pressKey(SDLK_RETURN, SDL_SCANCODE_RETURN);
            } else {
                ASSERT_TRUE(h.clickItem("Disconnected", "Ok"));
            }
            h.frame();
            EXPECT_EQ(h.game.getClientGameState(), MAIN_MENU);
            h.frames(2);
        }
    }
}

}  // namespace
