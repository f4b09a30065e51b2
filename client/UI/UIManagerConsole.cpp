// "cmd.exe" (the command log and the command field with its history, search and completion) and
// "log.txt" (the session's whole transcript). The rules live in the command line's history,
// completer and transcript; this file only wires them to the field's keys and draws them. Texts
// from the server are drawn unformatted, never used as a format.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Console/CommandText.h"
#include "Console/LineHistory.h"
#include "Console/RowHeights.h"
#include "Core/Game.h"
#include "UI/CommandField.h"
#include "UI/CommandLine.h"
#include "UI/MentionStyle.h"
#include "UI/TextField.h"
#include "UI/UIHelpers.h"
#include "UI/UIManager.h"

namespace ROZUdeduz::UI {

namespace {

// What the field's callback needs besides the text, and what it leaves for after the widget.
struct FieldState {
    std::optional<std::size_t> pendingCursor;  // put the cursor here at the next callback
    std::string lastTabText;                   // the text a Tab left, so a second Tab lists the matches
    bool cutRow = false;                       // a paste was cut to the field's length
    std::vector<std::string> tabList;          // matches to list in the log after the widget
    std::size_t tabListMore = 0;               // matches beyond those
};

FieldState& fieldState() {
    static FieldState state;
    return state;
}

struct CallbackContext {
    std::string* text;
    CommandLine* commandLine;
    FieldState* field;
};

void replaceText(ImGuiInputTextCallbackData* data, const std::string& text, std::size_t cursor) {
    data->DeleteChars(0, data->BufTextLen);
    data->InsertChars(0, text.data(), text.data() + text.size());
    data->CursorPos = data->SelectionStart = data->SelectionEnd = static_cast<int>(std::min(cursor, text.size()));
}

// An automation highlight's 0xRRGGBB as the UI library's colour.
ImU32 highlightColour(uint32_t rgb) { return IM_COL32((rgb >> 16) & 0xff, (rgb >> 8) & 0xff, rgb & 0xff, 255); }

bool ctrlPressed(ImGuiKey key) { return ImGui::GetIO().KeyCtrl && ImGui::IsKeyPressed(key, false); }

// Keys that steer the reverse search, looked at on every callback but Tab and Up/Down.
void handleSearchKeys(ImGuiInputTextCallbackData* data, Console::LineHistory& history) {
    if (ctrlPressed(ImGuiKey_R)) {
        if (history.searching()) {
            history.searchOlder();
        } else {
            history.startSearch(std::string(data->Buf, static_cast<std::size_t>(data->BufTextLen)));
            replaceText(data, "", 0);
        }
    } else if (history.searching() && ctrlPressed(ImGuiKey_G)) {
        const std::string draft = history.cancelSearch();
        replaceText(data, draft, draft.size());
    } else if (history.searching() && (ImGui::IsKeyPressed(ImGuiKey_LeftArrow) || ImGui::IsKeyPressed(ImGuiKey_RightArrow))) {
        const std::string found = history.acceptSearch();
        replaceText(data, found, found.size());
    }
}

int fieldCallback(ImGuiInputTextCallbackData* data) {
    auto& ctx = *static_cast<CallbackContext*>(data->UserData);
    Console::LineHistory& history = ctx.commandLine->history();
    if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
        // BufTextLen is the length wanted, not what the buffer holds yet.
        ctx.text->resize(static_cast<std::size_t>(data->BufTextLen));
        data->Buf = ctx.text->data();
        return 0;
    }
    const std::string current(data->Buf, static_cast<std::size_t>(data->BufTextLen));

