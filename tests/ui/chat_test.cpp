// Talk on the desktop, driven as a player meets it: chat lines arrive as server payloads; "chat.log"
// opens by itself and counts unread rows; mentions are highlighted and ask for attention only while
// the window has no focus (focus events injected); characters the bundled font lacks are drawn
// with a system font's glyphs (compared as pixels); "savelog" writes times and marks mentions;
// "log.txt" wraps long rows.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "UI/SettingsWindow.h"
#include "UiHarness.h"
#include "shared/NetworkMessageTypes.h"
#include "shared/NetworkMessages.h"
#include "shared/TextArchive.h"
#include "support/TempDir.h"

using namespace orbitra_test;
namespace ui = ROZUdeduz::UI;
namespace net = ROZUdeduz::Network;
using namespace ROZUdeduz::Core;

namespace {

// Twelve characters, the comma included. The font tests set it against replacementMarks(12), so
// both rows hold one glyph position per character and can differ only in what is drawn there.
const std::string JAPANESE = "こんにちは、世界の皆さん";
// Each mark is three bytes in UTF-8, so n counts characters and the result has 3 * n bytes: 12
// marks make 36. Zero gives an empty string.
std::string replacementMarks(std::size_t n) {
    std::string marks;
    for (std::size_t i = 0; i < n; ++i) marks += "\xEF\xBF\xBD";  // U+FFFD
    return marks;
}

class ChatTest : public ::testing::Test {
protected:
    // The two identities matter to every test: sender id 7 makes a chat line the player's own, and
    // the login name "Pilot" is the word that mentions match. The focus event puts the window in a
    // known state before the first chat line. If the harness does not start, the fatal assertion
    // keeps the test body from running.
    void SetUp() override {
        ASSERT_TRUE(h.start());
        h.game.transitionToState(IN_LOBBY);
        h.game.chat().beginLogin("Pilot");
        GameTestAccess::myPlayerId(h.game) = 7;
        focus(true);
        h.frames(2);
    }

    // Runs a frame after pushing the event, so the game has handled the focus change by the time a
    // test sends its next chat line.
    void focus(bool gained) {
        SDL_Event e{};
        e.type = gained ? SDL_EVENT_WINDOW_FOCUS_GAINED : SDL_EVENT_WINDOW_FOCUS_LOST;
        e.window.windowID = h.windowId;
        h.push(e);
        h.frame();
    }
    // Queues the line as an encoded broadcast, the way it comes from the server. Nothing is
    // visible until frames run, so the rows, counts and drawn text may be checked only after this
    // returns.
    void chat(int senderId, const std::string& sender, const std::string& text, int frames = 2) {
        GameTestAccess::enqueue(
            h.game, net::encodePayload(net::NetworkMsgType::S2C_CHAT_BROADCAST, net::ServerChatBroadcastMsg{senderId, sender, text}));
        h.frames(frames);
    }
    ui::CommandLine& commandLine() { return GameTestAccess::commandLine(h.game); }
    const ROZUdeduz::Chat::ChatLog& chatLog() { return h.game.chat().log(); }
    // A running total that the tests never reset, so each check compares it with the count reached
    // so far.
    uint64_t attentionRequests() { return h.game.chat().attention().requests(); }
    // ImGui takes a window's identity from the part after "###", so the lookup still works when
    // the visible title gains an unread count, as in "chat.log (3)".
    static ImGuiWindow* chatWindow() { return UiHarness::findWindow("###chat.log"); }
    // Searches the text of all windows together. A row that cmd.exe and chat.log both show needs
    // something more, such as its time, to tell which window drew it.
    bool shows(const std::string& text) { return h.text().find(text) != std::string::npos; }

    // The pixels of "cmd.exe" showing `text` as its only row.
    Pixels cmdPixels(const std::string& text) {
        // Clearing first removes the row of the previous call, and the sender is always "Taro", so
        // two images can be compared for the message text alone.
        commandLine().interpretCommand("clearlog", {}, "clearlog", &h.game);
        commandLine().addLogEntry("Taro", text);
        h.frames(4);  // a frame that meets a missing character merges a face; the next ones use it
        ImGuiWindow* cmd = UiHarness::findWindow("cmd.exe");
        // With no window the result is empty pixels, not a failure here; the glyph test asserts
        // that its reference image has content before it compares.
        return cmd ? h.readPixels(cmd->Rect()) : Pixels{};
    }

