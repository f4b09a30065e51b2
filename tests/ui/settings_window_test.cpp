// The desktop's "Settings" window, driven with injected events: opened from the "Main" menu, its
// volume slider and Mute reach the audio manager, its choices land in the settings file, and at UI
// scale 2.0 the login, disconnected and desktop windows still show their controls inside them. Also
// the command line's history switch, which the window turns on and off.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "Console/StateFiles.h"
#include "Settings/SettingsStore.h"
#include "UI/SettingsWindow.h"
#include "UiHarness.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

using namespace orbitra_test;
namespace ui = ROZUdeduz::UI;
namespace fs = std::filesystem;
using namespace ROZUdeduz::Core;
using ROZUdeduz::Settings::SettingsStore;

namespace {

using orbitra_test::readFile;

// True when `inner` lies wholly inside `outer`.
bool inside(const ImRect& outer, const ImRect& inner) { return outer.Contains(inner); }

// Runs each test in the lobby state with a configuration directory of its own. Clicks go through
// the harness to the window; results are checked in the live objects and, through saved(), in the
// file, which a separate SettingsStore reads afresh so that values held only in memory do not
// count.
class SettingsWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The flag is a global that outlives the harness, so it is cleared before the first frame
        // and again in TearDown; a window left open by one test would otherwise be open in the
        // next.
        ui::render_settings = false;
        ASSERT_TRUE(h.start());
        h.game.transitionToState(IN_LOBBY);
        h.frames(2);
    }
    void TearDown() override { ui::render_settings = false; }

    void openSettings() {
        // The menu item toggles the window, so this expects it to be closed; called while it is
        // open, it would close it and fail the check below.
        ASSERT_TRUE(h.chooseMenuItem("Main", "Settings"));
        h.frame();
        ASSERT_TRUE(UiHarness::isOpen("Settings"));
    }
    // Clicks the slider `label` of "Settings" at `fraction` of its width (0: left end, 1: right end).
    void clickSlider(const char* label, float fraction) {
        const auto r = h.itemRect("Settings", label);
        ASSERT_TRUE(r) << label;
        // The ends are clicked one pixel inside, because a rectangle's right edge no longer
        // belongs to it. For a slider from 100 to 300, fraction 0 clicks 101, 0.5 clicks 200 and 1
        // clicks 299. ImGui clamps near the ends, so those clicks give the exact minimum and
        // maximum.
        const float x = fraction <= 0.0f ? r->Min.x + 1.0f : fraction >= 1.0f ? r->Max.x - 1.0f : r->Min.x + r->GetWidth() * fraction;
        h.click(ImVec2(x, r->GetCenter().y));
        h.frame();
    }
    // Chooses a tab of "Settings" ("General", "Chat", "Speech").
    void chooseTab(const char* label) {
        ImGuiWindow* w = UiHarness::findWindow("Settings");
        ASSERT_NE(w, nullptr);
        // A tab's id is hashed from its label with the tab bar's id as the seed, not the window's,
        // so it is computed here instead of being looked up by label.
        ASSERT_TRUE(h.clickItem(w, ImHashStr(label, 0, UiHarness::idIn(w, "##SettingsTabs")))) << label;
        h.frame();
    }
    // The settings as the file holds them now.
    ROZUdeduz::Settings::Settings saved() { return SettingsStore(settingsFile()).load(); }
    fs::path settingsFile() const { return dir_.path() / "orbitra" / "settings.toml"; }

    // The order of these three members matters. The variable takes its value from the directory,
    // and the game inside the harness reads the variable when built. Destruction runs backwards,
    // so the harness goes while both are still in place.
    TempDir dir_;
    ScopedEnv configHome_{"XDG_CONFIG_HOME", dir_.path().string()};  // before the Game, which finds its file when built
    UiHarness h;
};

