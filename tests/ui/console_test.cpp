// "cmd.exe" as a player uses it: keys injected as SDL events into the headless client (history
// walk, reverse search, Tab), long pastes, names put in by other windows, and the "log.txt"
// transcript window with its filter and savelog.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "UI/CommandField.h"
#include "UiHarness.h"
#include "shared/NetworkMessageTypes.h"
#include "shared/NetworkMessages.h"
#include "shared/TextArchive.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

using namespace orbitra_test;
namespace ui = ROZUdeduz::UI;
namespace net = ROZUdeduz::Network;
using namespace ROZUdeduz::Core;

namespace {

constexpr const char* NOT_CONNECTED = "Error: Not connected to server. Cannot send command.";

class ConsoleTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(h.start());
        h.game.transitionToState(IN_LOBBY);
        h.frames(2);
        ASSERT_TRUE(h.clickItem(cmdWindow(), inputId()));
    }

    static ImGuiWindow* cmdWindow() { return UiHarness::findWindow("cmd.exe"); }
    static ImGuiID inputId() { return UiHarness::idIn(cmdWindow(), "##Input"); }
    ui::CommandLine& commandLine() { return GameTestAccess::commandLine(h.game); }
    std::string lastRow() { return commandLine().getCommandHistory().empty() ? "" : commandLine().getCommandHistory().back().output; }
    bool shows(const std::string& text) { return h.text().find(text) != std::string::npos; }

    void type(const std::string& text) { h.typeText(text); }
    void enter() { h.pressKey(SDLK_RETURN, SDL_SCANCODE_RETURN); }
    void submit(const std::string& line) {
        type(line);
        enter();
    }
    // Empties the field as a player would: select all, delete.
    void clearField() {
        if (GImGui->ActiveId != inputId()) {
            ASSERT_TRUE(h.clickItem(cmdWindow(), inputId()));
        }
        h.pressKey(SDLK_A, SDL_SCANCODE_A, SDL_KMOD_LCTRL);
        h.pressKey(SDLK_DELETE, SDL_SCANCODE_DELETE);
        ASSERT_EQ(ui::cmdinput, "");
    }
    void up() { h.pressKey(SDLK_UP, SDL_SCANCODE_UP); }
    void down() { h.pressKey(SDLK_DOWN, SDL_SCANCODE_DOWN); }
    void tab() { h.pressKey(SDLK_TAB, SDL_SCANCODE_TAB); }

    // World data arrives as the server sends it: an encoded payload through the inbound queue.
    template <class Record>
    void deliver(net::NetworkMsgType type, const Record& record) {
        GameTestAccess::enqueue(h.game, net::encodePayload(type, record));
        h.frame();
    }

    UiHarness h;
};

TEST_F(ConsoleTest, UpAndDownWalkTheSubmittedLinesAndRestoreTheDraft) {
    for (const char* line : {"scan", "look", "scan far", "scan far", "mine"}) submit(line);
    EXPECT_EQ(lastRow(), NOT_CONNECTED);

    // Empty field: every line, newest first; the repeated "scan far" was kept once.
    const struct {
        bool older;
        const char* field;
    } walk[] = {{true, "mine"},  {true, "scan far"},  {true, "look"},  {true, "scan"}, {true, "scan"},
                {false, "look"}, {false, "scan far"}, {false, "mine"}, {false, ""}};
    for (const auto& step : walk) {
        step.older ? up() : down();
        EXPECT_EQ(ui::cmdinput, step.field);
    }

    // Typed text picks only the lines beginning with it; Down past the newest gives it back.
    type("sc");
    up();
    EXPECT_EQ(ui::cmdinput, "scan far");
    up();
    EXPECT_EQ(ui::cmdinput, "scan");
    type("ner");  // editing a recalled line leaves the stored one alone
    EXPECT_EQ(ui::cmdinput, "scanner");
    EXPECT_EQ(commandLine().history().lines().front(), "scan");
    up();  // a new walk, for lines beginning with "scanner": none
    EXPECT_EQ(ui::cmdinput, "scanner");
    down();
    EXPECT_EQ(ui::cmdinput, "scanner");
}

