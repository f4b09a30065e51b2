// "automation.db": the automation rules by kind, each with its switch, hit count, the last row it
// matched and when, and its last error; the scripts with their load errors; and a row to try the
// patterns against (one of the newest server rows, or any text), which shows for every trigger,
// highlight and gag whether it would match: the way to find out why a trigger never fires. The
// rules live in the command line's automation engine; this file only draws them.
#include <imgui.h>

#include <cstring>
#include <ctime>
#include <string>

#include "Automation/Engine.h"
#include "Core/Game.h"
#include "UI/CommandLine.h"
#include "UI/TextField.h"
#include "UI/UIHelpers.h"
#include "UI/UIManager.h"

namespace ROZUdeduz::UI {

namespace {

using Automation::Rule;
using Automation::RuleKind;

// Besides the visible title, this string serves as the header's ID and the table's ID below, so
// two kinds must not share one. The switch has no default, which lets a compiler warn when a new
// kind lacks a case; the final return covers a value outside the listed ones.
const char* kindTitle(RuleKind kind) {
    switch (kind) {
        case RuleKind::Alias: return "Aliases";
        case RuleKind::Trigger: return "Triggers";
        case RuleKind::Highlight: return "Highlights";
        case RuleKind::Gag: return "Gags";
        case RuleKind::Timer: return "Timers";
    }
    return "Rules";
}

// Local time of day without the date, so a time from yesterday looks like one from today. Zero
// stands for "has not happened"; otherwise "14:05:09" takes eight characters and a terminator of
// the 16-byte buffer.
std::string clock(std::time_t when) {
    if (when == 0) return "never";
    std::tm local{};
    localtime_r(&when, &local);
    char text[16];
    std::strftime(text, sizeof text, "%H:%M:%S", &local);
    return text;
}

// Text from the server or the player, one line, control characters as '?'.
std::string oneLine(const std::string& text, std::size_t maxBytes = 200) {
    // The limit counts bytes, not characters, and leaves out the dots: 205 bytes with a limit of
    // 200 come back as 200 plus "...".
    std::string out = text.substr(0, maxBytes);
    // Where char is signed, the bytes of UTF-8 letters are negative; without the cast they would
    // count as below 0x20 and turn into '?'.
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    if (text.size() > maxBytes) out += "...";
    return out;
}

// Draws without format parsing, so a '%' in a rule or row stays plain text.
void text(const std::string& s) { ImGui::TextUnformatted(s.data(), s.data() + s.size()); }

}  // namespace

void UIManager::renderAutomationWindow(Core::Game* game) {
    if (!beginDesktopWindow(Layout::Pane::Automation, "automation.db", &render_automation,
                            "Aliases, triggers, highlights, gags, timers and scripts."))
        return;
    Automation::Engine& engine = game->automation().engine();
    pushFont(game->font_description);

    // The label is chosen before the click is handled, while the line beside it asks the engine
    // again; on the frame of a click the sentence already tells the new state and the label
    // follows a frame later.
    if (ImGui::Button(engine.paused() ? "Resume" : "Pause")) engine.setPaused(!engine.paused());
    ImGui::SameLine();
    ImGui::TextUnformatted(engine.paused() ? "Automation is paused (Ctrl-P in cmd.exe)."
                                           : "Automation runs (Ctrl-P in cmd.exe pauses it).");

    // The row the patterns are tried against.
    static std::string tryRow;
    // A negative width is measured from the right edge, leaving 140 units for the combo on the
    // same line.
    ImGui::SetNextItemWidth(-140.0f);
    inputTextString("##TryRow", "Try the patterns on a row (type one, or pick a recent server row)", tryRow);
    ImGui::SameLine();
    if (ImGui::BeginCombo("##Recent", "Recent rows", ImGuiComboFlags_NoPreview | ImGuiComboFlags_HeightLarge)) {
        const auto& rows = engine.recentRows();
        if (rows.empty()) ImGui::TextDisabled("No server rows yet.");
        // Walks from the last element to the first. The test comes before the decrement, so three
        // rows give 2, 1, 0 and an empty list ends at once without the unsigned index wrapping.
        for (std::size_t i = rows.size(); i-- > 0;) {
            // Equal rows would otherwise share an ID, since a Selectable takes its ID from its
            // label.
            ImGui::PushID(static_cast<int>(i));
            // Only the label is shortened and cleaned; the patterns get the row exactly as the
            // engine stored it.
            if (ImGui::Selectable(oneLine(rows[i], 120).c_str())) tryRow = rows[i];
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }

    const auto rules = engine.rules();
    for (RuleKind kind : Automation::RULE_KINDS) {
        std::size_t count = 0;
        for (const auto& rule : rules) count += rule->kind == kind;
        // ImGui takes the ID from "###" onwards, so a header stays open or closed when its count
        // changes, as from "Triggers (3)" to "Triggers (4)".
        const std::string header = std::string(kindTitle(kind)) + " (" + std::to_string(count) + ")###" + kindTitle(kind);
        if (!ImGui::CollapsingHeader(header.c_str(), ImGuiTreeNodeFlags_DefaultOpen)) continue;
        if (count == 0) {
            ImGui::TextDisabled("None. Type #%s in cmd.exe to make one.", Automation::kindName(kind));
            continue;
        }
        const bool patterned = kind == RuleKind::Trigger || kind == RuleKind::Highlight || kind == RuleKind::Gag;
        // The sixth column exists only for kinds with a pattern and while there is a row to try;
        // the column setup and the cells below test this same number, so they stay in step.
        const int columns = patterned && !tryRow.empty() ? 6 : 5;
        // EndTable may be called only after BeginTable returned true, hence the continue.
        if (!ImGui::BeginTable(kindTitle(kind), columns, ImGuiTableFlags_Borders | ImGuiTableFlags_RowBg | ImGuiTableFlags_Resizable))
            continue;
        ImGui::TableSetupColumn("On", ImGuiTableColumnFlags_WidthFixed);
        ImGui::TableSetupColumn(patterned ? "Pattern" : "Rule");
        ImGui::TableSetupColumn("Hits", ImGuiTableColumnFlags_WidthFixed);
        ImGui::TableSetupColumn(patterned ? "Last row matched" : "Last run");
        ImGui::TableSetupColumn("Last error");
        if (columns == 6) ImGui::TableSetupColumn("Tried row", ImGuiTableColumnFlags_WidthFixed);
        ImGui::TableHeadersRow();
        for (const auto& rule : rules) {
            if (rule->kind != kind) continue;
            // Every row's checkbox is labelled "##on"; the rule's id keeps them apart.
            ImGui::PushID(static_cast<int>(rule->id));
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            // The checkbox writes to a copy, so the switch itself changes only through the engine.
            bool on = rule->enabled;
            if (ImGui::Checkbox("##on", &on)) engine.setEnabled(rule->id, on);
            ImGui::TableNextColumn();
            std::string what = oneLine(rule->name);
            if (!rule->body.empty()) what += "  ->  " + oneLine(rule->body);
            if (kind == RuleKind::Highlight) what += "  (" + Automation::colourText(rule->colour) + ")";
            // For a floating-point 2.5, to_string gives "2.500000" and the cut leaves "2.500".
            if (kind == RuleKind::Timer) what += "  every " + std::to_string(rule->seconds).substr(0, 5) + " s";
            if (!rule->script.empty()) what += "  [" + oneLine(rule->script, 60) + "]";
            ImGui::PushTextWrapPos(0.0f);
            text(what);
            ImGui::PopTextWrapPos();
            ImGui::TableNextColumn();
            text(std::to_string(rule->hits));
            ImGui::TableNextColumn();
            // For patterned kinds the matched row follows the time; the others show the time
            // alone.
            text(rule->lastWhen ? clock(rule->lastWhen) + (patterned ? "  " + oneLine(rule->lastRow, 120) : std::string()) : "never");
            ImGui::TableNextColumn();
            if (!rule->lastError.empty()) {
                ImGui::PushTextWrapPos(0.0f);
                text(oneLine(rule->lastError, 300));
                ImGui::PopTextWrapPos();
            }
            if (columns == 6) {
                ImGui::TableNextColumn();
                // Evaluated anew each frame while the header is open, so the result follows the
                // typing. The rule's switch and the pause are not consulted: a rule that is off
                // can still show "matches". A rule without a pattern counts as no match, and a
                // match that hit its limit is told apart from a plain miss.
                const Automation::Pattern::Result r =
                    rule->pattern ? rule->pattern->matchRow(tryRow) : Automation::Pattern::Result::NoMatch;
                text(r == Automation::Pattern::Result::Match      ? "matches"
                     : r == Automation::Pattern::Result::LimitHit ? "match limit"
                                                                  : "no match");
            }
            ImGui::PopID();
        }
        ImGui::EndTable();
    }

    const auto& scripts = engine.scripts();
    const std::string header = "Scripts (" + std::to_string(scripts.size()) + ")###Scripts";
    if (ImGui::CollapsingHeader(header.c_str(), ImGuiTreeNodeFlags_DefaultOpen)) {
        if (scripts.empty())
            ImGui::TextDisabled("None. Put *.lua files into the orbitra/scripts folder of your config folder; #reload loads them.");
        for (const auto& script : scripts) {
            // The load state and the error are independent here, so an error is shown even for a
            // script marked as loaded.
            text(oneLine(script.file, 80) + (script.loaded ? ": loaded" : ": not loaded"));
            if (!script.error.empty()) {
                ImGui::PushTextWrapPos(0.0f);
                text("    " + oneLine(script.error, 300));
                ImGui::PopTextWrapPos();
            }
        }
        // Reloading comes after the loop, when the reference to the engine's script list is no
        // longer being walked.
        if (ImGui::Button("Reload scripts")) engine.reloadScripts();
    }
    // The font was pushed inside this window, so it is popped before the window ends.
    ImGui::PopFont();
    ImGui::End();
}

}  // namespace ROZUdeduz::UI
