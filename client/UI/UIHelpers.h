#pragma once

// Small drawing helpers shared by the UI manager's sources (screens, desktop, console windows).
#include <imgui.h>

#include "UI/DesktopWindows.h"

namespace ROZUdeduz::UI {

// Pushes a UI font at its own size; a missing font keeps the current one.
inline void pushFont(ImFont* font) { ImGui::PushFont(font, font ? font->LegacySize : 0.0f); }

inline void tooltipIfHovered(const char* text) {
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", text);
}

// Opens one of the desktop's closable windows where the layout puts it (until the player moves or
// resizes it). False when it is collapsed or clipped: the window is then already ended, with its
// tooltip on the title bar.
inline bool beginDesktopWindow(Layout::Pane pane, const char* title, bool* open, const char* tooltip) {
    placeDesktopWindow(pane, title);
    const bool visible = ImGui::Begin(title, open);
    observeDesktopWindow(pane);
    if (visible) return true;
    tooltipIfHovered(tooltip);
    ImGui::End();
    return false;
}

}  // namespace ROZUdeduz::UI