TEST_F(ConsoleTest, LinesBeginningWithASpaceAndEmptyLinesAreNotKept) {
    submit("scan");
    submit(" secret plan");
    enter();
    EXPECT_EQ(commandLine().history().lines(), std::deque<std::string>{"scan"});
    up();
    EXPECT_EQ(ui::cmdinput, "scan");
}

TEST_F(ConsoleTest, CtrlRSearchesOlderLinesAndEnterSendsTheOneFound) {
    for (const char* line : {"jump Alpha", "look", "jump Beta", "say hi"}) submit(line);

    h.pressCtrl(SDLK_R, SDL_SCANCODE_R);
    h.frame();
    EXPECT_TRUE(shows("(reverse-i-search)")) << h.text();
    type("JUMP");  // case-insensitive, anywhere in the line
    EXPECT_EQ(commandLine().history().searchMatch(), std::optional<std::string>("jump Beta"));
    h.pressCtrl(SDLK_R, SDL_SCANCODE_R);
    EXPECT_EQ(commandLine().history().searchMatch(), std::optional<std::string>("jump Alpha"));
    h.frame();
    EXPECT_TRUE(shows("jump Alpha")) << h.text();

    enter();
    EXPECT_FALSE(commandLine().history().searching());
    EXPECT_EQ(commandLine().history().lines().back(), "jump Alpha");
    EXPECT_EQ(ui::cmdinput, "");
    EXPECT_EQ(lastRow(), NOT_CONNECTED);  // it went to the request layer
    EXPECT_EQ(GImGui->ActiveId, inputId());
}

TEST_F(ConsoleTest, EscapeOrAnArrowKeepsTheLineFoundAndCtrlGRestoresTheDraft) {
    for (const char* line : {"warp belt", "mine", "warp station"}) submit(line);
    const struct {
        SDL_Keycode key;
        SDL_Scancode scancode;
        SDL_Keymod mod;
        const char* field;
    } leaves[] = {
        {SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, SDL_KMOD_NONE, "warp station"},
        {SDLK_LEFT, SDL_SCANCODE_LEFT, SDL_KMOD_NONE, "warp station"},
        {SDLK_UP, SDL_SCANCODE_UP, SDL_KMOD_NONE, "warp station"},
        {SDLK_G, SDL_SCANCODE_G, SDL_KMOD_LCTRL, "draft"},
    };
    for (const auto& c : leaves) {
        SCOPED_TRACE(SDL_GetKeyName(c.key));
        clearField();
        type("draft");
        h.pressCtrl(SDLK_R, SDL_SCANCODE_R);
        type("warp");
        h.pressKey(c.key, c.scancode, c.mod);
        h.frame();
        EXPECT_FALSE(commandLine().history().searching());
        EXPECT_EQ(ui::cmdinput, c.field);
        EXPECT_EQ(GImGui->ActiveId, inputId()) << "the field keeps the keyboard";
    }
}

