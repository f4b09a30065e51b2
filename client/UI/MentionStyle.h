#pragma once

// How a row that names the player looks in "cmd.exe", "log.txt" and "chat.log": an amber band
// behind the row and warm text.
#include <imgui.h>

#include <string>
#include <string_view>

#include "Console/LogEscape.h"

namespace ROZUdeduz::UI {

inline constexpr ImVec4 MENTION_TEXT_COLOUR{1.0f, 0.86f, 0.45f, 1.0f};
inline constexpr ImU32 MENTION_BAND_COLOUR = IM_COL32(150, 95, 10, 120);

// Draws the band behind text about to be drawn at the cursor, wrapped at `wrapWidth` (<= 0: not
// wrapped), as wide as the window's content region.
inline void drawMentionBand(const char* begin, const char* end, float wrapWidth) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const ImVec2 size = ImGui::CalcTextSize(begin, end, false, wrapWidth);
    const float width = ImGui::GetContentRegionAvail().x;
    ImGui::GetWindowDrawList()->AddRectFilled(at, ImVec2(at.x + (width > size.x ? width : size.x), at.y + size.y), MENTION_BAND_COLOUR);
}

// A mention row's line, wrapped to the content region, on its band (escaped as visibleText does).
inline void mentionTextWrapped(std::string_view line) {
    std::string escaped;
    if (Console::needsLogEscaping(line)) {
        escaped = Console::escapeForLog(line);
        line = escaped;
    }
    const float wrapWidth = ImGui::GetContentRegionAvail().x;
    drawMentionBand(line.data(), line.data() + line.size(), wrapWidth);
    ImGui::PushStyleColor(ImGuiCol_Text, MENTION_TEXT_COLOUR);
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(line.data(), line.data() + line.size());
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
}

}  // namespace ROZUdeduz::UI