    switch (data->EventFlag) {
        case ImGuiInputTextFlags_CallbackHistory: {
            if (history.searching()) {
                const std::string found = history.acceptSearch();
                replaceText(data, found, found.size());
                return 0;
            }
            const std::optional<std::string> line = data->EventKey == ImGuiKey_UpArrow ? history.older(current) : history.newer();
            if (line) replaceText(data, *line, line->size());
            return 0;
        }
        case ImGuiInputTextFlags_CallbackCompletion: {
            if (history.searching()) {
                const std::string found = history.acceptSearch();
                replaceText(data, found, found.size());
                return 0;
            }
            history.endWalk();
            const Console::Completer::Result result =
                ctx.commandLine->completer().complete(current, static_cast<std::size_t>(data->CursorPos));
            if (result.text != current || result.cursor != static_cast<std::size_t>(data->CursorPos)) {
                replaceText(data, result.text, result.cursor);
            } else if (result.matchCount > 1 && ctx.field->lastTabText == current) {
                ctx.field->tabList = result.matches;
                ctx.field->tabListMore = result.matchCount - result.matches.size();
            }
            ctx.field->lastTabText = result.text;
            return 0;
        }
        case ImGuiInputTextFlags_CallbackEdit: {
            const std::size_t keep = Console::utf8CutLength(current, Console::COMMAND_MAX_BYTES);
            if (keep < current.size()) {
                // One character too many is simply not taken, like any full field; a longer paste
                // is cut and said so.
                if (current.size() - keep > 4) ctx.field->cutRow = true;
                data->DeleteChars(static_cast<int>(keep), static_cast<int>(current.size() - keep));
                data->CursorPos = std::min(data->CursorPos, data->BufTextLen);
                data->SelectionStart = data->SelectionEnd = data->CursorPos;
            }
            if (history.searching()) {
                history.setSearchQuery(std::string(data->Buf, static_cast<std::size_t>(data->BufTextLen)));
            } else {
                history.endWalk();
            }
            handleSearchKeys(data, history);
            return 0;
        }
        default: handleSearchKeys(data, history); break;
    }
    if (ctx.field->pendingCursor) {
        data->CursorPos = data->SelectionStart = data->SelectionEnd =
            static_cast<int>(std::min<std::size_t>(*ctx.field->pendingCursor, static_cast<std::size_t>(data->BufTextLen)));
        ctx.field->pendingCursor.reset();
    }
    return 0;
}

// A name another window asked for goes in at the field's cursor (its end when the field was never
// used); the field takes the keyboard focus on the next frame.
bool applyPendingInsert(CommandLine& commandLine, FieldState& field, ImGuiID inputId) {
    if (!pending_command_insert) return false;
    const std::string name = std::move(*pending_command_insert);
    pending_command_insert.reset();
    ImGuiInputTextState* state = ImGui::GetInputTextState(inputId);
    const std::size_t cursor = state && std::string_view(state->TextA.Data ? state->TextA.Data : "") == cmdinput
                                   ? static_cast<std::size_t>(state->GetCursorPos())
                                   : cmdinput.size();
    const Console::Insertion insertion = Console::insertAtCursor(cmdinput, cursor, name, Console::COMMAND_MAX_BYTES);
    if (!insertion.fitted) {
        if (!name.empty()) commandLine.addLogEntry("Client", "No room for that name in the command line.");
        return true;
    }
    cmdinput = insertion.text;
    field.pendingCursor = insertion.cursor;
    if (state && ImGui::GetActiveID() == inputId) state->ReloadUserBufAndKeepSelection();
    return true;
}

// ---- The command log of "cmd.exe": every row kept, measured once, only the rows in view drawn.

struct LogView {
    Console::RowHeights heights;
    bool scrolledBack = false;       // the player has left the newest rows: the view is split
    uint64_t addedWhenLeft = 0;      // rows ever added when the view left the bottom
    ImGuiWindow* history = nullptr;  // the log's scrolling region, as drawn this frame
    const ImGuiContext* context = nullptr;
    const CommandLine* owner = nullptr;
};

// One view per command line and UI context (a new one starts at the bottom).
LogView& logView(const CommandLine& commandLine) {
    static LogView view;
    if (view.context != ImGui::GetCurrentContext() || view.owner != &commandLine) {
        view = LogView{};
        view.context = ImGui::GetCurrentContext();
        view.owner = &commandLine;
    }
    view.history = nullptr;
    return view;
}

// A row's lines: its output cut at line feeds (a final line feed adds no empty line).
template <class Visit>
void forEachLine(std::string_view rest, Visit visit) {
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        visit(rest.substr(0, end));
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
}

// A row's colour by its kind, the same in "cmd.exe" and "log.txt".
ImVec4 rowColour(Console::RowKind kind) {
    const ImVec4* colours = ImGui::GetStyle().Colors;
    switch (kind) {
        case Console::RowKind::Acknowledged: return colours[ImGuiCol_CheckMark];
        case Console::RowKind::Refused: return colours[ImGuiCol_PlotHistogram];
        case Console::RowKind::Chat: return colours[ImGuiCol_DragDropTarget];
        case Console::RowKind::Error: return colours[ImGuiCol_PlotLinesHovered];
        case Console::RowKind::Other: break;
    }
    return colours[ImGuiCol_Text];
}

void drawRow(const CommandLogEntry& row) {
    // An automation highlight wins; otherwise the row's kind colours it, as in "log.txt".
    const bool coloured = row.colour || (!row.mention && row.kind != Console::RowKind::Other);
    if (coloured) {
        ImGui::PushStyleColor(ImGuiCol_Text,
                              row.colour ? ImGui::ColorConvertU32ToFloat4(highlightColour(*row.colour)) : rowColour(row.kind));
    }
    forEachLine(row.output, [&row](std::string_view line) {
        if (row.mention) {
            mentionTextWrapped(line);
        } else {
            visibleText(line);
        }
    });
    if (coloured) ImGui::PopStyleColor();
}

// The height of one line as visibleText draws it (escaped when it must be), wrapped at `width`.
float lineHeight(std::string_view line, float width) {
    if (!Console::needsLogEscaping(line)) return ImGui::CalcTextSize(line.data(), line.data() + line.size(), false, width).y;
    const std::string shown = Console::escapeForLog(line);
    return ImGui::CalcTextSize(shown.data(), shown.data() + shown.size(), false, width).y;
}

// The rows of `rows` from `begin` on that lie in view of the current (child) window, each line
// word-wrapped at its right edge; the space of the others is kept so the scroll bar is true.
void drawRowsInView(const CommandHistory& rows, uint64_t firstNumber, Console::RowHeights& heights) {
    const float spacing = ImGui::GetStyle().ItemSpacing.y;
    const float width = ImGui::GetContentRegionAvail().x;
    heights.update(firstNumber, rows.size(), width + ImGui::GetFontSize() * 100000.0f, [&](std::size_t i) {
        float h = 0.0f;
        forEachLine(rows[i].output, [&](std::string_view line) { h += lineHeight(line, width) + spacing; });
        return h;
    });
    if (rows.empty()) return;
    const float startY = ImGui::GetCursorPosY();
    const float scrollY = ImGui::GetScrollY();
    const std::size_t first = heights.rowAt(std::max(0.0f, scrollY - startY));
    const std::size_t last = std::min(rows.size(), heights.rowAt(scrollY + ImGui::GetWindowHeight()) + 1);
    ImGui::SetCursorPosY(startY + heights.top(first));
    for (std::size_t i = first; i < last; ++i) drawRow(rows[i]);
    ImGui::SetCursorPosY(startY + heights.total() - spacing);
    ImGui::Dummy(ImVec2(0.0f, 0.0f));
}

// The log above the input line. At the bottom it follows new rows. Scrolled back (the wheel, the
// scroll bar, PageUp/PageDown, Ctrl-Home) it stays where the player reads, and the newest rows stay
// in sight in a strip below it, under a line that counts the rows that came meanwhile, until the
// player returns to the bottom (Ctrl-End, the line, or scrolling down).
void drawCommandLog(const CommandLine& commandLine, float inputLineHeight, bool fieldActive) {
    LogView& view = logView(commandLine);
    const CommandHistory& rows = commandLine.getCommandHistory();
    const uint64_t added = commandLine.logRowsAdded();
    const uint64_t firstNumber = added - rows.size();
    const ImGuiIO& io = ImGui::GetIO();
    const bool keys = fieldActive || ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows);
    // PageUp and PageDown belong to the log while the field or the window has the keyboard (claimed
    // frame after frame, as the field claims its keys), so keyboard navigation never takes them
    // and the keyboard away from the field.
    const ImGuiID logKeys = ImGui::GetID("##LogKeys");
    if (keys) {
        ImGui::SetKeyOwner(ImGuiKey_PageUp, logKeys);
        ImGui::SetKeyOwner(ImGuiKey_PageDown, logKeys);
    }
    const bool pageUp = keys && ImGui::IsKeyPressed(ImGuiKey_PageUp, ImGuiInputFlags_Repeat, logKeys);
    const bool pageDown = keys && ImGui::IsKeyPressed(ImGuiKey_PageDown, ImGuiInputFlags_Repeat, logKeys);
    const bool toTop = keys && io.KeyCtrl && ImGui::IsKeyPressed(ImGuiKey_Home, false);
    bool toBottom = keys && io.KeyCtrl && ImGui::IsKeyPressed(ImGuiKey_End, false);