TEST_F(ConsoleTest, TabCompletesNamesTheServerSent) {
    net::MapDataPayload map;
    for (const char* name : {"Alpha Centauri", "Alnitak", "Sol"}) {
        ROZUdeduz::Core::SystemInformation system;
        system.systemName = name;
        map.systems.push_back(system);
    }
    map.systems[2].sites.push_back({"Asteroid Belt", "rocks", {}});
    map.systems[2].connections = {"Alpha Centauri", "Alnitak"};
    map.systems[0].sites.push_back({"Centauri Dock", "", {}});
    deliver(net::NetworkMsgType::S2C_MAP_DATA, map);
    // The player is in Sol: "jump " offers the systems its lanes lead to, "warp " its sites.
    net::SystemDataPayload sol{};
    sol.sites.push_back({"Asteroid Belt", 10, 10});
    deliver(net::NetworkMsgType::S2C_SYSTEM_DATA, sol);
    net::PlayerNetInfo me;
    me.name = "me";
    me.system = "Sol";
    deliver(net::NetworkMsgType::S2C_PLAYER_INFO, me);

    const struct {
        const char* typed;
        int tabs;
        const char* field;
        const char* row;  // the row a second Tab adds, if any
    } cases[] = {
        {"jump alp", 1, "jump Alpha Centauri ", nullptr},      // unique: whole name and a space
        {"jump Alpha C", 1, "jump Alpha Centauri ", nullptr},  // a name with a space, completed whole
        {"warp ast", 1, "warp Asteroid Belt ", nullptr},       // a site of a system
        {"jump al", 1, "jump Al", nullptr},                    // several: their common prefix
        {"jump al", 2, "jump Al", "Tab: Alnitak, Alpha Centauri"},
        {"jump xyz", 2, "jump xyz", nullptr},    // nothing matches: nothing changes
        {"jump so", 2, "jump so", nullptr},      // not the system the player is in
        {"warp cen", 2, "warp cen", nullptr},    // not a site of another system
        {"warp bel", 1, "warp Belt ", nullptr},  // a site's short name
        {"SAV", 1, "savelog ", nullptr},         // the first word: the local commands
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        clearField();
        const std::size_t rowsBefore = commandLine().transcript().rows().size();
        type(c.typed);
        for (int i = 0; i < c.tabs; ++i) tab();
        EXPECT_EQ(ui::cmdinput, c.field);
        if (c.row) {
            EXPECT_EQ(lastRow(), c.row);
        } else {
            EXPECT_EQ(commandLine().transcript().rows().size(), rowsBefore);
        }
        EXPECT_EQ(GImGui->ActiveId, inputId()) << "Tab stays in the field";
    }
}

TEST_F(ConsoleTest, ALongPasteIsCutToTheFieldsLengthWithARow) {
    type(std::string(1500, 'a'));
    EXPECT_EQ(ui::cmdinput.size(), 1000u);
    EXPECT_EQ(lastRow(), "Client: Line cut to 1000 bytes, the longest a command can be.");
    const std::size_t rows = commandLine().transcript().rows().size();
    type("b");  // one character past the end is simply not taken
    EXPECT_EQ(ui::cmdinput, std::string(1000, 'a'));
    EXPECT_EQ(commandLine().transcript().rows().size(), rows);

    // A character is never cut in half.
    clearField();
    std::string euros;
    for (int i = 0; i < 400; ++i) euros += "\xE2\x82\xAC";  // 1,200 bytes of three-byte characters
    type(euros);
    EXPECT_EQ(ui::cmdinput.size(), 999u);
    EXPECT_EQ(ui::cmdinput, euros.substr(0, 999));
}

