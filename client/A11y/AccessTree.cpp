/*
 * Turns a Scene into the tree of nodes and cleans every text on the way. buildTree makes the
 * frame, adds the controls of the current screen, then the dialogs, and marks the focus last, when
 * all nodes exist. Nodes are matched by key across frames, so window and dialog keys are made from
 * the cleaned title by the same functions the UI side uses to name the focus.
 */
#include "A11y/AccessTree.h"

#include <algorithm>

#include "TextRules.h"

namespace ROZUdeduz::A11y {

namespace {

constexpr char ESC = '\x1b';

// The length of the escape sequence that starts at text[i] (an ESC): CSI sequences up to their
// final byte, OSC and other strings up to BEL or ST, anything else ESC and one byte.
std::size_t escapeLength(std::string_view text, std::size_t i) {
    // An ESC at the very end has nothing after it and is dropped alone.
    if (i + 1 >= text.size()) return 1;
    const char kind = text[i + 1];
    std::size_t j = i + 2;
    if (kind == '[') {
        // Parameters are skipped up to the first byte from 0x40 to 0x7E, so ESC [ 3 1 m gives 5.
        // Without a final byte the sequence takes the rest of the text.
        while (j < text.size()) {
            const auto c = static_cast<unsigned char>(text[j++]);
            if (c >= 0x40 && c <= 0x7E) break;
        }
        return j - i;
    }
    if (kind == ']' || kind == 'P' || kind == '_' || kind == '^' || kind == 'X') {
        // The terminator, one byte for BEL or two for ESC and a backslash, is part of the length.
        // An unterminated string takes the rest of the text.
        while (j < text.size()) {
            if (text[j] == '\a') return j + 1 - i;
            if (text[j] == ESC && j + 1 < text.size() && text[j + 1] == '\\') return j + 2 - i;
            ++j;
        }
        return j - i;
    }
    return 2;
}

// Expects a whole, valid character of `length` bytes at i. The mask keeps the lead byte's payload:
// for C3 A9 it is 0xFF >> 3 = 0x1F, so 0xC3 gives 3, and 3 << 6 | 0x29 gives 0xE9.
uint32_t codePointAt(std::string_view text, std::size_t i, std::size_t length) {
    const auto lead = static_cast<unsigned char>(text[i]);
    if (length == 1) return lead;
    uint32_t cp = lead & (0xFFu >> (length + 1));
    for (std::size_t k = 1; k < length; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3Fu);
    return cp;
}

// Name and text are cleaned here, so callers pass raw strings. The key is stored as given, and the
// caret stays -1 until the caller sets it.
Node leaf(std::string key, Role role, std::string name, uint32_t states, std::string text = {}) {
    Node n;
    n.key = std::move(key);
    n.role = role;
    n.name = publishableText(name);
    n.text = publishableText(text);
    n.states = states;
    return n;
}

constexpr uint32_t FIELD = FOCUSABLE | EDITABLE | SINGLE_LINE | ENABLED;

void markFocus(Node& node, const std::string& focus) {
    // An empty focus means no control has the keyboard, and a focus that matches no key leaves the
    // tree without a focused node.
    if (!focus.empty() && node.key == focus) node.states |= FOCUSED;
    for (Node& child : node.children) markFocus(child, focus);
}

void addDialogs(Node& frame, const Scene& scene) {
    for (const Dialog& d : scene.dialogs) {
        // The limit counts all children of the frame, so dialogs share it with the windows added
        // before them.
        if (frame.children.size() >= PUBLISHED_WINDOWS_MAX) break;
        Node dialog = leaf(keys::dialog(d.title), Role::Dialog, d.title, ENABLED | MODAL);
        if (!d.text.empty()) dialog.children.push_back(leaf(dialog.key + "/text", Role::Label, d.text, ENABLED, d.text));
        // The button's key contains the dialog's title, so an "OK" in two differently titled
        // dialogs gives two keys.
        for (const std::string& b : d.buttons)
            dialog.children.push_back(leaf(keys::dialogButton(d.title, b), Role::Button, b, FOCUSABLE | ENABLED));
        frame.children.push_back(std::move(dialog));
    }
}

}  // namespace

std::string keys::window(std::string_view title) { return "window:" + publishableText(title); }
std::string keys::dialog(std::string_view title) { return "dialog:" + publishableText(title); }
std::string keys::dialogButton(std::string_view title, std::string_view button) { return dialog(title) + "/" + publishableText(button); }

std::string publishableText(std::string_view text) {
    std::string out;
    out.reserve(std::min(text.size(), PUBLISHED_TEXT_MAX_BYTES));
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == ESC) {
            i += escapeLength(text, i);
            continue;
        }
        const std::size_t length = Text::utf8CharLength(text, i);
        if (length == 0) {  // not UTF-8: left out
            ++i;
            continue;
        }
        const uint32_t cp = codePointAt(text, i, length);
        // Line feeds and tabs are controls too, so a cleaned row holds no line break and each line
        // feed in a log's text separates two rows.
        const bool control = cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp <= 0x9F);
        // The controls from U+0080 to U+009F take two bytes in UTF-8 but become one space, so
        // input and output lengths differ.
        const std::size_t outLength = control ? 1 : length;
        // Stopping before the character that does not fit keeps the cut between characters: with
        // 4095 bytes written, a two-byte character ends the text there.
        if (out.size() + outLength > PUBLISHED_TEXT_MAX_BYTES) break;
        if (control) {
            out += ' ';
        } else {
            out.append(text.substr(i, length));
        }
        i += length;
    }
    return out;
}

