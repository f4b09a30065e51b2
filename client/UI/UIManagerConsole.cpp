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
#include <vector>

#include "Console/CommandText.h"
#include "Console/LineHistory.h"
#include "Core/Game.h"
#include "UI/CommandField.h"
#include "UI/CommandLine.h"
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

}  // namespace

// ---- "cmd.exe"

void UIManager::renderCommandLogPanel(Core::Game* game) {
    if (!beginDesktopWindow("cmd.exe", &render_command_line, ImVec2(5.0f, 400.0f), ImVec2(1265.0f, 315.0f),
                            "Send commands to your ships CPU."))
        return;

    CommandLine& commandLine = game->getMutableCommandLine();
    FieldState& field = fieldState();
    pushFont(game->font_description);
    const float inputLineHeight = ImGui::GetFrameHeightWithSpacing() + ImGui::GetStyle().ItemSpacing.y;
    if (ImGui::BeginChild("history", ImVec2(0.0f, -inputLineHeight), ImGuiChildFlags_Borders)) {
        ImGui::PushTextWrapPos(0.0f);
        for (const CommandLogEntry& row : commandLine.getCommandHistory()) {
            if (row.colour) ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(highlightColour(*row.colour)));
            std::string_view rest = row.output;
            while (!rest.empty()) {
                const std::size_t end = rest.find('\n');
                const std::string_view line = rest.substr(0, end);
                visibleText(line);
                if (end == std::string_view::npos) break;
                rest.remove_prefix(end + 1);
            }
            if (row.colour) ImGui::PopStyleColor();
        }
        ImGui::PopTextWrapPos();
        if (ImGui::GetScrollY() >= ImGui::GetScrollMaxY()) ImGui::SetScrollHereY(1.0f);
    }
    ImGui::EndChild();

    const ImGuiID inputId = ImGui::GetID("##Input");
    const bool focusForInsert = applyPendingInsert(commandLine, field, inputId);
    const bool wasActive = ImGui::GetActiveID() == inputId;

    // While a reverse search runs, the field holds the search text; the line found stands beside it.
    // Escape leaves the search keeping the line found: the key is taken from the field (which would
    // otherwise undo the edit and let go), and the field shows the line from this frame on.
    Console::LineHistory& history = commandLine.history();
    if (wasActive && history.searching() && ImGui::IsKeyPressed(ImGuiKey_Escape, false)) {
        ImGui::SetKeyOwner(ImGuiKey_Escape, ImGui::GetID("##SearchEscape"), ImGuiInputFlags_LockThisFrame);
        cmdinput = history.acceptSearch();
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

    // Enter keeps the field active (the library's own option, for this field only): the focus
    // never leaves it, so what the player types in the frames right after Enter is not lost.
    ImGuiIO& io = ImGui::GetIO();
    const bool keepActive = io.ConfigInputTextEnterKeepActive;
    io.ConfigInputTextEnterKeepActive = true;
    CallbackContext ctx{&cmdinput, &commandLine, &field};
    const ImGuiInputTextFlags flags = ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_CallbackResize |
                                      ImGuiInputTextFlags_CallbackHistory | ImGuiInputTextFlags_CallbackCompletion |
                                      ImGuiInputTextFlags_CallbackEdit | ImGuiInputTextFlags_CallbackAlways;
    const bool entered = ImGui::InputText("##Input", cmdinput.data(), cmdinput.capacity() + 1, flags, fieldCallback, &ctx);
    cmdinput.resize(std::strlen(cmdinput.c_str()));  // the library ends a shorter text with a zero byte
    io.ConfigInputTextEnterKeepActive = keepActive;
    // Ctrl-P pauses and resumes all automation.
    if (wasActive && ctrlPressed(ImGuiKey_P)) commandLine.automation().setPaused(!commandLine.automation().paused());

    bool refocus = focusForInsert;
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

// The lines "log.txt" shows: a row's line feeds make more lines. Rebuilt only when the rows or the
// filter change, so a frame costs the visible lines only.
struct TranscriptLines {
    struct Line {
        std::size_t row;
        std::size_t begin;
        std::size_t length;
    };
    std::vector<Line> lines;
    std::string filter;
    uint64_t added = ~uint64_t{0};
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
        added = transcript.addedCount();
        filter = wanted;
        lines.clear();
        const auto& rows = transcript.rows();
        for (std::size_t index : transcript.filtered(wanted)) {
            const std::string& text = rows[index].text;
            std::size_t begin = 0;
            while (true) {
                const std::size_t end = text.find('\n', begin);
                if (end == std::string::npos) {
                    if (begin < text.size() || begin == 0) lines.push_back({index, begin, text.size() - begin});
                    break;
                }
                lines.push_back({index, begin, end - begin});
                begin = end + 1;
            }
        }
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
    if (!beginDesktopWindow("log.txt", &render_transcript, ImVec2(225.0f, 60.0f), ImVec2(700.0f, 330.0f),
                            "The whole transcript of this session."))
        return;
    static std::string filter;
    const Console::Transcript& transcript = game->getMutableCommandLine().transcript();

    pushFont(game->font_description);
    ImGui::SetNextItemWidth(-FLT_MIN);
    ImGui::InputTextWithHint(
        "##Filter", "Filter", filter.data(), filter.capacity() + 1, ImGuiInputTextFlags_CallbackResize,
        [](ImGuiInputTextCallbackData* data) {
            auto* text = static_cast<std::string*>(data->UserData);
            text->resize(static_cast<std::size_t>(data->BufTextLen));
            data->Buf = text->data();
            return 0;
        },
        &filter);
    filter.resize(std::strlen(filter.c_str()));

    TranscriptLines& view = transcriptLines();
    view.refresh(transcript, filter);
    const std::optional<std::size_t> selectedRow = view.selectedIndex(transcript);

    if (ImGui::BeginChild("transcript", ImVec2(0.0f, 0.0f), ImGuiChildFlags_Borders, ImGuiWindowFlags_HorizontalScrollbar)) {
        ImGuiListClipper clipper;
        clipper.Begin(static_cast<int>(view.lines.size()));
        while (clipper.Step()) {
            for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
                const TranscriptLines::Line& line = view.lines[static_cast<std::size_t>(i)];
                const Console::TranscriptRow& row = transcript.rows()[line.row];
                const char* begin = row.text.data() + line.begin;
                ImGui::PushID(i);
                const bool selected = selectedRow == line.row;
                const ImVec2 start = ImGui::GetCursorScreenPos();
                if (ImGui::Selectable("##row", selected, ImGuiSelectableFlags_AllowOverlap)) view.select(transcript, line.row);
                if (ImGui::BeginPopupContextItem("row menu")) {
                    view.select(transcript, line.row);
                    if (ImGui::MenuItem("Copy row")) ImGui::SetClipboardText(rowsAsText(transcript, {line.row}).c_str());
                    if (ImGui::MenuItem("Copy all shown"))
                        ImGui::SetClipboardText(rowsAsText(transcript, transcript.filtered(filter)).c_str());
                    ImGui::EndPopup();
                }
                ImGui::SetCursorScreenPos(start);
                ImGui::PushStyleColor(ImGuiCol_Text, row.gagged   ? ImGui::GetStyle().Colors[ImGuiCol_TextDisabled]
                                                     : row.colour ? ImGui::ColorConvertU32ToFloat4(highlightColour(*row.colour))
                                                                  : rowColour(row.kind));
                if (row.gagged && line.begin == 0) {
                    ImGui::TextUnformatted("(gagged)");
                    ImGui::SameLine();
                }
                visibleText(std::string_view(begin, line.length));
                ImGui::PopStyleColor();
                ImGui::PopID();
            }
        }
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
