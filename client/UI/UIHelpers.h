#pragma once

// Small drawing helpers shared by the UI manager's sources (screens, desktop, console windows).
#include <imgui.h>

#include <string>
#include <string_view>

#include "Console/LogEscape.h"
#include "UI/DesktopWindows.h"

namespace ROZUdeduz::UI {

// Pushes a UI font at its own size; a missing font keeps the current one.
inline void pushFont(ImFont* font) { ImGui::PushFont(font, font ? font->LegacySize : 0.0f); }

// One line of a log row as text. Control characters and bytes that are not UTF-8 (which the UI
// library would draw as a missing glyph, skip, or break the line at) are drawn escaped as the log
// lines write them (\x1b, \u0085); the row itself keeps the bytes it was given.
inline void visibleText(std::string_view line) {
    if (!Console::needsLogEscaping(line)) {
        ImGui::TextUnformatted(line.data(), line.data() + line.size());
        return;
    }
    const std::string shown = Console::escapeForLog(line);
    ImGui::TextUnformatted(shown.data(), shown.data() + shown.size());
}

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