    const float fullHeight = std::max(1.0f, ImGui::GetContentRegionAvail().y - inputLineHeight);
    const float line = ImGui::GetTextLineHeightWithSpacing();
    float tailHeight = 0.0f;
    if (view.scrolledBack) tailHeight = std::min(std::max(line * 3.0f, fullHeight * 0.3f), fullHeight * 0.5f);
    const float markerHeight = view.scrolledBack ? ImGui::GetFrameHeightWithSpacing() : 0.0f;
    const float upperHeight =
        std::max(line, fullHeight - tailHeight - markerHeight - (view.scrolledBack ? ImGui::GetStyle().ItemSpacing.y : 0.0f));

    if (ImGui::BeginChild("history", ImVec2(0.0f, view.scrolledBack ? upperHeight : -inputLineHeight), ImGuiChildFlags_Borders)) {
        view.history = ImGui::GetCurrentWindow();
        ImGui::PushTextWrapPos(0.0f);
        drawRowsInView(rows, firstNumber, view.heights);
        ImGui::PopTextWrapPos();
        const float page = std::max(line, ImGui::GetWindowHeight() - line);
        if (pageUp) ImGui::SetScrollY(std::max(0.0f, ImGui::GetScrollY() - page));
        if (pageDown) ImGui::SetScrollY(std::min(ImGui::GetScrollMaxY(), ImGui::GetScrollY() + page));
        if (toTop) ImGui::SetScrollY(0.0f);
        const bool atBottom = ImGui::GetScrollY() >= ImGui::GetScrollMaxY() - 0.5f;
        if (toBottom || (atBottom && !pageUp && !toTop)) {
            ImGui::SetScrollHereY(1.0f);
            view.scrolledBack = false;
        } else if (!view.scrolledBack && (!atBottom || pageUp || toTop)) {
            view.scrolledBack = true;
            view.addedWhenLeft = added;
        }
    }
    ImGui::EndChild();
    if (!view.scrolledBack || tailHeight <= 0.0f) return;