TEST_F(SettingsWindowTest, TheMainMenuOffersSettingsAfterItsOtherItems) {
    EXPECT_FALSE(UiHarness::isOpen("Settings"));
    // Opens the menu without choosing anything, so that the rectangles of its items can be read
    // while its popup is on the screen.
    ASSERT_TRUE(h.clickItem(UiHarness::findWindow("##MainMenuBar"), UiHarness::menuId("Main")));
    const auto logout = h.itemRect("###Menu_00", "logout.cmd");
    const auto exit = h.itemRect("###Menu_00", "exit.cmd");
    const auto settings = h.itemRect("###Menu_00", "Settings");
    ASSERT_TRUE(logout && exit && settings);
    EXPECT_LT(logout->Min.y, exit->Min.y);
    EXPECT_LT(exit->Min.y, settings->Min.y) << "the new item comes last, so nothing that was there moves";
    h.click(settings->GetCenter());
    h.frame();
    EXPECT_TRUE(UiHarness::isOpen("Settings"));
    EXPECT_TRUE(ui::render_settings);

    // Its close button and the menu item act on one flag.
    ImGuiWindow* window = UiHarness::findWindow("Settings");
    // ImGui derives the id of a title bar's close button from this name within the window.
    ASSERT_TRUE(h.clickItem(window, window->GetID("#CLOSE")));
    h.frame();
    EXPECT_FALSE(UiHarness::isOpen("Settings"));
    openSettings();
    // Choosing the item a second time closes the window, since it flips the same flag.
    ASSERT_TRUE(h.chooseMenuItem("Main", "Settings"));
    h.frame();
    EXPECT_FALSE(UiHarness::isOpen("Settings"));
}

TEST_F(SettingsWindowTest, TheVolumeSliderAndMuteDriveTheAudioManager) {
    AudioManager& audio = GameTestAccess::audio(h.game);
    ASSERT_TRUE(audio.isInitialized());
    // Full volume is the starting point; the slider's right end must lead back to this same 128.
    ASSERT_EQ(audio.masterVolume(), 128);
    openSettings();

    clickSlider("Master volume", 0.0f);
    EXPECT_EQ(h.game.settings().master_volume, 0);
    EXPECT_EQ(audio.masterVolume(), 0);
    EXPECT_EQ(audio.soundEffectVolume("keypress"), 0) << "every loaded effect follows the master volume";
    EXPECT_EQ(saved().master_volume, 0) << "letting the slider go saves";

    clickSlider("Master volume", 0.5f);
    // The middle should give about 64. The bounds accept 49 to 79, as the exact value depends on
    // the slider's width in pixels and on rounding.
    EXPECT_GT(audio.masterVolume(), 48);
    EXPECT_LT(audio.masterVolume(), 80);
    EXPECT_EQ(audio.soundEffectVolume("command_enter"), audio.masterVolume());
    clickSlider("Master volume", 1.0f);
    EXPECT_EQ(audio.masterVolume(), 128);
    EXPECT_EQ(saved().master_volume, 128);

    // Taken before muting, so that the play attempted while muted must leave the count unchanged
    // and the one after unmuting must add exactly one.
    const int played = audio.playCount("keypress");
    ASSERT_TRUE(h.clickItem("Settings", "Mute"));
    h.frame();
    EXPECT_TRUE(audio.isMuted());
    // Muting brings the effective volume to 0 and leaves the master volume alone, which is why
    // unmuting gives 128 again without the slider being touched.
    EXPECT_EQ(audio.effectiveVolume(), 0);
    EXPECT_EQ(audio.masterVolume(), 128) << "muting keeps the volume for later";
    EXPECT_TRUE(saved().mute);
    audio.playSoundEffect("keypress", 0, -1);
    EXPECT_EQ(audio.playCount("keypress"), played) << "nothing plays while muted";

    ASSERT_TRUE(h.clickItem("Settings", "Mute"));
    h.frame();
    EXPECT_FALSE(audio.isMuted());
    EXPECT_EQ(audio.effectiveVolume(), 128);
    EXPECT_FALSE(saved().mute);
    audio.playSoundEffect("keypress", 0, -1);
    EXPECT_EQ(audio.playCount("keypress"), played + 1);
}