TEST_F(ConsoleTest, ANameFromAnotherWindowGoesInAtTheCursor) {
    const struct {
        const char* typed;
        int left;  // cursor moves left after typing
        const char* name;
        const char* field;
    } cases[] = {
        {"jump ", 0, "Alpha Centauri", "jump Alpha Centauri"},
        {"jump", 0, "Sol", "jump Sol"},  // a space before it when the cursor follows a word
        {"ab", 1, "X", "a Xb"},
        {"", 0, "Sol", "Sol"},
        {"%s%n", 0, "%d", "%s%n %d"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        clearField();
        if (*c.typed) type(c.typed);
        for (int i = 0; i < c.left; ++i) h.pressKey(SDLK_LEFT, SDL_SCANCODE_LEFT);
        // Another window takes the mouse, as a map does on a double-click.
        h.click(ImVec2(1000, 200));
        ui::requestCommandInsert(c.name);
        h.frames(2);
        EXPECT_EQ(ui::cmdinput, c.field);
        EXPECT_EQ(GImGui->ActiveId, inputId());
        type("!");  // the cursor stands right after the name
        EXPECT_EQ(ui::cmdinput.find(std::string(c.name) + "!") != std::string::npos, true) << ui::cmdinput;
    }
    EXPECT_TRUE(commandLine().getCommandHistory().empty()) << "nothing is sent";
}

TEST_F(ConsoleTest, ANameOpensAClosedCommandWindowAndRespectsTheLength) {
    ui::render_command_line = false;
    h.frame();
    ui::requestCommandInsert("Sol");
    h.frames(3);
    EXPECT_TRUE(UiHarness::isOpen("cmd.exe"));
    EXPECT_EQ(ui::cmdinput, "Sol");

    h.pressKey(SDLK_A, SDL_SCANCODE_A, SDL_KMOD_LCTRL);
    type(std::string(998, 'x'));
    ui::requestCommandInsert("Sol");
    h.frames(2);
    EXPECT_EQ(ui::cmdinput, std::string(998, 'x'));
    EXPECT_EQ(lastRow(), "Client: No room for that name in the command line.");
}

// ---- log.txt

TEST_F(ConsoleTest, LogTxtKeepsEveryRowAndFiltersThem) {
    EXPECT_FALSE(UiHarness::isOpen("log.txt")) << "closed at first";
    ASSERT_TRUE(h.chooseMenuItem("Applications", "log.txt"));
    h.frame();
    ASSERT_TRUE(UiHarness::isOpen("log.txt"));
    ui::render_command_line = false;  // only log.txt shows rows now

    for (int i = 0; i < 12; ++i) commandLine().addLogEntry("row" + std::to_string(i), i == 3 ? "Needle %s%n" : "hay");
    h.frames(2);
    EXPECT_TRUE(shows("row0: hay"));
    EXPECT_TRUE(shows("row3: Needle %s%n"));

    ASSERT_TRUE(h.clickItem("log.txt", "##Filter"));
    type("nEEDLE");
    h.frame();
    EXPECT_TRUE(shows("row3: Needle %s%n")) << h.text();
    EXPECT_FALSE(shows("row0: hay")) << h.text();

    // clearlog empties cmd.exe only.
    commandLine().interpretCommand("clearlog", {}, "clearlog", &h.game);
    EXPECT_TRUE(commandLine().getCommandHistory().empty());
    EXPECT_EQ(commandLine().transcript().rows().size(), 12u);
}

// Server texts holding control characters reach the screen visibly, escaped as in the log lines
// (the UI library would otherwise draw a missing glyph, skip the byte, or break the row there):
// in cmd.exe, in log.txt and on the disconnected screen. The rows keep the server's bytes.
TEST_F(ConsoleTest, ServerTextWithControlCharactersIsShownVisiblyAndKeptAsSent) {
    ASSERT_TRUE(h.chooseMenuItem("Applications", "log.txt"));
    ASSERT_TRUE(h.clickItem("log.txt", "##Filter"));  // the filter is kept for the whole run: set it
    h.pressKey(SDLK_A, SDL_SCANCODE_A, SDL_KMOD_LCTRL);
    h.pressKey(SDLK_DELETE, SDL_SCANCODE_DELETE);
    type("owned");
    net::ServerChatBroadcastMsg chat;
    chat.sender_name = "Ev\ae";
    chat.text = "\x1b]0;owned\x07 hi\r\xc2\x85";
    deliver(net::NetworkMsgType::S2C_CHAT_BROADCAST, chat);
    h.frame();
    const std::string shown = "Ev\\x07e: \\x1b]0;owned\\x07 hi\\r\\u0085";
    ASSERT_TRUE(UiHarness::isOpen("log.txt"));
    std::size_t count = 0;
    for (std::size_t at = h.text().find(shown); at != std::string::npos; at = h.text().find(shown, at + 1)) ++count;
    ASSERT_TRUE(UiHarness::isOpen("###chat.log")) << "the first chat line opens chat.log";
    EXPECT_EQ(count, 3u) << "once each in cmd.exe, log.txt and chat.log:\n" << h.text();
    EXPECT_EQ(h.text().find('\x1b'), std::string::npos);
    EXPECT_EQ(h.text().find('\a'), std::string::npos);
    const std::string raw = "Ev\ae: \x1b]0;owned\x07 hi\r\xc2\x85";
    EXPECT_EQ(lastRow(), raw);
    EXPECT_EQ(commandLine().transcript().rows().back().text, raw);

    net::ClientKickedMsg kick;
    kick.message = "Bye\x1b[2J";
    deliver(net::NetworkMsgType::S2C_CLIENT_KICKED, kick);
    // Kicked before any welcome: a refused login, whose reason the login screen shows.
    h.frames(2);
    ASSERT_EQ(h.game.getClientGameState(), MAIN_MENU);
    ASSERT_TRUE(UiHarness::isOpen("Login"));
    EXPECT_TRUE(shows("Bye\\x1b[2J")) << h.text();
    EXPECT_EQ(h.game.getDisconnectMessage(), "Bye\x1b[2J");
}

TEST_F(ConsoleTest, SavelogWritesTheTranscriptAndSaysWhere) {
    TempDir state;
    ScopedEnv xdg("XDG_STATE_HOME", state.path().string());
    commandLine().addLogEntry("Pilot", "100% %s%n", ROZUdeduz::Console::RowKind::Chat);
    submit("savelog");
    const std::string row = lastRow();
    const std::string prefix = "savelog: Transcript saved to ";
    ASSERT_EQ(row.rfind(prefix, 0), 0u) << row;
    const std::filesystem::path file = row.substr(prefix.size(), row.find(" (") - prefix.size());
    EXPECT_EQ(file.parent_path(), state.path() / "orbitra" / "logs");
    std::ifstream in(file);
    std::stringstream content;
    content << in.rdbuf();
    // The row after its time (HH:MM:SS and a space), its bytes as received.
    const std::string saved = content.str();
    ASSERT_EQ(saved.size(), 9 + std::string("Pilot: 100% %s%n\n").size()) << saved;
    for (std::size_t i : {0, 1, 3, 4, 6, 7}) EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(saved[i]))) << saved;
    EXPECT_EQ(saved.substr(8), " Pilot: 100% %s%n\n");

    // A path that cannot be written: a row with the reason; the transcript stays.
    const std::string blocker = state.write("plain-file", "x");
    submit("savelog " + blocker + "/log.txt");
    EXPECT_EQ(lastRow().rfind("savelog: Cannot save the transcript: ", 0), 0u) << lastRow();
    EXPECT_EQ(commandLine().transcript().rows().size(), 3u);
}