    // The line between the part read back and the newest rows; a click on it returns to the bottom.
    const uint64_t arrived = added - std::min(added, view.addedWhenLeft);
    const std::string marker = arrived == 0
                                   ? std::string("Newest rows below. Ctrl-End: back to them")
                                   : std::to_string(arrived) + (arrived == 1 ? " new row" : " new rows") + " below. Ctrl-End: back to them";
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyle().Colors[ImGuiCol_TextDisabled]);
    if (ImGui::Selectable(marker.c_str(), false, 0, ImVec2(0.0f, 0.0f))) toBottom = true;
    ImGui::PopStyleColor();
    if (ImGui::BeginChild("##newest", ImVec2(0.0f, tailHeight), ImGuiChildFlags_Borders, ImGuiWindowFlags_NoScrollWithMouse)) {
        // The last rows, as many as can show, oldest first, the newest at the bottom.
        ImGui::PushTextWrapPos(0.0f);
        const std::size_t shown = std::min<std::size_t>(rows.size(), static_cast<std::size_t>(tailHeight / line) + 1);
        for (std::size_t i = rows.size() - shown; i < rows.size(); ++i) drawRow(rows[i]);
        ImGui::PopTextWrapPos();
        ImGui::SetScrollHereY(1.0f);
    }
    ImGui::EndChild();
    if (toBottom && view.history) {
        view.scrolledBack = false;
        ImGui::SetScrollY(view.history, FLT_MAX);  // clamped to the bottom when the log is next drawn
    }
}

}  // namespace

bool filterField(const char* label, const char* hint, std::string& text) {
    const bool enter = inputTextString(label, hint, text, ImGuiInputTextFlags_EnterReturnsTrue);
    const bool edited = ImGui::IsItemEdited();
    if (enter) requestCommandFocus();
    return edited;
}

bool takeTypedAhead(std::string& text) {
    ImGuiIO& io = ImGui::GetIO();
    if (io.InputQueueCharacters.empty() || io.KeyCtrl || io.KeyAlt) return false;
    for (ImWchar c : io.InputQueueCharacters) {
        if (c < 0x20 || c == 0x7F) continue;
        char utf8[5] = {};
        ImTextCharToUtf8(utf8, c);
        if (text.size() + std::strlen(utf8) <= Console::COMMAND_MAX_BYTES) text += utf8;
    }
    io.InputQueueCharacters.resize(0);
    return true;
}

