// "replay.exe": the bar of a replay. Play and pause, the speed (0.25x to 16x, or as fast as
// possible), a slider over the session's time that seeks when it is let go, the next command the
// player sent, the time now and in all, and whether automation runs on the replayed rows. The
// state is the replay controller's; this only draws it and passes the clicks on.
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdint>
#include <string>

#include "Core/Game.h"
#include "Replay/ReplayController.h"
#include "UI/UIHelpers.h"
#include "UI/UIManager.h"

namespace ROZUdeduz::UI {

namespace {
// The slider's value while the player drags it (the replay seeks when it is let go).
uint64_t g_replaySeekMs = 0;
bool g_replayDragging = false;
}  // namespace

void UIManager::renderReplayBar(Core::Game* game) {
    Replay::ReplayController* replay = game->replay();
    if (!replay) return;
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(ImVec2(viewport->WorkPos.x + viewport->WorkSize.x * 0.5f, viewport->WorkPos.y + 8.0f), ImGuiCond_FirstUseEver,
                            ImVec2(0.5f, 0.0f));
    ImGui::SetNextWindowSize(ImVec2(620.0f, 0.0f), ImGuiCond_FirstUseEver);
    if (!ImGui::Begin("replay.exe", nullptr, ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoFocusOnAppearing)) {
        ImGui::End();
        return;
    }
    // Above the desktop's windows, without taking the keyboard from cmd.exe.
    ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
    if (ImGui::Button(replay->playing() ? "Pause" : "Play", ImVec2(64.0f, 0.0f))) replay->togglePlaying();
    ImGui::SameLine();
    if (ImGui::Button("Next command")) game->replayStep();
    tooltipIfHovered("Plays up to the next command you sent in this session, and pauses there.");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(150.0f);
    char speedText[32];
    std::snprintf(speedText, sizeof speedText, "%gx", replay->speed());
    if (ImGui::BeginCombo("Speed", replay->asFastAsPossible() ? "As fast as possible" : speedText)) {
        for (const double speed : Replay::OFFERED_SPEEDS) {
            std::snprintf(speedText, sizeof speedText, "%gx", speed);
            if (ImGui::Selectable(speedText, !replay->asFastAsPossible() && replay->speed() == speed)) {
                replay->setAsFastAsPossible(false);
                replay->setSpeed(speed);
            }
        }
        if (ImGui::Selectable("As fast as possible", replay->asFastAsPossible())) replay->setAsFastAsPossible(true);
        ImGui::EndCombo();
    }
    ImGui::SameLine();
    bool automation = !game->automation().engine().paused();
    if (ImGui::Checkbox("Automation", &automation)) game->automation().engine().setPaused(!automation);
    tooltipIfHovered("Runs your triggers, gags and highlights on the replayed rows; what they send is shown, never sent.");

    const uint64_t duration = replay->durationMs();
    if (!g_replayDragging) g_replaySeekMs = replay->currentTimeMs();
    const uint64_t zero = 0;
    const std::string clock = Replay::sessionClock(g_replaySeekMs) + " / " + Replay::sessionClock(duration);
    ImGui::SetNextItemWidth(-1.0f);
    ImGui::SliderScalar("##replay time", ImGuiDataType_U64, &g_replaySeekMs, &zero, &duration, clock.c_str(), ImGuiSliderFlags_AlwaysClamp);
    g_replayDragging = ImGui::IsItemActive();
    if (ImGui::IsItemDeactivatedAfterEdit()) game->replaySeek(g_replaySeekMs);
    tooltipIfHovered("The session's time: let go to go there (the state is rebuilt from the start).");
    if (!game->replayProblem().empty()) {
        ImGui::PushTextWrapPos(0.0f);
        ImGui::TextColored(ImVec4(1.0f, 0.75f, 0.3f, 1.0f), "%s", game->replayProblem().c_str());
        ImGui::PopTextWrapPos();
    }
    ImGui::End();
}

}  // namespace ROZUdeduz::UI