// A file the player names is never replaced unless asked (savelog!) and no folder is made for it.
TEST_F(ConsoleTest, SavelogReplacesAFileOnlyWhenToldAndMakesNoFolders) {
    TempDir dir;
    const std::string existing = dir.write("kept.log", "precious\n");
    const struct {
        std::string line;
        const char* rowStart;
    } cases[] = {
        {"savelog " + existing, "savelog: Cannot save the transcript: "},
        {"savelog " + (dir.path() / "new" / "x.log").string(), "savelog: Cannot save the transcript: no folder "},
        {"savelog! " + existing, "savelog: Transcript saved to "},
        {"savelog " + (dir.path() / "fresh.log").string(), "savelog: Transcript saved to "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        submit(c.line);
        EXPECT_EQ(lastRow().rfind(c.rowStart, 0), 0u) << lastRow();
    }
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "new"));
    std::ifstream in(existing);
    std::stringstream content;
    content << in.rdbuf();
    EXPECT_NE(content.str(), "precious\n") << "savelog! replaced it";
}

TEST_F(ConsoleTest, HistoryIsKeptPerServerAndUser) {
    TempDir state;
    ScopedEnv xdg("XDG_STATE_HOME", state.path().string());
    commandLine().openHistory("127.0.0.1", 12345, "pilot");
    submit("scan");
    submit("look");
    {
        ui::CommandLine again;
        again.openHistory("127.0.0.1", 12345, "pilot");
        EXPECT_EQ(again.history().lines(), (std::deque<std::string>{"scan", "look"}));
        ui::CommandLine other;
        other.openHistory("127.0.0.1", 12345, "someone else");
        EXPECT_TRUE(other.history().lines().empty());
    }
}

}  // namespace