namespace {

// The command field claims the keyboard this frame though it does not have it (`take`): the desktop
// has just appeared (after a login), Escape was pressed in another window, or text was typed while
// no text field had the keyboard (a click on a map window took it); that text goes into the field.
// Until the field has the keyboard (a focus request takes effect a frame or two later), an Enter
// pressed meanwhile sends the line (`enter`), so a line typed the moment the desktop appears, or
// typed into a map window, is sent whole.
struct KeyboardClaim {
    bool take = false;
    bool enter = false;
};

KeyboardClaim commandFieldClaim(std::string& text, bool active) {
    // A window's first frames may not take a focus request: it is asked again for a few frames
    // after the desktop appeared, until the field has the keyboard.
    constexpr int APPEARING_FRAMES = 2;
    // How long a claim waits for the field to have the keyboard: Enter meanwhile sends the line.
    constexpr int CLAIM_FRAMES = 3;
    static int lastDrawnFrame = -10;
    static int appearingLeft = 0;
    static int claimLeft = 0;
    const int frame = ImGui::GetFrameCount();
    if (frame != lastDrawnFrame + 1) appearingLeft = APPEARING_FRAMES;
    lastDrawnFrame = frame;
    if (active) appearingLeft = claimLeft = 0;
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    KeyboardClaim claim;
    if (appearingLeft > 0) {
        --appearingLeft;
        takeTypedAhead(text);
        claim.take = true;
    } else if (!active && g.ActiveId == 0 && !g.NavWindowingTarget) {  // else another field or the window switcher has the keys
        claim.take = ImGui::IsKeyPressed(ImGuiKey_Escape, false) || takeTypedAhead(text);
    }
    const bool enterPressed = ImGui::IsKeyPressed(ImGuiKey_Enter, false) || ImGui::IsKeyPressed(ImGuiKey_KeypadEnter, false);
    claim.enter = (claim.take || claimLeft > 0) && !active && enterPressed && !text.empty() && g.ActiveId == 0 && !g.NavWindowingTarget;
    if (claim.take && !active) {
        claimLeft = CLAIM_FRAMES;
    } else if (claimLeft > 0) {
        --claimLeft;
    }
    return claim;
}

}  // namespace

// ---- "cmd.exe"