    UiHarness h;
};

TEST_F(ChatTest, ChatLogOpensAtTheFirstChatLineAndCountsWhatWasNotRead) {
    EXPECT_FALSE(UiHarness::isOpen("###chat.log"));
    chat(3, "Alice", "hello everyone");
    ASSERT_TRUE(UiHarness::isOpen("###chat.log")) << "opens by itself at the first chat line";
    EXPECT_TRUE(shows("Alice: hello everyone")) << h.text();
    EXPECT_EQ(commandLine().getCommandHistory().back().output, "Alice: hello everyone") << "chat still shows in cmd.exe";
    // Sender 7 is the player, so this row is stored as own and adds nothing to the unread count,
    // which is still 1 below.
    chat(7, "Pilot", "my own line");
    ASSERT_EQ(chatLog().rows().size(), 2u);
    EXPECT_TRUE(chatLog().rows()[1].own);
    EXPECT_TRUE(shows("Pilot: my own line"));
    EXPECT_EQ(commandLine().getCommandHistory().size(), 2u) << "command answers are not chat";
    // Each row shows its time (on by default in chat.log).
    const std::string time = ROZUdeduz::Console::clockTime(chatLog().rows()[0].time);
    EXPECT_TRUE(shows(time + " Alice: hello everyone")) << h.text();

    // It opened without taking the focus: rows of others count as unread in its title.
    EXPECT_TRUE(shows("chat.log (1)")) << h.text();
    // Moves the focus to the command field, so the next two lines arrive while chat.log is not
    // being read: 1 + 2 gives the 3 in the title.
    ASSERT_TRUE(h.clickItem("cmd.exe", "##Input"));
    chat(3, "Alice", "one");
    chat(3, "Alice", "two");
    EXPECT_TRUE(shows("chat.log (3)")) << h.text();
    // Reading it clears the count.
    ASSERT_TRUE(h.clickItem(chatWindow(), UiHarness::idIn(chatWindow(), "##Filter")));
    h.frames(2);
    EXPECT_EQ(GImGui->ActiveId, UiHarness::idIn(chatWindow(), "##Filter")) << "the filter field has the keyboard";
    EXPECT_EQ(chatLog().unread(), 0u);
    EXPECT_FALSE(shows("chat.log (")) << h.text();

    // The filter keeps matching rows (sender or text); cmd.exe shows them all without times.
    h.typeText("two");
    h.frames(1);
    // Builds a row as chat.log draws it, time first. cmd.exe still shows "Alice: one" without a
    // time, so only this form can prove that the filter hid row 2 and kept row 3.
    const auto chatRow = [&](std::size_t i) {
        return ROZUdeduz::Console::clockTime(chatLog().rows()[i].time) + " " + chatLog().rows()[i].sender + ": " + chatLog().rows()[i].text;
    };
    EXPECT_TRUE(shows(chatRow(3))) << h.text();
    EXPECT_FALSE(shows(chatRow(2))) << h.text();

    // Closed by the player: it stays closed at the next login's first chat line.
    ui::render_chat = false;
    // The menu item toggles the window, so the flag is set to closed first to give the two choices
    // a known order. Closing it this way also turns chat_open_on_chat off, and that setting keeps
    // the window shut after the new login.
    ASSERT_TRUE(h.chooseMenuItem("Applications", "###chat.log"));  // opens it ...
    ASSERT_TRUE(UiHarness::isOpen("###chat.log"));
    ASSERT_TRUE(h.chooseMenuItem("Applications", "###chat.log"));  // ... and closes it
    EXPECT_FALSE(UiHarness::isOpen("###chat.log"));
    EXPECT_FALSE(h.game.settings().chat_open_on_chat);
    h.game.chat().beginLogin("Pilot");
    chat(3, "Alice", "are you there?");
    EXPECT_FALSE(UiHarness::isOpen("###chat.log"));
}

TEST_F(ChatTest, MentionsAreMarkedAndAskForAttentionOnlyWhileTheWindowHasNoFocus) {
    // One mention is flagged in three separate stores: the cmd.exe rows, the transcript and the
    // chat log.
    chat(3, "Alice", "hi Pilot");
    EXPECT_EQ(attentionRequests(), 0u) << "never while the window has the focus";
    EXPECT_TRUE(commandLine().getCommandHistory().back().mention);
    EXPECT_TRUE(commandLine().transcript().rows().back().mention);
    EXPECT_TRUE(chatLog().rows().back().mention);

    // From here the total goes 0 to 1 at the first mention and stays there for the second. Only
    // regaining the focus and losing it again lets another mention raise it to 2.
    focus(false);
    chat(3, "Alice", "PILOT, are you there?");
    EXPECT_EQ(attentionRequests(), 1u);
    chat(3, "Bob", "pilot!!");
    EXPECT_EQ(attentionRequests(), 1u) << "once per burst";
    chat(3, "Bob", "autopilot engaged");
    EXPECT_FALSE(chatLog().rows().back().mention) << "a whole word only";
    chat(7, "Pilot", "yes, Pilot here");
    EXPECT_FALSE(chatLog().rows().back().mention) << "the player's own line";

    focus(true);
    chat(3, "Alice", "pilot?");
    EXPECT_EQ(attentionRequests(), 1u);
    focus(false);
    chat(3, "Alice", "pilot?!");
    EXPECT_EQ(attentionRequests(), 2u) << "a new burst after the player looked";

    // The player's own words, from the settings.
    h.game.settings().mention_words = {"medic"};
    h.game.applySettings();
    // Matching ignores case for the player's own words too: the setting holds "medic" and the line
    // says "MEDIC".
    chat(3, "Bob", "need a MEDIC");
    EXPECT_TRUE(chatLog().rows().back().mention);
    // Server rows are mentions only when the setting says so.
    const net::CommandAckMsg ack{"scan", true, "Pilot found a wreck"};
    GameTestAccess::enqueue(h.game, net::encodePayload(net::NetworkMsgType::S2C_COMMAND_ACK, ack));
    h.frames(1);
    EXPECT_FALSE(commandLine().transcript().rows().back().mention);
    h.game.settings().mention_server_rows = true;
    h.game.applySettings();
    GameTestAccess::enqueue(h.game, net::encodePayload(net::NetworkMsgType::S2C_COMMAND_ACK, ack));
    h.frames(1);
    EXPECT_TRUE(commandLine().transcript().rows().back().mention);
}

TEST_F(ChatTest, MissingGlyphsAreDrawnFromASystemFont) {
    // Taken before any Japanese text is drawn, so the later comparison shows whether merging a
    // system face altered glyphs the bundled font already had.
    const Pixels latinBefore = cmdPixels("Hello, pilot! 0123 ÀÉÎÕÜ ΑΒΓ АБВ");
    const Pixels marks = cmdPixels(replacementMarks(12));
    const Pixels japanese = cmdPixels(JAPANESE);
    ASSERT_FALSE(marks.rgba.empty());
    EXPECT_NE(japanese, marks) << "the Japanese row is drawn with real glyphs, not replacement marks";
    EXPECT_GE(GameTestAccess::fallbackFonts(h.game).stats().faces, 1u) << "is fonts-noto-cjk installed?";
    EXPECT_EQ(cmdPixels("Hello, pilot! 0123 ÀÉÎÕÜ ΑΒΓ АБВ"), latinBefore) << "a Latin row is unchanged to the pixel";
    EXPECT_EQ(cmdPixels(replacementMarks(12)), marks) << "the replacement mark stays the bundled font's";
}

TEST_F(ChatTest, WithoutAFallbackFontTheReplacementMarkStays) {
    // Switched off before the first Japanese row, so no face has been merged yet; each of the
    // twelve characters then falls back to the same mark.
    GameTestAccess::fallbackFonts(h.game).setEnabled(false);
    EXPECT_EQ(cmdPixels(JAPANESE), cmdPixels(replacementMarks(12)));
    EXPECT_EQ(GameTestAccess::fallbackFonts(h.game).stats().faces, 0u);
}

TEST_F(ChatTest, SavelogWritesTimesAndMarksMentions) {
    TempDir dir;
    chat(3, "太郎", JAPANESE);
    chat(4, "Alice", "Pilot, dock at the station");
    chat(5, "Bob", replacementMarks(10));
    const std::string file = (dir.path() / "talk.log").string();
    commandLine().interpretCommand("savelog", {file}, "savelog " + file, &h.game);
    std::ifstream in(file);
    // If the file was not written, the message prints the last cmd.exe row, where savelog reports
    // its outcome.
    ASSERT_TRUE(in) << commandLine().getCommandHistory().back().output;
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 3u);
    for (const std::string& line : lines) {
        SCOPED_TRACE(line);
        // Guards the fixed positions read below: "HH:MM:SS " takes bytes 0 to 8, so the row itself
        // starts at byte 9, where the later substr calls cut.
        ASSERT_GT(line.size(), 9u);
        for (std::size_t i : {0, 1, 3, 4, 6, 7}) EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(line[i])));
        EXPECT_EQ(line[2], ':');
        EXPECT_EQ(line[5], ':');
        EXPECT_EQ(line[8], ' ');
    }
    EXPECT_EQ(lines[0].substr(9), "太郎: " + JAPANESE);
    EXPECT_EQ(lines[1].substr(9), "[mention] Alice: Pilot, dock at the station");
    EXPECT_EQ(lines[2].substr(9), "Bob: " + replacementMarks(10));
}