TEST_F(SettingsWindowTest, MapNamesAndHistoryTakeEffectAtOnceAndAreSaved) {
    // These are globals that another test may have changed. All three start off, so the single
    // click must turn on each of them.
    ui::show_names_scene = ui::show_names_system = ui::show_names_map = false;
    openSettings();
    ASSERT_TRUE(h.clickItem("Settings", "Show names on the maps"));
    h.frame();
    EXPECT_TRUE(ui::show_names_scene && ui::show_names_system && ui::show_names_map);
    EXPECT_TRUE(saved().map_names);

    ui::CommandLine& commandLine = GameTestAccess::commandLine(h.game);
    ASSERT_TRUE(commandLine.historyEnabled());
    ASSERT_TRUE(h.clickItem("Settings", "Keep the command history"));
    h.frame();
    EXPECT_FALSE(commandLine.historyEnabled());
    EXPECT_FALSE(saved().history_enabled);

    ASSERT_TRUE(h.clickItem("Settings", "Show names on the maps"));
    h.frame();
    EXPECT_FALSE(ui::show_names_scene || ui::show_names_system || ui::show_names_map);
    // Reads the raw text to pin the key names. Loading through SettingsStore would not notice a
    // key renamed in both its reader and its writer, though existing files would lose their value.
    const std::string text = readFile(settingsFile());
    EXPECT_NE(text.find("map_names = false"), std::string::npos) << text;
    EXPECT_NE(text.find("history = false"), std::string::npos) << text;
}

TEST_F(SettingsWindowTest, AtScaleTwoEveryWindowKeepsItsControlsInside) {
    openSettings();
    // Measured before the scale changes, as the base for the comparison of heights below.
    const auto muteBefore = h.itemRect("Settings", "Mute");
    ASSERT_TRUE(muteBefore);
    clickSlider("UI scale", 1.0f);
    EXPECT_EQ(h.game.settings().ui_scale, 2.0);
    EXPECT_EQ(ui::uiScale(), 2.0f);
    EXPECT_EQ(saved().ui_scale, 2.0);
    // The text doubles (the frame's padding around it does not).
    const auto muteAfter = h.itemRect("Settings", "Mute");
    ASSERT_TRUE(muteAfter);
    // A checkbox is as high as its text plus the padding above and below. With text 13 high and
    // padding 3, the height goes from 19 to 32: less the 6 of padding, 13 becomes 26. One pixel of
    // tolerance covers rounding.
    const float padding = 2.0f * ImGui::GetStyle().FramePadding.y;
    EXPECT_NEAR(muteAfter->GetHeight() - padding, 2.0f * (muteBefore->GetHeight() - padding), 1.0f);

    const ImRect screen(0.0f, 0.0f, static_cast<float>(g_windowWidth), static_cast<float>(g_windowHeight));
    // The settings window grows with its text and stays on the screen.
    ImGuiWindow* settingsWindow = UiHarness::findWindow("Settings");
    EXPECT_TRUE(inside(screen, settingsWindow->Rect()));
    const auto checkbox = h.itemRect("Settings", "Keep the command history");
    ASSERT_TRUE(checkbox);
    // InnerClipRect is the part of the window where contents are visible, so a control inside it
    // is neither cut off nor scrolled away.
    EXPECT_TRUE(inside(settingsWindow->InnerClipRect, *checkbox));

    // cmd.exe's field is still inside its window.
    ImGuiWindow* cmd = UiHarness::findWindow("cmd.exe");
    const auto field = h.itemRect(cmd, UiHarness::idIn(cmd, "##Input"));
    ASSERT_TRUE(field);
    EXPECT_TRUE(inside(cmd->Rect(), *field));

    // The logout dialog, the disconnected window and the login window show their buttons inside them.
    ASSERT_TRUE(h.chooseMenuItem("Main", "logout.cmd"));
    h.frame();
    ImGuiWindow* logout = UiHarness::findWindow("Logout?");
    // From here the test follows the client's own path, from logout through the disconnected
    // window to login, so each window is drawn by a real change of state with scale 2 still in
    // force.
    const auto yes = h.itemRect("Logout?", "Yes");
    ASSERT_TRUE(yes);
    EXPECT_TRUE(inside(logout->InnerClipRect, *yes));
    h.click(yes->GetCenter());
    h.frame();
    ASSERT_EQ(h.game.getClientGameState(), DISCONNECTED);

    ImGuiWindow* disconnected = UiHarness::findWindow("Disconnected");
    // Twice the 500 by 180 that this window has at scale 1.
    EXPECT_EQ(disconnected->Size.x, 1000.0f);
    EXPECT_EQ(disconnected->Size.y, 360.0f);
    EXPECT_TRUE(inside(screen, disconnected->Rect()));
    const auto ok = h.itemRect("Disconnected", "Ok");
    ASSERT_TRUE(ok);
    EXPECT_TRUE(inside(disconnected->InnerClipRect, *ok));
    h.click(ok->GetCenter());
    h.frame();
    ASSERT_EQ(h.game.getClientGameState(), MAIN_MENU);

    ImGuiWindow* login = UiHarness::findWindow("Login");
    ASSERT_TRUE(UiHarness::isOpen("Login"));
    EXPECT_TRUE(inside(screen, login->Rect()));
    for (const char* label : {"##Username", "##Password", "Login"}) {
        const auto r = h.itemRect("Login", label);
        ASSERT_TRUE(r) << label;
        EXPECT_TRUE(inside(login->InnerClipRect, *r)) << label;
    }
    // A window that had scrolled could show the button and still hide the fields above it.
    EXPECT_EQ(login->Scroll.y, 0.0f) << "the Login button is in view without scrolling";
    // The button's label fits it: the button is at least as wide as its text at this size.
    const auto button = h.itemRect("Login", "Login");
    EXPECT_GE(button->GetWidth(), ImGui::CalcTextSize("Login").x);
}

