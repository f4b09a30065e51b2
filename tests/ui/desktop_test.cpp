// The in-game desktop: "cmd.exe", the menu bar, the two confirmation dialogs, "character.db" and
// "systems.db", driven with injected events and checked against what the UI library drew.
#include <gtest/gtest.h>

#include <string>

#include "UiHarness.h"

using namespace orbitra_test;
namespace ui = ROZUdeduz::UI;
using namespace ROZUdeduz::Core;

namespace {

// GoogleTest builds a new fixture for each test, so every test has its own harness and client and
// starts from the desktop state that SetUp reaches. The helpers look windows up at the moment of
// the call rather than keeping pointers from an earlier frame.
class DesktopTest : public ::testing::Test {
protected:
    // The state change has to come before the frames: the desktop windows can be found only once
    // they have been drawn in the lobby. A failed start is a fatal failure here, so the test body
    // does not run.
    void SetUp() override {
        ASSERT_TRUE(h.start());
        h.game.transitionToState(IN_LOBBY);
        h.frames(2);
    }

    ImGuiWindow* cmdWindow() { return UiHarness::findWindow("cmd.exe"); }
    ImGuiID inputId() { return UiHarness::idIn(cmdWindow(), "##Input"); }
    const ui::CommandHistory& log() { return GameTestAccess::commandLine(h.game).getCommandHistory(); }
    bool shows(const std::string& text) { return h.text().find(text) != std::string::npos; }

    // Clicks into the command field, types a line and presses Enter.
    void submit(const std::string& line) {
        // A field that is already active is not clicked again, so a second submit relies on the
        // focus left by the first. A failed click ends only this helper, not the calling test,
        // which then goes on to its own checks.
        if (GImGui->ActiveId != inputId()) {
            ASSERT_TRUE(h.clickItem(cmdWindow(), inputId()));
        }
        // An empty line types nothing and sends Enter alone.
        if (!line.empty()) h.typeText(line);
        h.pressKey(SDLK_RETURN, SDL_SCANCODE_RETURN);
    }

    // Height of the command log's content, in lines of the log's font.
    float historyLines() {
        // Stays null when no child window's name contains "history". The result is then -1, which
        // no expected line count can match.
        ImGuiWindow* history = nullptr;
        for (ImGuiWindow* child : cmdWindow()->DC.ChildWindows) {
            if (std::string(child->Name).find("history") != std::string::npos) history = child;
        }
        if (!history) return -1;
        // The gap lies between lines and not after the last one, so n lines are n * line + (n - 1)
        // * spacing high. Adding one more gap makes the height divisible by line + spacing. With a
        // font size of 16 and a gap of 4, three lines measure 56, and (56 + 4) / 20 gives 3.
        const float spacing = GImGui->Style.ItemSpacing.y;
        const float line = h.game.font_description->LegacySize;
        return (history->ContentSize.y + spacing) / (line + spacing);
    }

