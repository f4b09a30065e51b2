#pragma once

// Small drawing helpers shared by the UI manager's sources (screens, desktop, console windows).
#include <imgui.h>

namespace ROZUdeduz::UI {

// Pushes a UI font at its own size; a missing font keeps the current one.
inline void pushFont(ImFont* font) { ImGui::PushFont(font, font ? font->LegacySize : 0.0f); }

inline void tooltipIfHovered(const char* text) {
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", text);
}

// Opens one of the desktop's closable windows at its first-use place and size. False when it is
// collapsed or clipped: the window is then already ended, with its tooltip on the title bar.
inline bool beginDesktopWindow(const char* title, bool* open, ImVec2 position, ImVec2 size, const char* tooltip) {
    ImGui::SetNextWindowPos(position, ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowSize(size, ImGuiCond_FirstUseEver);
    if (ImGui::Begin(title, open)) return true;
    tooltipIfHovered(tooltip);
    ImGui::End();
    return false;
}

}  // namespace ROZUdeduz::UI