// Counts the bytes that start a character, so "aé" has three bytes and gives 2.
std::size_t characterCount(std::string_view text) {
    std::size_t n = 0;
    for (const char c : text) n += Text::isContinuation(c) ? 0 : 1;
    return n;
}

// A change of this name also makes changesBetween report ScreenChanged, so a new connection status
// or login problem presents the frame again.
std::string frameName(const Scene& scene) {
    switch (scene.screen) {
        // The reason a login was refused comes with the login screen's name.
        case Screen::Login:
            return scene.loginProblem.empty() ? "Orbitra - Login" : publishableText("Orbitra - Login: " + scene.loginProblem);
        case Screen::Connecting: return publishableText("Orbitra - Connecting: " + scene.status);
        case Screen::Desktop: return "Orbitra - Desktop";
        case Screen::Disconnected: return publishableText("Orbitra - Disconnected: " + scene.status);
    }
    return "Orbitra";
}

// Looks at the node before its children, depth first, so the first match in reading order wins.
// The pointer leads into this tree and is good only while the tree is neither changed nor
// destroyed.
const Node* Node::find(std::string_view wanted) const {
    if (key == wanted) return this;
    for (const Node& child : children) {
        if (const Node* n = child.find(wanted)) return n;
    }
    return nullptr;
}

const Node* Node::focused() const {
    if (states & FOCUSED) return this;
    for (const Node& child : children) {
        if (const Node* n = child.focused()) return n;
    }
    return nullptr;
}

Node buildTree(const Scene& scene) {
    Node frame = leaf(keys::FRAME, Role::Frame, frameName(scene), ENABLED | ACTIVE);
    switch (scene.screen) {
        case Screen::Login: {
            Node login = leaf(keys::window("Login"), Role::Window, "Login", ENABLED);
            login.children.push_back(leaf(keys::USER, Role::Entry, "Username", FIELD, scene.user));
            // The password's text never leaves the field: the node's text stays empty.
            login.children.push_back(leaf(keys::PASSWORD, Role::Password, "Password", FIELD));
            login.children.push_back(leaf(keys::LOGIN, Role::Button, "Login", FOCUSABLE | ENABLED));
            login.children.push_back(leaf(keys::HOST, Role::Entry, "Server", FIELD, scene.host));
            login.children.push_back(leaf(keys::PORT, Role::Entry, "Port", FIELD, scene.port));
            // The label exists only while there is a problem. Being last, it comes and goes
            // without shifting the index of the other controls.
            if (!scene.loginProblem.empty()) {
                login.children.push_back(leaf("login/problem", Role::Label, scene.loginProblem, ENABLED, scene.loginProblem));
            }
            frame.children.push_back(std::move(login));
            break;
        }
        case Screen::Connecting:
            frame.states |= BUSY;
            frame.children.push_back(leaf("connecting/status", Role::Label, scene.status, ENABLED, scene.status));
            break;
        case Screen::Desktop:
            for (const std::string& title : scene.windows) {
                if (frame.children.size() >= PUBLISHED_WINDOWS_MAX) break;
                Node window = leaf(keys::window(title), Role::Window, title, FOCUSABLE | ENABLED);
                // Only the window with exactly this title gets the log and the command line;
                // others are published by title alone.
                if (title == "cmd.exe") {
                    Node log = leaf(keys::LOG, Role::Log, "cmd.exe log", FOCUSABLE | MULTI_LINE | READ_ONLY | ENABLED);
                    // Of 250 rows, 150 are skipped, and a scene.firstRow of 1000 becomes 1150, so
                    // row numbers stay true across frames. Taking the minimum first keeps the
                    // unsigned subtraction from wrapping when there are fewer than 100 rows.
                    const std::size_t skipped = scene.rows.size() - std::min(scene.rows.size(), PUBLISHED_ROWS_MAX);
                    log.firstRow = scene.firstRow + skipped;
                    for (std::size_t i = skipped; i < scene.rows.size(); ++i) {
                        log.rows.push_back(publishableText(scene.rows[i]));
                        if (!log.text.empty()) log.text += '\n';
                        log.text += log.rows.back();
                    }
                    window.children.push_back(std::move(log));
                    Node command = leaf(keys::COMMAND, Role::Entry, "Command", FIELD, scene.commandText);
                    // A caret below 0 or past the end is pulled into the text, since substr throws
                    // for a start past the end and a negative value would turn huge as a size.
                    const auto caretBytes =
                        static_cast<std::size_t>(std::clamp(scene.commandCaret, 0, static_cast<int>(scene.commandText.size())));
                    // The part before the caret is cleaned before it is counted, so removed escape
                    // sequences do not push the caret to the right of its place in the published
                    // text.
                    command.caret =
                        static_cast<int>(characterCount(publishableText(std::string_view(scene.commandText).substr(0, caretBytes))));
                    window.children.push_back(std::move(command));
                }
                frame.children.push_back(std::move(window));
            }
            break;
        case Screen::Disconnected: break;
    }
    // Dialogs are added whatever the screen is, after its own controls.
    addDialogs(frame, scene);
    markFocus(frame, scene.focus);
    return frame;
}

}  // namespace ROZUdeduz::A11y