TEST_F(SettingsWindowTest, HighContrastAndTheSpeechTabTakeEffectAtOnceAndAreSaved) {
    openSettings();
    // Kept so that switching high contrast off can be compared with the colour it replaced.
    const ImVec4 darkBackground = ImGui::GetStyle().Colors[ImGuiCol_WindowBg];
    ASSERT_TRUE(h.clickItem("Settings", "High contrast"));
    h.frame();
    const ImVec4 background = ImGui::GetStyle().Colors[ImGuiCol_WindowBg];
    // Colour channels are not negative, so a sum of 0 means that all three are 0.
    EXPECT_EQ(background.x + background.y + background.z, 0.0f) << "black windows";
    EXPECT_TRUE(saved().high_contrast);
    ASSERT_TRUE(h.clickItem("Settings", "High contrast"));
    h.frame();
    EXPECT_EQ(ImGui::GetStyle().Colors[ImGuiCol_WindowBg].z, darkBackground.z);
    EXPECT_FALSE(saved().high_contrast);

    // The speech settings, at scale 2: the window stays on the screen with every control inside.
    clickSlider("UI scale", 1.0f);
    // The scale slider was used first, while the tab the window opens on was still showing.
    chooseTab("Speech");
    ASSERT_TRUE(h.clickItem("Settings", "New rows interrupt"));
    h.frame();
    // This is the checkbox on the Speech tab, not the tab of the same name, whose id is seeded by
    // the tab bar as in chooseTab. The click turns it off, as speech.chat shows below.
    ASSERT_TRUE(h.clickItem("Settings", "Chat"));
    h.frame();
    clickSlider("Rate", 1.0f);
    // Loaded once, so the four checks look at the same reading of the file.
    const ROZUdeduz::Settings::SpeechSettings speech = saved().speech;
    EXPECT_TRUE(speech.interrupt);
    EXPECT_FALSE(speech.chat);
    EXPECT_EQ(speech.rate, ROZUdeduz::Settings::SPEECH_RATE_MAX);
    // Speaking was not switched on here; changing the other speech options must not enable it.
    EXPECT_FALSE(speech.enabled);
    const ImRect screen(0.0f, 0.0f, static_cast<float>(g_windowWidth), static_cast<float>(g_windowHeight));
    ImGuiWindow* settingsWindow = UiHarness::findWindow("Settings");
    EXPECT_TRUE(inside(screen, settingsWindow->Rect()));
    for (const char* label : {"Speak aloud", "Rate", "Changes of screen"}) {
        const auto r = h.itemRect("Settings", label);
        ASSERT_TRUE(r) << label;
        EXPECT_TRUE(inside(settingsWindow->InnerClipRect, *r)) << label;
    }
    chooseTab("General");
    EXPECT_TRUE(h.itemRect("Settings", "Mute").has_value());
}

