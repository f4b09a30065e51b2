#pragma once

// What the client shows a screen reader: a tree of nodes (role, name, text, caret, states) built
// from a Scene, the plain facts of what is on the screen this frame (which screen, the login fields,
// the desktop's open windows, the command line, the rows of "cmd.exe", a dialog, which control has
// the keyboard). No SDL, no UI library, no accessibility library: AtkPublisher turns the tree into
// objects on the desktop's accessibility bus, and AccessChanges says what changed between two trees.
//
// Every text that reaches a node passes publishableText: colour codes (ANSI/VT escape sequences)
// are removed, other control characters become spaces, bytes that are not UTF-8 are left out, and
// it is cut at PUBLISHED_TEXT_MAX_BYTES. A password field's text is never put into a node.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ROZUdeduz::A11y {

inline constexpr std::size_t PUBLISHED_TEXT_MAX_BYTES = 4096;  // one row, one field, one name
inline constexpr std::size_t PUBLISHED_WINDOWS_MAX = 32;       // windows and dialogs on the desktop
// The newest rows of "cmd.exe" published as its log's text (the log itself keeps thousands; the
// whole session is in "log.txt"): a reader reviews the recent rows, and each frame stays cheap.
inline constexpr std::size_t PUBLISHED_ROWS_MAX = 100;

enum class Role { Application, Frame, Window, Dialog, Label, Entry, Password, Button, Log };

// States, as a bit set.
enum State : uint32_t {
    FOCUSABLE = 1u << 0,
    FOCUSED = 1u << 1,
    EDITABLE = 1u << 2,
    SINGLE_LINE = 1u << 3,
    MULTI_LINE = 1u << 4,
    READ_ONLY = 1u << 5,
    ENABLED = 1u << 6,  // enabled and sensitive
    BUSY = 1u << 7,
    MODAL = 1u << 8,
    ACTIVE = 1u << 9,
};

struct Node {
    std::string key;  // stable across frames: the same control keeps the same key
    Role role = Role::Label;
    std::string name;
    std::string text;  // Entry, Log, Label: the text a reader reads (a Password's is always empty)
    int caret = -1;    // in characters, for an Entry; -1 when there is none
    uint32_t states = 0;
    // A Log's rows: `text` is the rows joined with line feeds; firstRow numbers rows[0] among all
    // rows ever added, so that the rows scrolled out at the top and the new ones are told apart.
    std::vector<std::string> rows;
    uint64_t firstRow = 0;
    std::vector<Node> children;

    const Node* find(std::string_view wanted) const;
    // The focused node, if any.
    const Node* focused() const;
};

enum class Screen { Login, Connecting, Desktop, Disconnected };

// A dialog over the current screen (logout, exit, disconnected, the certificate prompt).
struct Dialog {
    std::string title;
    std::string text;
    std::vector<std::string> buttons;
};

struct Scene {
    Screen screen = Screen::Login;
    std::string status;  // Connecting: the status line; Disconnected: what ended the connection
    // Login screen.
    std::string user;
    std::string host;
    std::string port;
    std::string loginProblem;
    // Desktop: the titles of the open windows ("cmd.exe" holds the log and the command line).
    std::vector<std::string> windows;
    std::string commandText;
    int commandCaret = 0;           // in bytes of commandText
    std::vector<std::string> rows;  // the newest PUBLISHED_ROWS_MAX are published
    uint64_t firstRow = 0;          // number of rows[0] among all rows ever added
    std::vector<Dialog> dialogs;
    // The key of the control (or window) that has the keyboard; empty when none.
    std::string focus;
};

// Well-known keys, for the UI side to name the control that has the keyboard.
namespace keys {
inline constexpr const char* FRAME = "frame";
inline constexpr const char* USER = "login/user";
inline constexpr const char* PASSWORD = "login/password";
inline constexpr const char* LOGIN = "login/login";
inline constexpr const char* HOST = "login/host";
inline constexpr const char* PORT = "login/port";
inline constexpr const char* COMMAND = "cmd.exe/command";
inline constexpr const char* LOG = "cmd.exe/log";
std::string window(std::string_view title);
std::string dialog(std::string_view title);
std::string dialogButton(std::string_view title, std::string_view button);
}  // namespace keys

// The text as published (see the top of this file).
std::string publishableText(std::string_view text);

// The frame's name for a scene: "Orbitra - Login" (with ": <why>" after a refused login),
// "Orbitra - Connecting: <status>",
// "Orbitra - Desktop", "Orbitra - Disconnected: <reason>".
std::string frameName(const Scene& scene);

// The tree for a scene: the frame and, inside it, the screen's controls.
Node buildTree(const Scene& scene);

// Number of characters (code points) of valid UTF-8 text.
std::size_t characterCount(std::string_view text);

}  // namespace ROZUdeduz::A11y
