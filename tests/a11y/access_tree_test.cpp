// What a screen reader is shown for a screen (tables of scenes and the trees they give), and what it
// is told when the scene changes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "A11y/AccessChanges.h"
#include "A11y/AccessGate.h"
#include "A11y/AccessTree.h"

namespace {

using namespace ROZUdeduz::A11y;
using Kind = Change::Kind;

// Each row pairs raw text with what may be published. An escape sequence vanishes whole, with its
// payload, and one left unfinished at the end of the input gives nothing. A lone control character
// becomes one space, so words on either side of a tab or newline stay apart. Bytes that are not
// valid UTF-8 are dropped without a space, which is why "bad  bytes " keeps just the two spaces
// around them.
TEST(PublishableText, ColourCodesAndControlsNeverPublished) {
    const struct {
        std::string in, out;
    } cases[] = {
        {"plain text", "plain text"},
        {"\x1b[1;31mred\x1b[0m alert", "red alert"},
        {"\x1b]0;title\x07"
         "after",
         "after"},                               // a terminal title: gone with its text
        {"\x1b]8;;http://x\x1b\\link", "link"},  // string ended by ST
        {"tab\there\nline\rbell\x07", "tab here line bell "},
        {"del\x7f", "del "},
        {"c1 \xc2\x9b"
         "31m",
         "c1  31m"},  // U+009B is a control: a space, its text stays
        {"caf\xc3\xa9 \xe2\x86\x92 ok", "caf\xc3\xa9 \xe2\x86\x92 ok"},
        {"bad \xff\xfe bytes \xc3", "bad  bytes "},  // not UTF-8: left out
        {"\x1b", ""},
        {"\x1b[", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(publishableText(c.in), c.out) << c.in;
    // One-byte characters can be cut anywhere, so the result must reach the limit exactly, not
    // merely stay under it.
    EXPECT_EQ(publishableText(std::string(10000, 'x')).size(), PUBLISHED_TEXT_MAX_BYTES);
    // Cut on a character boundary.
    std::string accents;
    // This makes 6000 bytes of two-byte characters. The "x" put in front shifts them, so complete
    // characters end at odd lengths (1, 3, 5 and so on) and an even byte limit would fall in the
    // middle of one. The check needs a limit below 6001 bytes, or nothing is cut.
    for (int i = 0; i < 3000; ++i) accents += "\xc3\xa9";
    const std::string cut = publishableText("x" + accents);
    EXPECT_LE(cut.size(), PUBLISHED_TEXT_MAX_BYTES);
    // Cleaning a second time shows up a bad cut: half a character left at the end would be dropped
    // as invalid UTF-8, and the two strings would differ.
    EXPECT_EQ(publishableText(cut), cut);
}

// The starting point for the login cases, which copy it and change one field. The focus is on the
// user name and loginProblem stays empty, so the frame's name has no problem after it.
Scene loginScene() {
    Scene s;
    s.screen = Screen::Login;
    s.user = "pilot";
    s.host = "127.0.0.1";
    s.port = "12345";
    s.focus = keys::USER;
    return s;
}

// The offsets expected in ChangesBetween are counted from these strings. The first row is 15
// characters, the newline 1 and the second row 20, so the log text is 36 long and a new row is
// inserted at 36. The command line "sc" has its caret at the end, 2. Change a string here and
// those numbers must change too.
Scene desktopScene() {
    Scene s;
    s.screen = Screen::Desktop;
    s.windows = {"character.db", "cmd.exe"};
    s.rows = {"Server: Welcome", ">look: Command sent."};
    s.firstRow = 0;
    s.commandText = "sc";
    s.commandCaret = 2;
    s.focus = keys::COMMAND;
    return s;
}

// What one node must look like. Name and text are compared exactly even when a row leaves them
// out, so an omitted text demands an empty one.
struct Expect {
    std::string key;
    Role role;
    std::string name{};
    std::string text{};
    // A mask of states that must be set. Further states on the node are allowed, and 0 checks
    // none.
    uint32_t statesSet = 0;
};

// Each scene is built once and the listed nodes are looked up by key, wherever they sit in the
// tree. Nodes that are not listed go unchecked, so a new control does not break a case.
TEST(BuildTree, EachScreensControls) {
    // A refusal is expected in two places: appended to the frame's name and as a label of its own.
    Scene refused = loginScene();
    refused.loginProblem = "Wrong password.";
    Scene connecting;
    connecting.screen = Screen::Connecting;
    connecting.status = "Connecting to 127.0.0.1:12345...";
    Scene kicked;
    kicked.screen = Screen::Disconnected;
    kicked.status = "Kicked at your own request.";
    kicked.dialogs = {{"Disconnected", "Kicked at your own request.", {"Ok"}}};
    // A button's key is made from the dialog's title and the button's label, so both must match
    // the strings in the dialog above or no node would get the focus.
    kicked.focus = keys::dialogButton("Disconnected", "Ok");

    const struct {
        const char* label;
        Scene scene;
        std::vector<Expect> expect;
    } cases[] = {
        {"login",
         loginScene(),
         {{keys::FRAME, Role::Frame, "Orbitra - Login", "", ACTIVE},
          {keys::window("Login"), Role::Window, "Login", ""},
          {keys::USER, Role::Entry, "Username", "pilot", FOCUSED | EDITABLE | SINGLE_LINE},
          {keys::PASSWORD, Role::Password, "Password", "", FOCUSABLE | EDITABLE},
          {keys::LOGIN, Role::Button, "Login", "", FOCUSABLE},
          {keys::HOST, Role::Entry, "Server", "127.0.0.1"},
          {keys::PORT, Role::Entry, "Port", "12345"}}},
        {"refused login",
         refused,
         {{keys::FRAME, Role::Frame, "Orbitra - Login: Wrong password."},
          {"login/problem", Role::Label, "Wrong password.", "Wrong password."}}},
        {"connecting",
         connecting,
         {{keys::FRAME, Role::Frame, "Orbitra - Connecting: Connecting to 127.0.0.1:12345...", "", BUSY},
          {"connecting/status", Role::Label, "Connecting to 127.0.0.1:12345...", "Connecting to 127.0.0.1:12345..."}}},
        {"desktop",
         desktopScene(),
         {{keys::FRAME, Role::Frame, "Orbitra - Desktop"},
          {keys::window("character.db"), Role::Window, "character.db"},
          {keys::window("cmd.exe"), Role::Window, "cmd.exe"},
          {keys::LOG, Role::Log, "cmd.exe log", "Server: Welcome\n>look: Command sent.", MULTI_LINE | READ_ONLY},
          {keys::COMMAND, Role::Entry, "Command", "sc", FOCUSED | EDITABLE}}},
        {"kicked",
         kicked,
         {{keys::FRAME, Role::Frame, "Orbitra - Disconnected: Kicked at your own request."},
          {keys::dialog("Disconnected"), Role::Dialog, "Disconnected", "", MODAL},
          {keys::dialog("Disconnected") + "/text", Role::Label, "Kicked at your own request.", "Kicked at your own request."},
          {keys::dialogButton("Disconnected", "Ok"), Role::Button, "Ok", "", FOCUSED}}},
    };
    for (const auto& c : cases) {
        const Node tree = buildTree(c.scene);
        for (const Expect& e : c.expect) {
            const Node* n = tree.find(e.key);
            // Stops the test on a missing key, since the checks below go through the pointer.
            ASSERT_NE(n, nullptr) << c.label << ": " << e.key;
            EXPECT_EQ(n->role, e.role) << c.label << ": " << e.key;
            EXPECT_EQ(n->name, e.name) << c.label << ": " << e.key;
            EXPECT_EQ(n->text, e.text) << c.label << ": " << e.key;
            // Masking first lets other states pass: the user name must have FOCUSED, EDITABLE and
            // SINGLE_LINE, whatever else is set.
            EXPECT_EQ(n->states & e.statesSet, e.statesSet) << c.label << ": " << e.key;
        }
    }
}

TEST(BuildTree, OnlyTheControlWithTheKeyboardIsFocused) {
    Scene s = loginScene();
    s.focus = keys::PASSWORD;
    const Node tree = buildTree(s);
    ASSERT_NE(tree.focused(), nullptr);
    EXPECT_EQ(tree.focused()->key, keys::PASSWORD);
    EXPECT_FALSE(tree.find(keys::USER)->states & FOCUSED);
    // With no focus key no node is marked, and focused() answers null instead of falling back to
    // some control.
    s.focus.clear();
    EXPECT_EQ(buildTree(s).focused(), nullptr);
}

// The scene gives the caret in bytes and the tree gives it in characters. In "café!" the é takes
// bytes 3 and 4, so byte 5 lies after four characters. Offsets outside the text are held to its
// ends: 99 in "abc" becomes 3, and -5 becomes 0.
TEST(BuildTree, CaretCountsCharactersAndStaysInTheText) {
    const struct {
        std::string text;
        int caretBytes;
        int caret;
    } cases[] = {{"look", 4, 4}, {"look", 0, 0}, {"caf\xc3\xa9!", 5, 4}, {"abc", 99, 3}, {"abc", -5, 0}};
    for (const auto& c : cases) {
        Scene s = desktopScene();
        s.commandText = c.text;
        s.commandCaret = c.caretBytes;
        EXPECT_EQ(buildTree(s).find(keys::COMMAND)->caret, c.caret) << c.text << " " << c.caretBytes;
    }
}

TEST(BuildTree, ServerTextIsCleanedEverywhere) {
    Scene s = desktopScene();
    s.rows = {"Server: \x1b[32mgreen\x1b[0m\x07"};
    // The window's key is built from the cleaned title, so the lookup below uses "evil.exe"
    // without the escape sequence.
    s.windows = {"cmd.exe", "evil\x1b]0;x\x07.exe"};
    const Node tree = buildTree(s);
    EXPECT_EQ(tree.find(keys::LOG)->text, "Server: green ");
    EXPECT_NE(tree.find(keys::window("evil.exe")), nullptr);
    // A long log publishes its newest rows, numbered as they are.
    s.rows.clear();
    for (int i = 0; i < 1000; ++i) s.rows.push_back("row " + std::to_string(i));
    // The rows are numbered 5000 to 5999. Dropping the oldest must move firstRow on by as many as
    // were dropped, or the next comparison would take old rows for new ones.
    s.firstRow = 5000;
    // The tree is kept in a variable because the log pointer found in it is used over several
    // statements.
    const Node longLog = buildTree(s);
    const Node* log = longLog.find(keys::LOG);
    ASSERT_EQ(log->rows.size(), PUBLISHED_ROWS_MAX);
    EXPECT_EQ(log->rows.front(), "row " + std::to_string(1000 - PUBLISHED_ROWS_MAX));
    EXPECT_EQ(log->firstRow, 5000 + 1000 - PUBLISHED_ROWS_MAX);
    // A desktop with more windows than published keeps to the bound.
    s.windows.assign(100, "w");
    // The number makes each title different, "w0" to "w99", as window keys come from titles.
    for (std::size_t i = 0; i < s.windows.size(); ++i) s.windows[i] += std::to_string(i);
    EXPECT_EQ(buildTree(s).children.size(), PUBLISHED_WINDOWS_MAX);
}

// Each case lists the exact events in their order. Changes to the frame itself come before its
// children's, and text is removed before new text is inserted, so an offset counts in the text as
// it stands after the earlier events.
TEST(ChangesBetween, WhatTheReaderIsTold) {
    Scene typed = loginScene();
    typed.user = "pilots";
    Scene tabbed = loginScene();
    tabbed.focus = keys::PASSWORD;
    Scene newRow = desktopScene();
    newRow.rows.push_back("[*]: You are at Nodeia Gate.");
    Scene logFocused = desktopScene();  // the player reviews the log itself
    // With the log focused, the same new row is expected as inserted text alone, without the
    // announcement that goes with it when the focus is elsewhere.
    logFocused.focus = keys::LOG;
    Scene logFocusedNewRow = newRow;
    logFocusedNewRow.focus = keys::LOG;
    Scene scrolled = desktopScene();  // one row out at the top, two new at the end
    // firstRow tells which rows left: row 0 is now before the start, so its 15 characters and
    // newline go from offset 0. The 20 characters of the row that stays put the insertion at 20.
    scrolled.firstRow = 1;
    scrolled.rows = {">look: Command sent.", "[*]: a", "[*]: b"};
    Scene cleared = desktopScene();  // clearlog: every row gone
    // Both old rows, 0 and 1, lie before row 2, so the whole text is removed and nothing is
    // announced.
    cleared.firstRow = 2;
    cleared.rows.clear();
    Scene edited = desktopScene();
    edited.commandText = "scan";
    edited.commandCaret = 4;
    Scene closed = desktopScene();
    closed.windows = {"cmd.exe"};
    Scene opened = desktopScene();
    opened.windows = {"character.db", "cmd.exe", "log.txt"};
    Scene connecting;
    connecting.screen = Screen::Connecting;
    connecting.status = "Connecting...";
    // The windows and rows are still in this scene, but the Disconnected screen does not show
    // them, so both windows are expected to go. They are removed from the last to the first, 1 and
    // then 0, which keeps each index right when it is applied. No focus event is expected for the
    // command line that goes with them.
    Scene kicked = desktopScene();
    kicked.screen = Screen::Disconnected;
    kicked.status = "Kicked.";

    const struct {
        const char* label;
        Scene before, after;
        // The index means different things by kind: a character offset for text, the new caret for
        // CaretMoved, and the position among the children for ChildAdded and ChildRemoved.
        std::vector<Change> expect;
    } cases[] = {
        {"nothing", loginScene(), loginScene(), {}},
        {"a letter typed", loginScene(), typed, {makeChange(Kind::TextInserted, keys::USER, {}, 5, "s")}},
        {"Tab",
         loginScene(),
         tabbed,
         {makeChange(Kind::Focus, keys::USER, {}, 0, {}, FOCUSED, false),
          makeChange(Kind::Focus, keys::PASSWORD, {}, 0, {}, FOCUSED, true)}},
        {"a new row",
         desktopScene(),
         newRow,
         {makeChange(Kind::TextInserted, keys::LOG, {}, 36, "\n[*]: You are at Nodeia Gate."),
          makeChange(Kind::Announcement, keys::LOG, {}, 0, "[*]: You are at Nodeia Gate.")}},
        {"a new row in the focused log",
         logFocused,
         logFocusedNewRow,
         {makeChange(Kind::TextInserted, keys::LOG, {}, 36, "\n[*]: You are at Nodeia Gate.")}},
        {"rows scrolled out and in",
         desktopScene(),
         scrolled,
         {makeChange(Kind::TextRemoved, keys::LOG, {}, 0, "Server: Welcome\n"),
          makeChange(Kind::TextInserted, keys::LOG, {}, 20, "\n[*]: a\n[*]: b"),
          makeChange(Kind::Announcement, keys::LOG, {}, 0, "[*]: a\n[*]: b")}},
        {"clearlog", desktopScene(), cleared, {makeChange(Kind::TextRemoved, keys::LOG, {}, 0, "Server: Welcome\n>look: Command sent.")}},
        {"the command line edited",
         desktopScene(),
         edited,
         {makeChange(Kind::TextInserted, keys::COMMAND, {}, 2, "an"), makeChange(Kind::CaretMoved, keys::COMMAND, {}, 4)}},
        {"a window closed", desktopScene(), closed, {makeChange(Kind::ChildRemoved, keys::FRAME, keys::window("character.db"), 0)}},
        {"a window opened", desktopScene(), opened, {makeChange(Kind::ChildAdded, keys::FRAME, keys::window("log.txt"), 2)}},
        {"connecting",
         loginScene(),
         connecting,
         {makeChange(Kind::NameChanged, keys::FRAME), makeChange(Kind::ScreenChanged, keys::FRAME),
          makeChange(Kind::StateChanged, keys::FRAME, {}, 0, {}, BUSY, true),
          makeChange(Kind::ChildRemoved, keys::FRAME, keys::window("Login"), 0),
          makeChange(Kind::ChildAdded, keys::FRAME, "connecting/status", 0)}},
        {"kicked",
         desktopScene(),
         kicked,
         {makeChange(Kind::NameChanged, keys::FRAME), makeChange(Kind::ScreenChanged, keys::FRAME),
          makeChange(Kind::ChildRemoved, keys::FRAME, keys::window("cmd.exe"), 1),
          makeChange(Kind::ChildRemoved, keys::FRAME, keys::window("character.db"), 0)}},
    };
    for (const auto& c : cases) {
        const std::vector<Change> got = changesBetween(buildTree(c.before), buildTree(c.after));
        // The sizes must agree before the loop, which indexes both lists by the length of the
        // first.
        ASSERT_EQ(got.size(), c.expect.size()) << c.label;
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i], c.expect[i]) << c.label << " #" << i << ": kind " << static_cast<int>(got[i].kind) << " key " << got[i].key
                                           << " index " << got[i].index << " text [" << got[i].text << "]";
        }
    }
}