TEST_F(SettingsWindowTest, AtScaleOneTheDialogsKeepTheirPlace) {
    // Sets a known scale first, whatever was in force before.
    ui::applyUiScale(1.0);
    ASSERT_TRUE(h.chooseMenuItem("Main", "logout.cmd"));
    h.frame();
    ImGuiWindow* dialog = UiHarness::findWindow("Logout?");
    // The same place and size as the login window at 1280 by 720: 640 - 260 = 380 and 360 - 90 =
    // 270.
    EXPECT_EQ(dialog->Pos.x, 380.0f);
    EXPECT_EQ(dialog->Pos.y, 270.0f);
    EXPECT_EQ(dialog->Size.x, 500.0f);
    EXPECT_EQ(dialog->Size.y, 180.0f);
    const auto yes = h.itemRect("Logout?", "Yes");
    ASSERT_TRUE(yes);
    EXPECT_EQ(yes->GetWidth(), 120.0f);
    // Out-of-range scales are clamped.
    ui::applyUiScale(7.0);
    EXPECT_EQ(ui::uiScale(), 2.0f);
    // The lower limit is 1.0, so this also leaves the normal scale in force when the test ends.
    ui::applyUiScale(0.1);
    EXPECT_EQ(ui::uiScale(), 1.0f);
}

// The history switch: off, no history file is read or written; on again, the login's file is used.
TEST(CommandHistorySwitch, OffKeepsTheFileOutOfItOnTakesItBack) {
    TempDir dir;
    // Set before the path is computed, because the state directory is found through this variable.
    ScopedEnv stateHome("XDG_STATE_HOME", dir.path().string());
    // Host, port and user select the file, so they must match the openHistory calls below.
    const fs::path file = ROZUdeduz::Console::HistoryStore::pathFor(ROZUdeduz::Console::stateDirectory(), "h", 1, "u");
    fs::create_directories(file.parent_path());
    // The stream is a temporary that closes at the end of the statement, so the line is on disk
    // before anything reads it.
    std::ofstream(file) << "older\n";

    ui::CommandLine off;
    // Switched off before openHistory, so that opening is already covered by the switch.
    off.setHistoryEnabled(false);
    off.openHistory("h", 1, "u");
    EXPECT_TRUE(off.history().lines().empty()) << "the file is not read";
    off.recordSubmitted("look");
    EXPECT_EQ(off.history().lines().size(), 1u) << "this run still recalls its lines";
    EXPECT_EQ(readFile(file), "older\n") << "nor written";

    off.setHistoryEnabled(true);
    // The login given to openHistory was remembered although its file was not read. Opening it now
    // replaces the lines in memory, so "look" is gone.
    EXPECT_EQ(off.history().lines(), std::deque<std::string>{"older"}) << "the login's file is opened again";
    off.recordSubmitted("scan");
    // The new line is appended and on disk as soon as recordSubmitted returns; "look", submitted
    // while the switch was off, is not written afterwards.
    EXPECT_EQ(readFile(file), "older\nscan\n");

    off.setHistoryEnabled(false);
    off.recordSubmitted("warp belt");
    EXPECT_EQ(readFile(file), "older\nscan\n") << "turned off at once";
}

}  // namespace