void UIManager::renderCommandLogPanel(Core::Game* game) {
    if (!beginDesktopWindow(Layout::Pane::Command, "cmd.exe", &render_command_line, "Send commands to your ships CPU.")) return;

    CommandLine& commandLine = game->getMutableCommandLine();
    FieldState& field = fieldState();
    pushFont(game->font_description);
    const float inputLineHeight = ImGui::GetFrameHeightWithSpacing() + ImGui::GetStyle().ItemSpacing.y;
    const ImGuiID inputId = ImGui::GetID("##Input");
    drawCommandLog(commandLine, inputLineHeight, ImGui::GetActiveID() == inputId);

    const bool focusForInsert = applyPendingInsert(commandLine, field, inputId);
    // Enter in a filter elsewhere: the keyboard comes back here, the cursor at the end of the line.
    const bool focusRequested = std::exchange(pending_command_focus, false) && ImGui::GetActiveID() != inputId;
    if (focusRequested && !focusForInsert) field.pendingCursor = cmdinput.size();
    const bool wasActive = ImGui::GetActiveID() == inputId;
    const KeyboardClaim claim = commandFieldClaim(cmdinput, wasActive);
    const bool takeKeyboard = claim.take && !wasActive;

    // While a reverse search runs, the field holds the search text; the line found stands beside it.
    // Escape leaves the search keeping the line found: the key is taken from the field (which would
    // otherwise undo the edit and let go), and the field shows the line from this frame on.
    Console::LineHistory& history = commandLine.history();
    if (wasActive && history.searching() && ImGui::IsKeyPressed(ImGuiKey_Escape, false)) {
        ImGui::SetKeyOwner(ImGuiKey_Escape, ImGui::GetID("##SearchEscape"), ImGuiInputFlags_LockThisFrame);
        cmdinput = history.acceptSearch();
        if (ImGuiInputTextState* state = ImGui::GetInputTextState(inputId)) state->ReloadUserBufAndMoveToEnd();
    } else if (wasActive && ImGui::IsKeyPressed(ImGuiKey_Escape, false)) {
        // Outside a search Escape empties the line and the field keeps the keyboard. The library's
        // own Escape would restore the text the field had when it took the keyboard (a line sent
        // long ago, as the field stays active after Enter) and let go of the keyboard.
        ImGui::SetKeyOwner(ImGuiKey_Escape, ImGui::GetID("##ClearEscape"), ImGuiInputFlags_LockThisFrame);
        cmdinput.clear();
        history.endWalk();
        field.lastTabText.clear();
        if (ImGuiInputTextState* state = ImGui::GetInputTextState(inputId)) state->ReloadUserBufAndMoveToEnd();
    }
    const bool searching = history.searching();
    if (searching) {
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted(history.searchFailed() ? "(failing reverse-i-search)" : "(reverse-i-search)");
        ImGui::SameLine();
        ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x * 0.3f);
    } else {
        ImGui::SetNextItemWidth(-FLT_MIN);
    }

    // Taking the keyboard puts the cursor at the end of the line (not the selection a focus request
    // makes), in the frame the field becomes active, before it takes more text.
    if (takeKeyboard && !focusForInsert) field.pendingCursor = cmdinput.size();

    // Enter keeps the field active (the library's own option, for this field only): the focus
    // never leaves it, so what the player types in the frames right after Enter is not lost.
    ImGuiIO& io = ImGui::GetIO();
    const bool keepActive = io.ConfigInputTextEnterKeepActive;
    io.ConfigInputTextEnterKeepActive = true;
    CallbackContext ctx{&cmdinput, &commandLine, &field};
    const ImGuiInputTextFlags flags = ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_CallbackResize |
                                      ImGuiInputTextFlags_CallbackHistory | ImGuiInputTextFlags_CallbackCompletion |
                                      ImGuiInputTextFlags_CallbackEdit | ImGuiInputTextFlags_CallbackAlways;
    bool entered = ImGui::InputText("##Input", cmdinput.data(), cmdinput.capacity() + 1, flags, fieldCallback, &ctx);
    cmdinput.resize(std::strlen(cmdinput.c_str()));  // the library ends a shorter text with a zero byte
    io.ConfigInputTextEnterKeepActive = keepActive;
    if (claim.enter && !searching) entered = true;  // Enter while the field was still taking the keyboard
    // Ctrl-P pauses and resumes all automation.
    if (wasActive && ctrlPressed(ImGuiKey_P)) game->automation().engine().setPaused(!game->automation().engine().paused());

    bool refocus = focusForInsert || takeKeyboard || focusRequested;
    if (field.cutRow) {
        field.cutRow = false;
        commandLine.addLogEntry("Client",
                                "Line cut to " + std::to_string(Console::COMMAND_MAX_BYTES) + " bytes, the longest a command can be.");
    }
    if (!field.tabList.empty()) {
        std::string names;
        for (std::size_t i = 0; i < field.tabList.size(); ++i) names += (i ? ", " : "") + field.tabList[i];
        if (field.tabListMore) names += " and " + std::to_string(field.tabListMore) + " more";
        commandLine.addLogEntry("Tab", names);
        field.tabList.clear();
    }

    if (entered) {
        std::string line = history.searching() ? history.acceptSearch() : cmdinput;
        line.resize(Console::utf8CutLength(line, Console::COMMAND_MAX_BYTES));
        commandLine.recordSubmitted(line);
        std::string name;
        const std::vector<std::string> args = commandLine.parseFullCommand(line, name);
        if (name == "character.db") {
            render_character_info = !render_character_info;
        } else {
            commandLine.interpretCommand(name, args, line, game);
        }
        cmdinput.clear();
        field.lastTabText.clear();
        ImGuiInputTextState* state = ImGui::GetActiveID() == inputId ? ImGui::GetInputTextState(inputId) : nullptr;
        if (state) {
            state->ReloadUserBufAndMoveToEnd();  // the active field shows the cleared buffer from the next frame on
        } else {
            refocus = true;  // submitted without the keyboard: give the field the focus back
        }
    }
    if (refocus) ImGui::SetKeyboardFocusHere(-1);  // the field is the last item drawn so far
    if (searching && history.searching()) {
        ImGui::SameLine();
        const std::optional<std::string> found = history.searchMatch();
        const std::string& shown = found ? *found : std::string();
        ImGui::TextUnformatted(shown.data(), shown.data() + shown.size());
    }
    ImGui::PopFont();
    ImGui::End();
}

// ---- "log.txt"

