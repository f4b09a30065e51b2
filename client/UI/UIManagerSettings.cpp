// The desktop's "Settings" window (its item is in the "Main" menu, UIManager.cpp) and the settings
// the UI puts into effect itself.
#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "Core/Game.h"
#include "Settings/Settings.h"
#include "UI/DesktopState.h"
#include "UI/DesktopWindows.h"
#include "UI/SettingsWindow.h"
#include "UI/UIHelpers.h"
#include "UI/UIManager.h"

namespace ROZUdeduz::UI {

void applyUiScale(double scale) {
    if (!ImGui::GetCurrentContext()) return;
    if (!std::isfinite(scale)) scale = Settings::UI_SCALE_MIN;
    ImGui::GetStyle().FontScaleMain = static_cast<float>(std::clamp(scale, Settings::UI_SCALE_MIN, Settings::UI_SCALE_MAX));
}

float uiScale() { return ImGui::GetCurrentContext() ? ImGui::GetStyle().FontScaleMain : 1.0f; }

void applyMapNamesDefault(bool shown) { show_names_scene = show_names_system = show_names_map = shown; }

void UIManager::renderSettingsWindow(Core::Game* game) {
    placeDesktopWindow(Layout::Pane::Settings, "Settings", true);
    // Sized by its contents on every frame, so it fits at any UI scale.
    const bool visible = ImGui::Begin("Settings", &render_settings, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoCollapse);
    observeDesktopWindow(Layout::Pane::Settings, true);
    if (!visible) {
        ImGui::End();
        return;
    }
    Settings::Settings& settings = game->settings();
    Core::AudioManager& audio = game->getAudioManager();
    const float sliderWidth = ImGui::GetFontSize() * 14.0f;
    bool save = false;

    ImGui::SeparatorText("Sound");
    ImGui::SetNextItemWidth(sliderWidth);
    if (ImGui::SliderInt("Master volume", &settings.master_volume, Settings::VOLUME_MIN, Settings::VOLUME_MAX, "%d",
                         ImGuiSliderFlags_AlwaysClamp)) {
        audio.setMasterVolumeSFX(settings.master_volume);
    }
    save |= ImGui::IsItemDeactivatedAfterEdit();
    tooltipIfHovered("The volume of every sound effect, 0 to 128.");
    if (ImGui::Checkbox("Mute", &settings.mute)) {
        audio.setMute(settings.mute);
        save = true;
    }

    ImGui::SeparatorText("Display");
    ImGui::SetNextItemWidth(sliderWidth);
    // Applied when the slider is let go: text that grows under the pointer would move the slider itself.
    ImGui::SliderScalar("UI scale", ImGuiDataType_Double, &settings.ui_scale, &Settings::UI_SCALE_MIN, &Settings::UI_SCALE_MAX, "%.2f",
                        ImGuiSliderFlags_AlwaysClamp);
    if (ImGui::IsItemDeactivatedAfterEdit()) {
        applyUiScale(settings.ui_scale);
        save = true;
    }
    tooltipIfHovered("The size of all text, 1.0 to 2.0.");
    if (ImGui::Checkbox("Show names on the maps", &settings.map_names)) {
        applyMapNamesDefault(settings.map_names);
        save = true;
    }
    tooltipIfHovered("\"Show names\" of camera.exe, system_map.exe and universe_map.exe when the client starts (set for all three now).");

    ImGui::SeparatorText("Command line");
    if (ImGui::Checkbox("Keep the command history", &settings.history_enabled)) {
        game->getMutableCommandLine().setHistoryEnabled(settings.history_enabled);
        save = true;
    }
    tooltipIfHovered("Lines sent in cmd.exe are kept per server and user name for Up, Down and Ctrl-R in later runs.");

    ImGui::End();
    if (save) game->saveSettings();
}

}  // namespace ROZUdeduz::UI