    UiHarness h;
};

TEST_F(DesktopTest, AtTheFirstLoginAllSixWindowsAreOpen) {
    for (const char* name : {"cmd.exe", "character.db", "systems.db", "camera.exe", "system_map.exe", "universe_map.exe"}) {
        EXPECT_TRUE(UiHarness::isOpen(name)) << name;
    }
    // The two dialogs are drawn only after their menu items are chosen, so neither may appear on a
    // new desktop.
    EXPECT_FALSE(UiHarness::isOpen("Logout?"));
    EXPECT_FALSE(UiHarness::isOpen("Exit to Desktop?"));
}

TEST_F(DesktopTest, FirstUsePlacements) {
    // The placements fit together with 5 pixel gaps: "systems.db" ends at x = 920 and
    // "character.db" starts at 925; both end at y = 395, above "cmd.exe" at 400. "character.db"
    // and "cmd.exe" share the right edge at 1270.
    const struct {
        const char* name;
        ImVec2 pos, size;
    } cases[] = {
        {"cmd.exe", {5, 400}, {1265, 315}},
        {"character.db", {925, 30}, {345, 365}},
        {"systems.db", {555, 30}, {365, 365}},
    };
    for (const auto& c : cases) {
        ImGuiWindow* w = UiHarness::findWindow(c.name);
        ASSERT_NE(w, nullptr) << c.name;
        EXPECT_EQ(w->Pos.x, c.pos.x) << c.name;
        EXPECT_EQ(w->Pos.y, c.pos.y) << c.name;
        EXPECT_EQ(w->Size.x, c.size.x) << c.name;
        EXPECT_EQ(w->Size.y, c.size.y) << c.name;
    }
}

// ---- cmd.exe

TEST_F(DesktopTest, EnterRunsTheCommandClearsTheFieldAndKeepsTheFocus) {
    // "help" writes four rows, and the first repeats the line as typed, argument included. The log
    // can be checked at once, while the drawn text is read after one more frame.
    submit("help me");
    ASSERT_EQ(log().size(), 4u);
    EXPECT_EQ(log().front().output, "help me: Available commands:\n");
    EXPECT_EQ(ui::cmdinput, "");
    h.frame();
    EXPECT_TRUE(shows("help me: Available commands:")) << h.text();

    // The field has the focus again: the next line is typed without clicking.
    EXPECT_EQ(GImGui->ActiveId, inputId());
    h.typeText("s");
    EXPECT_EQ(ui::cmdinput, "s");
    h.pressKey(SDLK_RETURN, SDL_SCANCODE_RETURN);
    // The four help rows plus the usage row for "s", which was given no message.
    ASSERT_EQ(log().size(), 5u);
    EXPECT_EQ(log().back().output, "s: Usage: say <message> or s <message>");
    EXPECT_EQ(GImGui->ActiveId, inputId());
}

TEST_F(DesktopTest, TextTypedRightAfterEnterIsKept) {
    ASSERT_TRUE(h.clickItem(cmdWindow(), inputId()));
    h.typeText("help");
    // The next characters arrive together with Enter, or in the frame after it.
    for (int framesBetween : {0, 1}) {
        // The first round enters "help" and leaves "scan" in the field. The second round's Enter
        // sends that "scan", and "scan" is typed once more. The log therefore holds four help rows
        // and one refusal, five in all.
        SCOPED_TRACE(framesBetween);
        // The key event is pushed by hand instead of through pressKey, so that text can be typed
        // between the key going down and coming up.
        SDL_Event enter{};
        enter.type = SDL_EVENT_KEY_DOWN;
        enter.key.windowID = h.windowId;
        enter.key.key = SDLK_RETURN;
        enter.key.scancode = SDL_SCANCODE_RETURN;
        enter.key.down = true;
        h.push(enter);
        // With 0 no frame is drawn here, so Enter is still waiting in the queue when the next
        // characters are typed.
        h.frames(framesBetween);
        h.typeText("s");
        h.typeText("can");
        EXPECT_EQ(ui::cmdinput, "scan");
        // Enter has to be released before the next round, because the UI library reports a new
        // press only when a key goes from up to down.
        enter.type = SDL_EVENT_KEY_UP;
        enter.key.down = false;
        h.push(enter);
        h.frame();
    }
    ASSERT_EQ(log().size(), 5u);
    EXPECT_EQ(log().front().output, "help: Available commands:\n");
    EXPECT_EQ(log().back().output, "Error: Not connected to server. Cannot send command.");  // "scan" went to the request layer
    // Deleting one character shows that the active field edits the same text that cmdinput holds.
    // If the two had drifted apart after Enter, the result would not be "sca".
    h.pressKey(SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE);
    EXPECT_EQ(ui::cmdinput, "sca");
    EXPECT_TRUE(shows("{ sca }")) << h.text();
}

TEST_F(DesktopTest, CharacterDbTypedAsACommandTogglesTheSheet) {
    ASSERT_TRUE(UiHarness::isOpen("character.db"));
    submit("character.db");
    h.frame();
    EXPECT_FALSE(ui::render_character_info);
    EXPECT_FALSE(UiHarness::isOpen("character.db"));
    // The different capitals must still match the command, and this second toggle opens the sheet
    // again.
    submit("Character.DB");
    h.frame();
    EXPECT_TRUE(UiHarness::isOpen("character.db"));
    EXPECT_TRUE(log().empty()) << "nothing is logged or sent";
}

TEST_F(DesktopTest, OtherCommandsGoToTheServerSide) {
    submit("Move North");  // not connected: the request layer refuses it with its own row
    ASSERT_EQ(log().size(), 1u);
    EXPECT_EQ(log().back().output, "Error: Not connected to server. Cannot send command.");
}

TEST_F(DesktopTest, ClearLogEmptiesTheLog) {
    submit("help");
    submit("s");
    // Four rows from "help" and one from "s", so the clearing below starts from a log that is
    // known to be filled.
    ASSERT_EQ(log().size(), 5u);
    // Capitals and an extra word do not stop the command, and it leaves no row of its own behind.
    submit("CLEARLOG now");
    EXPECT_TRUE(log().empty());
}

TEST_F(DesktopTest, LogRowsAreCutAtLineFeedsAndShownLiterally) {
    auto& commandLine = GameTestAccess::commandLine(h.game);
    const struct {
        const char* output;
        float lines;
    } cases[] = {
        {"one", 1},
        {"one\n", 1},  // a final line feed adds no line
        {"one\nthree", 2},
        {"one\n\nthree", 3},  // the empty middle line is kept
        {"one\ntwo\nthree\n", 3},
    };
    for (const auto& c : cases) {
        // Empties the log before each case, so the measured height belongs to one row only.
        commandLine.interpretCommand("clearlog", {}, "clearlog", &h.game);
        commandLine.addLogEntry("x", c.output);
        // The UI library works out a window's content size from what was submitted in the frame
        // before, so the new row counts only from the second frame.
        h.frames(2);
        EXPECT_FLOAT_EQ(historyLines(), c.lines) << c.output;
    }
    // Percent signs stand in both the name and the text. If either were used as a format string,
    // the drawn row would differ or the call would read arguments that do not exist.
    commandLine.addLogEntry("%s%n%d", "100% %x");
    h.frame();
    EXPECT_TRUE(shows("%s%n%d: 100% %x")) << h.text();
}

TEST_F(DesktopTest, LogFollowsNewRowsUnlessScrolledUp) {
    auto& commandLine = GameTestAccess::commandLine(h.game);
    // Ten rows of four lines each make 40 lines, more than the log can show, so there is something
    // to scroll.
    for (int i = 0; i < 10; ++i) commandLine.addLogEntry("row" + std::to_string(i), "a\nb\nc\nd");
    h.frames(3);
    ImGuiWindow* child = nullptr;
    for (ImGuiWindow* w : cmdWindow()->DC.ChildWindows) child = w;
    ASSERT_NE(child, nullptr);
    ASSERT_GT(child->ScrollMax.y, 0.0f);
    EXPECT_EQ(child->Scroll.y, child->ScrollMax.y);

    // The player scrolls up with the wheel; a new row leaves the view where it is.
    const ImVec2 inside = child->Rect().GetCenter();
    // The wheel acts on the window under the pointer, so the pointer is moved and a frame drawn
    // before the wheel event is sent.
    h.mouseMove(inside.x, inside.y);
    h.frame();
    SDL_Event wheel{};
    wheel.type = SDL_EVENT_MOUSE_WHEEL;
    wheel.wheel.windowID = h.windowId;
    wheel.wheel.y = 3;
    h.push(wheel);
    h.frames(3);
    const float scrolled = child->Scroll.y;
    // Makes sure the wheel really moved the view off the bottom; at the bottom, the view would
    // follow the late row.
    ASSERT_LT(scrolled, child->ScrollMax.y);
    commandLine.addLogEntry("late", "row");
    h.frames(2);
    EXPECT_EQ(child->Scroll.y, scrolled);
}

// ---- Menu bar

TEST_F(DesktopTest, EachMenuItemTogglesItsWindowAndHasItsTooltip) {
    const struct {
        const char* menu;
        const char* item;
        const char* tooltip;
    } cases[] = {
        {"Applications", "cmd.exe", "Send commands to your ships CPU."},    {"Applications", "camera.exe", "View the surrounding area."},
        {"Applications", "system_map.exe", "A map of the current system."}, {"Applications", "universe_map.exe", "A map of the universe."},
        {"Info", "character.db", "View your characters information."},      {"Info", "systems.db", "View detailed system information."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item);
        // Each case needs its window open at the start: the first click closes it and the second
        // choice opens it again.
        ASSERT_TRUE(UiHarness::isOpen(c.item));
        // Hovering the item shows its tooltip.
        ASSERT_TRUE(h.clickItem(UiHarness::findWindow("##MainMenuBar"), UiHarness::menuId(c.menu)));
        // The UI library names menu popups by their depth, so "Applications" and "Info" both open
        // under this name. The rectangle found here serves for hovering and then for the click.
        const auto r = h.itemRect("###Menu_00", c.item);
        ASSERT_TRUE(r);
        h.mouseMove(r->GetCenter().x, r->GetCenter().y);
        h.frame();
        EXPECT_TRUE(shows(c.tooltip)) << h.text();
        h.click(r->GetCenter());
        h.frame();
        EXPECT_FALSE(UiHarness::isOpen(c.item));
        ASSERT_TRUE(h.chooseMenuItem(c.menu, c.item));
        h.frame();
        EXPECT_TRUE(UiHarness::isOpen(c.item));
    }
}

TEST_F(DesktopTest, ClosingAWindowAndChoosingItsMenuItemActOnOneFlag) {
    for (const char* name : {"camera.exe", "cmd.exe", "character.db"}) {
        SCOPED_TRACE(name);
        ImGuiWindow* w = UiHarness::findWindow(name);
        ASSERT_NE(w, nullptr);
        // "#CLOSE" is the name the UI library itself gives the title bar's close button. If the
        // button and the menu item kept separate flags, the menu choice below would not bring the
        // window back.
        ASSERT_TRUE(h.clickItem(w, w->GetID("#CLOSE")));
        h.frame();
        EXPECT_FALSE(UiHarness::isOpen(name));
        ASSERT_TRUE(h.chooseMenuItem(std::string(name) == "character.db" ? "Info" : "Applications", name));
        h.frame();
        EXPECT_TRUE(UiHarness::isOpen(name));
    }
}

TEST_F(DesktopTest, CollapsedWindowsShowTheirTooltipOnTheTitleBar) {
    const struct {
        const char* name;
        const char* tooltip;
    } cases[] = {
        {"cmd.exe", "Send commands to your ships CPU."},
        {"character.db", "View information related to your character."},
        {"systems.db", "View detailed system information."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ImGuiWindow* w = UiHarness::findWindow(c.name);
        ASSERT_TRUE(h.clickItem(w, w->GetID("#COLLAPSE")));
        h.frame();
        ASSERT_TRUE(w->Collapsed);
        const ImVec2 title = w->TitleBarRect().GetCenter();
        h.mouseMove(title.x, title.y);
        h.frame();
        EXPECT_TRUE(shows(c.tooltip)) << h.text();
        // Moves the pointer off the title bar, so this tooltip is gone before the next window is
        // tried.
        h.mouseMove(1, 1);
        h.frame();
    }
}

// ---- Confirmation dialogs

TEST_F(DesktopTest, LogoutNoKeepsTheConnectionYesShowsLoggedOut) {
    ASSERT_TRUE(h.chooseMenuItem("Main", "logout.cmd"));
    h.frame();
    ImGuiWindow* dialog = UiHarness::findWindow("Logout?");
    ASSERT_TRUE(UiHarness::isOpen("Logout?"));
    EXPECT_EQ(dialog->Pos.x, 380.0f);
    EXPECT_EQ(dialog->Pos.y, 270.0f);
    EXPECT_EQ(dialog->Size.x, 500.0f);
    EXPECT_EQ(dialog->Size.y, 180.0f);
    EXPECT_TRUE(shows("You can always come back later.")) << h.text();

    ASSERT_TRUE(h.clickItem("Logout?", "No"));
    h.frame();
    EXPECT_FALSE(UiHarness::isOpen("Logout?"));
    EXPECT_FALSE(ui::render_logout_confirm);
    EXPECT_EQ(h.game.getClientGameState(), IN_LOBBY);

    ASSERT_TRUE(h.chooseMenuItem("Main", "logout.cmd"));
    h.frame();
    ASSERT_TRUE(h.clickItem("Logout?", "Yes"));
    // The state changes with the click itself, but the "Disconnected" window is looked for only
    // after another frame has drawn it.
    EXPECT_EQ(h.game.getClientGameState(), DISCONNECTED);
    EXPECT_EQ(h.game.getDisconnectMessage(), "Logged Out!");
    EXPECT_FALSE(ui::render_logout_confirm);
    h.frame();
    EXPECT_TRUE(UiHarness::isOpen("Disconnected"));
    EXPECT_TRUE(shows("Logged Out!")) << h.text();

    ASSERT_TRUE(h.clickItem("Disconnected", "Ok"));
    h.frame();
    EXPECT_EQ(h.game.getClientGameState(), MAIN_MENU);
    EXPECT_TRUE(UiHarness::isOpen("Login"));
}

// After logging out, the login screen shows the user name remembered for the server again.
TEST_F(DesktopTest, AfterLogoutTheLoginScreenShowsTheRememberedUserName) {
    // The name is put straight into the settings, because the test enters the lobby without
    // logging in.
    h.game.settings().rememberUser("127.0.0.1", 1, "pilot");
    ASSERT_TRUE(h.chooseMenuItem("Main", "logout.cmd"));
    h.frame();
    ASSERT_TRUE(h.clickItem("Logout?", "Yes"));
    h.frame();
    ASSERT_EQ(h.game.getClientGameState(), DISCONNECTED);
    h.frames(3);
    ASSERT_TRUE(h.clickItem("Disconnected", "Ok"));
    h.frame();
    ASSERT_EQ(h.game.getClientGameState(), MAIN_MENU);
    EXPECT_NE(h.text().find("Username: { pilot }"), std::string::npos) << h.text();
    // Only the user name comes back; the password field stays empty.
    EXPECT_EQ(std::string(ui::passwordBuffer), "");
}

TEST_F(DesktopTest, LogoutDialogCloseButtonClearsItsFlag) {
    ASSERT_TRUE(h.chooseMenuItem("Main", "logout.cmd"));
    h.frame();
    ImGuiWindow* dialog = UiHarness::findWindow("Logout?");
    // Closing the dialog by its title bar counts as "No": the flag is cleared and the player stays
    // in the lobby.
    ASSERT_TRUE(h.clickItem(dialog, dialog->GetID("#CLOSE")));
    h.frame();
    EXPECT_FALSE(ui::render_logout_confirm);
    EXPECT_FALSE(UiHarness::isOpen("Logout?"));
    EXPECT_EQ(h.game.getClientGameState(), IN_LOBBY);
}

TEST_F(DesktopTest, ExitNoKeepsRunningYesEndsTheLoop) {
    ASSERT_TRUE(h.chooseMenuItem("Main", "exit.cmd"));
    h.frame();
    ImGuiWindow* dialog = UiHarness::findWindow("Exit to Desktop?");
    ASSERT_TRUE(UiHarness::isOpen("Exit to Desktop?"));
    EXPECT_EQ(dialog->Pos.x, 380.0f);
    EXPECT_EQ(dialog->Pos.y, 270.0f);
    EXPECT_EQ(dialog->Size.x, 500.0f);
    EXPECT_EQ(dialog->Size.y, 180.0f);

    ASSERT_TRUE(h.clickItem("Exit to Desktop?", "No"));
    h.frame();
    EXPECT_FALSE(UiHarness::isOpen("Exit to Desktop?"));
    EXPECT_TRUE(GameTestAccess::isRunning(h.game));

    ASSERT_TRUE(h.chooseMenuItem("Main", "exit.cmd"));
    h.frame();
    ASSERT_TRUE(h.clickItem("Exit to Desktop?", "Yes"));
    // "Yes" both clears the running flag and stops the io object, and the two are checked without
    // drawing another frame.
    EXPECT_FALSE(GameTestAccess::isRunning(h.game));
    EXPECT_TRUE(GameTestAccess::io(h.game).stopped());
    EXPECT_FALSE(ui::render_quit_confirm);
}

TEST_F(DesktopTest, DialogsFollowTheWindowSize) {
    // The odd height brings rounding into the dialog's position.
    SDL_SetWindowSize(h.window, 1000, 801);
    h.frames(2);
    ASSERT_TRUE(h.chooseMenuItem("Main", "logout.cmd"));
    h.frame();
    ImGuiWindow* dialog = UiHarness::findWindow("Logout?");
    // The dialog stands at half the width less 260 and half the height less 90, with fractions
    // dropped. Here that is 500 - 260 = 240 and 400.5 - 90 = 310.5, so 310; at 1280 x 720 it is
    // 380 and 270.
    EXPECT_EQ(dialog->Pos.x, 240.0f);
    EXPECT_EQ(dialog->Pos.y, 310.0f);
}

// ---- character.db and systems.db

TEST_F(DesktopTest, CharacterSheetShowsTheRecordLiterally) {
    // A reference to the live record, so the open sheet must show the changes at the next frames
    // without being reopened.
    PlayerInfo& p = h.game.myPlayer;
    p.name = "Ace %s%n%d";
    p.proximity = "Near %x";
    p.system = "Sol%s";
    // The largest 32-bit unsigned value would print as -1 if it were treated as signed, and the
    // 2147483648 used for mining would turn negative too.
    p.combat_xp = 4294967295u;
    p.explore_xp = 12;
    p.trade_xp = 0;
    p.mining_xp = 2147483648u;
    p.research_xp = 777;  // not shown
    h.frames(2);
    EXPECT_TRUE(shows("Name:  Ace %s%n%d")) << h.text();
    EXPECT_TRUE(shows("Location:"));
    EXPECT_TRUE(shows("Near %x, Sol%s"));
    EXPECT_TRUE(shows("Combat: (4294967295)"));  // counters are unsigned
    EXPECT_TRUE(shows("Exploration: (12)"));
    EXPECT_TRUE(shows("Trade: (0)"));
    EXPECT_TRUE(shows("Mining: (2147483648)"));
    EXPECT_FALSE(shows("(777)"));
}

TEST_F(DesktopTest, SystemBrowserListsSelectsAndDescribes) {
    EXPECT_TRUE(shows("Select a system from the list.")) << h.text();

    auto& systems = h.game.systems;
    systems.push_back({"Sol %s%n", "Home %d", {}, {{"Earth", "blue %x", {}}, {"Mars", "", {}}}, 0, 0});
    h.frame();
    // The first system is described without a click as soon as the list has an entry.
    EXPECT_TRUE(shows("System:  Sol %s%n")) << h.text();
    EXPECT_TRUE(shows("Home %d"));
    EXPECT_TRUE(shows("Earth (blue %x)"));
    EXPECT_TRUE(shows("Mars ()"));

    // Rows with equal or empty names are told apart by their place in the list.
    systems.push_back({"Twin", "first twin", {}, {}, 1, 1});
    systems.push_back({"Twin", "second twin", {}, {}, 2, 2});
    systems.push_back({"", "nameless", {}, {}, 3, 3});
    h.frame();
    ImGuiWindow* list = nullptr;
    for (ImGuiWindow* w : UiHarness::findWindow("systems.db")->DC.ChildWindows) list = w;
    ASSERT_NE(list, nullptr);
    // Rebuilds a row's id the way the UI library does: the list's id is hashed with the row index,
    // then with the label. The index keeps the two "Twin" rows apart and gives the row with the
    // empty name an id of its own.
    auto rowId = [&](int i, const char* label) {
        const ImGuiID scope = ImHashData(&i, sizeof(i), list->ID);
        return ImHashStr(label, 0, scope);
    };
    // "Sol" is row 0 and the twins are rows 1 and 2, so this click must bring up the second twin's
    // description.
    ASSERT_TRUE(h.clickItem(list, rowId(2, "Twin")));
    EXPECT_EQ(ui::selected_system_idx, 2);
    h.frame();
    EXPECT_TRUE(shows("second twin"));
    EXPECT_TRUE(shows("No known connected sites."));
    ASSERT_TRUE(h.clickItem(list, rowId(3, "")));
    EXPECT_EQ(ui::selected_system_idx, 3);

    // The list shrinks below the selection.
    systems.resize(2);
    // The selection is still 3 while only rows 0 and 1 remain, so drawing has to fall back to the
    // hint instead of reading past the end of the list.
    h.frame();
    EXPECT_TRUE(shows("Select a system from the list."));
    ASSERT_TRUE(h.clickItem(list, rowId(0, "Sol %s%n")));
    h.frame();
    EXPECT_TRUE(shows("Home %d"));
}

}  // namespace
