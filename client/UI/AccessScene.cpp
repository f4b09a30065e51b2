/*
 * Builds a snapshot of the interface as plain data for the accessibility layer. The client state
 * picks the screen, and the screen decides which of the status, login and command fields are
 * filled. Windows, dialogs and focus come from ImGui's internal window list and ids, so the titles
 * and labels compared here must match those the windows are drawn with.
 */
#include "UI/AccessScene.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <string_view>

#include "Core/Game.h"
#include "Settings/EndTexts.h"
#include "UI/LoginForm.h"
#include "UI/UIManager.h"

namespace ROZUdeduz::UI {

namespace {

// A window's title as the player reads it (the part before "##").
std::string_view titleOf(const ImGuiWindow* w) {
    // The view points into the window's own name, so it must not outlive the window. Without a
    // "##", find gives npos and substr keeps the whole name.
    const std::string_view name = w->Name;
    return name.substr(0, name.find("##"));
}

// Repeats ImGui's own id calculation with the window's id as the seed. It therefore finds only
// controls placed directly in that window, not those under a PushID or in a child window.
ImGuiID idIn(const ImGuiWindow* w, const char* label) { return ImHashStr(label, 0, w->ID); }

// Titles are compared exactly. A dialog not listed here is still published, but with its title
// alone.
A11y::Dialog dialogFor(Core::Game& game, std::string_view title) {
    A11y::Dialog d;
    d.title = std::string(title);
    if (title == "Logout?" || title == "Exit to Desktop?") {
        d.text = "You can always come back later.";
        d.buttons = {"Yes", "No"};
    } else if (title == "Disconnected") {
        d.text = Settings::describeEnd(game.endFacts()).text;
        if (d.text.empty()) d.text = game.disconnectedScreenText();
        d.buttons = {"Ok"};
    } else if (title == "Unknown server") {
        d.text = "The server's certificate is not known.";
        d.buttons = {"Trust this server"};
    } else if (title == "Certificate changed") {
        d.text = "The server's certificate has changed since it was trusted.";
    }
    return d;
}

// The key of the control with the keyboard: a known field or button, else its window.
std::string focusKey(const ImGuiContext& g) {
    const ImGuiWindow* nav = g.NavWindow ? g.NavWindow->RootWindow : nullptr;
    if (!nav) return {};
    // The active control, such as a field being edited, comes before the one that keyboard
    // navigation merely highlights.
    const ImGuiID id = g.ActiveId ? g.ActiveId : g.NavId;
    const std::string_view title = titleOf(nav);
    if (title == "Login") {
        const std::pair<const char*, const char*> controls[] = {{"##Username", A11y::keys::USER},
                                                                {"##Password", A11y::keys::PASSWORD},
                                                                {"Login", A11y::keys::LOGIN},
                                                                {"##Host", A11y::keys::HOST},
                                                                {"##Port", A11y::keys::PORT}};
        for (const auto& [label, key] : controls) {
            if (id == idIn(nav, label)) return key;
        }
        // Unlike the other windows, the login window has no key of its own to fall back on, so an
        // unlisted control gives an empty key.
        return {};
    }
    if (title == "cmd.exe" && id == idIn(nav, "##Input")) return A11y::keys::COMMAND;
    for (const char* button : {"Yes", "No", "Ok", "Trust this server"}) {
        // An id of 0 means that no control has the focus. The title is part of the key, so "Yes"
        // in two dialogs stays distinct.
        if (id != 0 && id == idIn(nav, button)) return A11y::keys::dialogButton(title, button);
    }
    if (nav->Flags & ImGuiWindowFlags_Modal || title == "Disconnected") return A11y::keys::dialog(title);
    return A11y::keys::window(title);
}

}  // namespace

A11y::Scene accessScene(Core::Game& game) {
    A11y::Scene scene;
    switch (game.getClientGameState()) {
        case Core::MAIN_MENU: scene.screen = A11y::Screen::Login; break;
        case Core::CONNECTING:
        case Core::LOADING_MAP: scene.screen = A11y::Screen::Connecting; break;
        case Core::DISCONNECTED: scene.screen = A11y::Screen::Disconnected; break;
        default: scene.screen = A11y::Screen::Desktop; break;
    }
    if (scene.screen == A11y::Screen::Connecting) scene.status = game.getConnectionStatusMessage();
    if (scene.screen == A11y::Screen::Disconnected) {
        scene.status = Settings::describeEnd(game.endFacts()).text;
        if (scene.status.empty()) scene.status = game.disconnectedScreenText();
    }
    if (scene.screen == A11y::Screen::Login) {
        scene.user = userBuffer;
        scene.host = login_form.host;
        scene.port = login_form.port;
        scene.loginProblem = login_form.problem;
    }

    const ImGuiContext* g = ImGui::GetCurrentContext();
    // Without a UI context the scene still carries the screen, status and login fields gathered
    // above.
    if (!g) return scene;
    std::vector<std::string> dialogs;
    for (const ImGuiWindow* w : g->Windows) {
        // Keeps only top-level windows that ImGui laid out in the latest frame; it also lists
        // closed windows, child regions and tooltips.
        if (!w->Active || w->ParentWindow || (w->Flags & (ImGuiWindowFlags_ChildWindow | ImGuiWindowFlags_Tooltip))) continue;
        const std::string_view title = titleOf(w);
        // The login window is published through the login fields, so listing it here would
        // announce it twice.
        if (title.empty() || title == "Login") continue;
        const bool modal = (w->Flags & ImGuiWindowFlags_Modal) != 0;
        // These three count as dialogs by title, whether or not they are drawn as modal windows.
        if (modal || title == "Disconnected" || title == "Unknown server" || title == "Certificate changed") {
            dialogs.emplace_back(title);
        } else if (!(w->Flags & ImGuiWindowFlags_Popup) && scene.screen == A11y::Screen::Desktop) {
            scene.windows.emplace_back(title);
        }
    }
    // ImGui keeps its windows in display order, which changes with the focus. Sorting stops the
    // list from being reshuffled when the player switches windows; dialogs keep the display order.
    std::sort(scene.windows.begin(), scene.windows.end());
    for (const std::string& title : dialogs) scene.dialogs.push_back(dialogFor(game, title));

    if (scene.screen == A11y::Screen::Desktop) {
        // Only the rows published are copied (the log keeps thousands).
        const CommandHistory& rows = game.getMutableCommandLine().getCommandHistory();
        // The index of the first row to publish. If the limit were 200, 5000 rows would give 4800,
        // and 30 rows would give 0 because min stops the unsigned subtraction from wrapping.
        const std::size_t from = rows.size() - std::min(rows.size(), A11y::PUBLISHED_ROWS_MAX);
        for (std::size_t i = from; i < rows.size(); ++i) scene.rows.push_back(rows[i].output);
        // A running number that does not shift when old rows fall out of the log. With 5200 rows
        // added, 5000 kept and `from` at 4800, the first published row is number 5000.
        scene.firstRow = game.getMutableCommandLine().logRowsAdded() - rows.size() + from;
        scene.commandText = cmdinput;
        // The end of the text is the fallback when the field has no usable editing state.
        scene.commandCaret = static_cast<int>(cmdinput.size());
        if (const ImGuiWindow* cmd = ImGui::FindWindowByName("cmd.exe")) {
            const ImGuiInputTextState* state = ImGui::GetInputTextState(idIn(cmd, "##Input"));
            // ImGui's editing buffer can differ from the command text, for instance after the
            // client changed it. A cursor from another text would point at the wrong place, so it
            // is used only when both are equal.
            if (state && std::string_view(state->TextA.Data ? state->TextA.Data : "") == cmdinput) {
                scene.commandCaret = std::min(static_cast<int>(cmdinput.size()), state->GetCursorPos());
            }
        }
    }
    scene.focus = focusKey(*g);
    return scene;
}

}  // namespace ROZUdeduz::UI