namespace {

// A line of a row as "log.txt" shows it: escaped (into `buffer`) when it holds control characters
// or bytes that are not UTF-8, as visibleText draws it.
std::string_view shownText(const std::string& text, std::size_t begin, std::size_t length, std::string& buffer) {
    const std::string_view line(text.data() + begin, length);
    if (!Console::needsLogEscaping(line)) return line;
    buffer = Console::escapeForLog(line);
    return buffer;
}

// The lines "log.txt" shows: a row's line feeds make more lines, and each line wraps to the
// window's width. The lines are rebuilt only when the rows or the filter change, their wrapped
// heights only when the width, the font or the time column change (a new row measures its own
// lines alone), so a frame costs the visible lines only.
struct TranscriptLines {
    struct Line {
        uint64_t rowNumber;  // among all rows ever added
        std::size_t row;     // index into the transcript's rows
        std::size_t begin;
        std::size_t length;
        float height = -1.0f;  // wrapped height, < 0 until measured
    };
    std::vector<Line> lines;
    std::vector<float> tops;  // each line's y within the list, and the list's height last
    std::string filter;
    uint64_t added = ~uint64_t{0};
    float measuredWidth = -1.0f;
    float measuredFontSize = -1.0f;
    std::optional<uint64_t> selected;  // the selected row's number among all rows ever added

    // Index into the transcript's rows of the selected row, while it is still kept.
    std::optional<std::size_t> selectedIndex(const Console::Transcript& transcript) const {
        const uint64_t first = transcript.addedCount() - transcript.rows().size();
        if (!selected || *selected < first || *selected >= transcript.addedCount()) return std::nullopt;
        return static_cast<std::size_t>(*selected - first);
    }
    void select(const Console::Transcript& transcript, std::size_t index) {
        selected = transcript.addedCount() - transcript.rows().size() + index;
    }

    void refresh(const Console::Transcript& transcript, const std::string& wanted) {
        if (added == transcript.addedCount() && filter == wanted) return;
        const bool sameFilter = filter == wanted;
        added = transcript.addedCount();
        filter = wanted;
        std::vector<Line> old;
        old.swap(lines);
        const auto& rows = transcript.rows();
        const uint64_t first = transcript.addedCount() - rows.size();
        for (std::size_t index : transcript.filtered(wanted)) {
            const std::string& text = rows[index].text;
            std::size_t begin = 0;
            while (true) {
                const std::size_t end = text.find('\n', begin);
                if (end == std::string::npos) {
                    if (begin < text.size() || begin == 0) lines.push_back({first + index, index, begin, text.size() - begin});
                    break;
                }
                lines.push_back({first + index, index, begin, end - begin});
                begin = end + 1;
            }
        }
        // Lines of rows seen before keep their measured heights (both lists are in row order).
        if (sameFilter) {
            std::size_t k = 0;
            for (Line& line : lines) {
                while (k < old.size() &&
                       (old[k].rowNumber < line.rowNumber || (old[k].rowNumber == line.rowNumber && old[k].begin < line.begin)))
                    ++k;
                if (k < old.size() && old[k].rowNumber == line.rowNumber && old[k].begin == line.begin) line.height = old[k].height;
            }
        }
        tops.clear();
    }

    // Measures the lines not yet measured (all of them when the width or the font changed).
    void measure(const Console::Transcript& transcript, float wrapWidth, float fontSize) {
        if (wrapWidth != measuredWidth || fontSize != measuredFontSize) {
            for (Line& line : lines) line.height = -1.0f;
            measuredWidth = wrapWidth;
            measuredFontSize = fontSize;
            tops.clear();
        }
        if (!tops.empty()) return;
        const float spacing = ImGui::GetStyle().ItemSpacing.y;
        tops.reserve(lines.size() + 1);
        float y = 0.0f;
        for (Line& line : lines) {
            if (line.height < 0.0f) {
                std::string buffer;
                const std::string_view shown = shownText(transcript.rows()[line.row].text, line.begin, line.length, buffer);
                line.height = ImGui::CalcTextSize(shown.data(), shown.data() + shown.size(), false, wrapWidth).y;
            }
            tops.push_back(y);
            y += line.height + spacing;
        }
        tops.push_back(y);
    }
};

TranscriptLines& transcriptLines() {
    static TranscriptLines lines;
    return lines;
}

std::string rowsAsText(const Console::Transcript& transcript, const std::vector<std::size_t>& rows) {
    std::string text;
    for (std::size_t index : rows) {
        text += transcript.rows()[index].text;
        text += '\n';
    }
    return text;
}

}  // namespace