TEST_F(ChatTest, LogTxtWrapsLongRowsToItsWidth) {
    ui::render_transcript = true;
    std::string longRow;
    // Makes 1,090 characters (10 words of 6, 90 of 7 and 50 of 8, spaces included), with a space
    // after each word where the row can break.
    for (int i = 0; i < 150; ++i) longRow += "word" + std::to_string(i) + ' ';
    commandLine().addLogEntry("Server", longRow);
    commandLine().addLogEntry("Server", "short row");
    h.frames(3);
    ImGuiWindow* log = UiHarness::findWindow("log.txt");
    ASSERT_NE(log, nullptr);
    ImGuiWindow* rows = nullptr;
    // The rows are drawn in a child window whose full name ImGui composes from its parent's name
    // and an id, so it is found by a part of the name.
    for (ImGuiWindow* child : log->DC.ChildWindows) {
        if (std::string(child->Name).find("transcript") != std::string::npos) rows = child;
    }
    ASSERT_NE(rows, nullptr);
    EXPECT_FALSE(rows->ScrollbarX) << "no sideways scrolling";
    EXPECT_LE(rows->ContentSize.x, rows->InnerRect.GetWidth());
    const float lineHeight = ImGui::GetTextLineHeight();
    EXPECT_GT(rows->ContentSize.y, 4.0f * lineHeight) << "the long row takes several lines";
    EXPECT_TRUE(shows("short row"));

    // Times on: each row's first line begins with its time.
    h.game.settings().transcript_times = true;
    h.frames(2);
    const std::string time = ROZUdeduz::Console::clockTime(commandLine().transcript().rows().back().time);
    EXPECT_TRUE(shows(time + " Server: short row")) << h.text();
}

}  // namespace