TEST(ChangesBetween, PasswordTypingTellsNothingOfTheText) {
    Scene before = loginScene();
    before.focus = keys::PASSWORD;
    // The scene has no password text at all: typing one changes nothing a reader sees.
    EXPECT_TRUE(changesBetween(buildTree(before), buildTree(before)).empty());
    EXPECT_EQ(buildTree(before).find(keys::PASSWORD)->text, "");
}

// NO_AT_BRIDGE overrules the rest. Without it a bus must have answered, and then either the flag
// or the desktop's setting is enough.
TEST(AccessGate, WhenToPublish) {
    const struct {
        bool flag, noBridge, answered, enabled, publish;
    } cases[] = {
        {false, false, false, false, false},  // no bus: nothing
        {true, false, false, false, false},   // --a11y, no bus: no one to publish to
        {false, false, true, false, false},   // bus, accessibility off
        {false, false, true, true, true},     // the desktop's setting
        {true, false, true, false, true},     // --a11y
        {true, true, true, true, false},      // NO_AT_BRIDGE wins
    };
    for (const auto& c : cases) {
        GateFacts f;
        f.flag = c.flag;
        f.noBridge = c.noBridge;
        f.session.busAnswered = c.answered;
        f.session.enabled = c.enabled;
        EXPECT_EQ(shouldPublish(f), c.publish) << c.flag << c.noBridge << c.answered << c.enabled;
    }
    // The first or the third argument alone is enough to ask for the probe, and the second cancels
    // both.
    EXPECT_FALSE(probeWanted(false, false, false));
    EXPECT_TRUE(probeWanted(false, false, true));
    EXPECT_TRUE(probeWanted(true, false, false));
    EXPECT_FALSE(probeWanted(true, true, true));
}

// The flag turns speech on whether or not a reader runs. Without the flag, the setting counts only
// while no reader is there: setting on and reader off gives speech, setting and reader both on
// gives silence.
TEST(AccessGate, OwnSpeechWithAScreenReader) {
    const struct {
        bool flag, setting, reader, speech;
    } cases[] = {
        {false, false, false, false}, {false, true, false, true}, {false, true, true, false},
        {true, false, true, true},    {true, true, true, true},   {false, false, true, false},
    };
    for (const auto& c : cases) EXPECT_EQ(speechAtStart(c.flag, c.setting, c.reader), c.speech) << c.flag << c.setting << c.reader;
}

}  // namespace