void UIManager::renderTranscriptWindow(Core::Game* game) {
    if (!beginDesktopWindow(Layout::Pane::Transcript, "log.txt", &render_transcript, "The whole transcript of this session.")) return;
    static std::string filter;
    const Console::Transcript& transcript = game->getMutableCommandLine().transcript();
    const bool showTimes = game->settings().transcript_times;

    pushFont(game->font_description);
    ImGui::SetNextItemWidth(-FLT_MIN);
    filterField("##Filter", "Filter", filter);

    TranscriptLines& view = transcriptLines();
    view.refresh(transcript, filter);
    const std::optional<std::size_t> selectedRow = view.selectedIndex(transcript);

    if (ImGui::BeginChild("transcript", ImVec2(0.0f, 0.0f), ImGuiChildFlags_Borders)) {
        // Long lines wrap to the window's width, after the time column when times are shown.
        const float timeWidth = showTimes ? ImGui::CalcTextSize("00:00:00").x + ImGui::GetStyle().ItemSpacing.x : 0.0f;
        const float wrapWidth = std::max(1.0f, ImGui::GetContentRegionAvail().x - timeWidth);
        view.measure(transcript, wrapWidth, ImGui::GetFontSize());
        const float origin = ImGui::GetCursorPosY();
        const float scroll = ImGui::GetScrollY();
        const float shownHeight = ImGui::GetWindowHeight();
        // The visible lines: those whose top lies within the shown part (and the one above it).
        auto firstIt = std::upper_bound(view.tops.begin(), view.tops.end() - 1, scroll - origin);
        std::size_t firstLine = firstIt == view.tops.begin() ? 0 : static_cast<std::size_t>(firstIt - view.tops.begin()) - 1;
        for (std::size_t i = firstLine; i < view.lines.size() && view.tops[i] <= scroll - origin + shownHeight; ++i) {
            const TranscriptLines::Line& line = view.lines[i];
            const Console::TranscriptRow& row = transcript.rows()[line.row];
            std::string buffer;
            const std::string_view shown = shownText(row.text, line.begin, line.length, buffer);
            const char* begin = shown.data();
            const char* end = begin + shown.size();
            ImGui::SetCursorPosY(origin + view.tops[i]);
            ImGui::PushID(static_cast<int>(i));
            const bool selected = selectedRow == line.row;
            const ImVec2 start = ImGui::GetCursorScreenPos();
            if (ImGui::Selectable("##row", selected, ImGuiSelectableFlags_AllowOverlap, ImVec2(0.0f, line.height)))
                view.select(transcript, line.row);
            if (ImGui::BeginPopupContextItem("row menu")) {
                view.select(transcript, line.row);
                if (ImGui::MenuItem("Copy row")) ImGui::SetClipboardText(rowsAsText(transcript, {line.row}).c_str());
                if (ImGui::MenuItem("Copy all shown")) ImGui::SetClipboardText(rowsAsText(transcript, transcript.filtered(filter)).c_str());
                ImGui::EndPopup();
            }
            ImGui::SetCursorScreenPos(start);
            if (showTimes) {
                if (line.begin == 0) {
                    const std::string time = Console::clockTime(row.time);
                    ImGui::TextDisabled("%s", time.c_str());
                } else {
                    ImGui::Dummy(ImVec2(timeWidth - ImGui::GetStyle().ItemSpacing.x, 0.0f));
                }
                ImGui::SameLine();
            }
            if (row.mention) drawMentionBand(begin, end, wrapWidth);
            if (row.gagged && line.begin == 0) {
                ImGui::TextDisabled("(gagged)");
                ImGui::SameLine();
            }
            ImGui::PushStyleColor(ImGuiCol_Text, row.mention  ? MENTION_TEXT_COLOUR
                                                 : row.gagged ? ImGui::GetStyle().Colors[ImGuiCol_TextDisabled]
                                                 : row.colour ? ImGui::ColorConvertU32ToFloat4(highlightColour(*row.colour))
                                                              : rowColour(row.kind));
            ImGui::PushTextWrapPos(0.0f);
            ImGui::TextUnformatted(begin, end);
            ImGui::PopTextWrapPos();
            ImGui::PopStyleColor();
            ImGui::PopID();
        }
        // The list's full height, so that the scroll bar covers every line.
        ImGui::SetCursorPosY(origin + view.tops.back());
        ImGui::Dummy(ImVec2(0.0f, 0.0f));
        if (selectedRow && ImGui::IsWindowFocused() && ImGui::GetIO().KeyCtrl && ImGui::IsKeyPressed(ImGuiKey_C, false)) {
            ImGui::SetClipboardText(rowsAsText(transcript, {*selectedRow}).c_str());
        }
        if (ImGui::GetScrollY() >= ImGui::GetScrollMaxY()) ImGui::SetScrollHereY(1.0f);
    }
    ImGui::EndChild();
    ImGui::PopFont();
    ImGui::End();
}

}  // namespace ROZUdeduz::UI