namespace {

// Items are trimmed at the ends but keep inner spaces, as in "red team". Empty items, exact
// repeats, an item with a control character and one of 65 characters are dropped without affecting
// their neighbours.
TEST(MentionWordsField, SplitsAtCommasAndLeavesOutWhatCannotBeAWord) {
    struct Case {
        std::string field;
        std::vector<std::string> words;
    };
    // In the last case the literal is split after \x07 because a hex escape takes in every hex
    // digit that follows, and the "be" of "bell" would become part of it.
    const std::vector<Case> cases = {
        {"", {}},
        {"medic", {"medic"}},
        {" medic ,  red team,,", {"medic", "red team"}},
        {"medic, medic, Medic", {"medic", "Medic"}},  // repeats once (the rule folds case itself)
        {"メディック, \x07"
         "bell, " +
             std::string(65, 'x'),
         {"メディック"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        EXPECT_EQ(ui::splitWords(c.field), c.words);
    }
    EXPECT_EQ(ui::joinWords({"medic", "red team"}), "medic, red team");
    // Joining puts ", " between words and splitting trims that space again, so a list of valid
    // words survives the round trip unchanged.
    EXPECT_EQ(ui::splitWords(ui::joinWords({"a", "b c"})), (std::vector<std::string>{"a", "b c"}));
}

}  // namespace
