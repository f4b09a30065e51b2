// The frame routine: wallpaper, one UI frame with the current state's screen, present; and what the
// master loop needs to draw frames only when something can have changed.
// The state and the two status texts are shared with the network thread: read them through their accessors.
#include <imgui.h>
#include <imgui_impl_sdl3.h>
#include <imgui_impl_sdlrenderer3.h>
#include <imgui_internal.h>

#include <algorithm>

#include "Core/Game.h"
#include "UI/DesktopState.h"
#include "UI/DesktopWindows.h"

namespace ROZUdeduz::Core {

void Game::renderClient() {
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    drawWallpaper();
    if (getClientGameState() == IN_LOBBY) {
        refreshViewTextures(radarShown());
        SDL_SetRenderTarget(renderer_, nullptr);
    }

    // The UI library applies at most one change of each key or button per frame and keeps the rest
    // of its queue for the next one, so input that came in a burst (a fast typist, a macro tool,
    // a paste, key auto-repeat) spreads over several of its frames. Those frames are run here,
    // one after the other, and only the last one is shown: the picture shows the end of the burst.
    const uint64_t start = SDL_GetTicks();
    buildUiFrame();
    while (uiInputQueued() && SDL_GetTicks() - start < INPUT_CATCH_UP_MS) buildUiFrame();

    // When the master loop asks, the frame is kept as layers around the camera window, so that the
    // frames after it in which only the radar moves draw that window alone.
    const ImGuiWindow* camera = nullptr;
    if (layeredFrames_ && getClientGameState() == IN_LOBBY && radarShown()) camera = ImGui::FindWindowByName("camera.exe");
    if (!camera || !frameLayers_.compose(renderer_, ImGui::GetDrawData(), camera, [this] { drawWallpaper(); })) {
        frameLayers_.invalidate();
        ImGui_ImplSDLRenderer3_RenderDrawData(ImGui::GetDrawData(), renderer_);
    }
    SDL_SetRenderViewport(renderer_, nullptr);
    SDL_RenderPresent(renderer_);
    // Characters this frame drew as replacement marks: system fonts that have them are merged now,
    // and the next frames show the glyphs.
    if (fallbackFonts_.update()) frameScheduler_.restartSettling();
}

// One frame of the UI library for the current state's screen, up to its draw data (not drawn).
void Game::buildUiFrame() {
    ImGui_ImplSDLRenderer3_NewFrame();
    ImGui_ImplSDL3_NewFrame();
    UI::useWindowPointerPosition(window_);  // the pointer in the window's coordinates, as the window system gave it
    ImGui::NewFrame();
    handleSpeechKeys();

    switch (getClientGameState()) {
        case MAIN_MENU: uiManager_.renderMainMenu(main_menu_options_, static_cast<int>(main_menu_selected_option_), this); break;
        case CONNECTING:
            uiManager_.renderConnectingScreen(getConnectionStatusMessage());
            if (connectionAttemptRunning()) uiManager_.renderConnectingCancel(this);
            break;
        case IN_LOBBY:
            uiManager_.renderLobbyScreen(client_lobby_players_, myPlayerId_, lobbyMaxPlayers_, commandLine_, this, grid_render_target,
                                         system_render_target, map_render_target);
            break;
        case LOADING_MAP: uiManager_.renderLoadingScreen("..."); break;
        case DISCONNECTED: uiManager_.renderDisconnectedScreen(disconnectedScreenText(), this); break;
        default: break;
    }
    ImGui::Render();
    // The UI library's platform side stops SDL's text input whenever no field has the keyboard, and
    // SDL then sends no text at all. Text typed then (the moment the desktop appears, or into a map
    // window) belongs to cmd.exe, so text input stays on.
    if (window_ && !SDL_TextInputActive(window_)) SDL_StartTextInput(window_);
}

bool Game::uiInputQueued() const {
    const ImGuiContext* ui = ImGui::GetCurrentContext();
    return ui && !ui->InputEventsQueue.empty();
}

bool Game::renderRadarFrame() {
    if (getClientGameState() != IN_LOBBY || !radarShown() || !ImGui::GetCurrentContext()) return false;
    ImDrawData* data = ImGui::GetDrawData();
    if (!data || !data->Valid || !frameLayers_.valid()) return false;
    refreshViewTextures(true);
    if (!frameLayers_.recompose(renderer_, data)) return false;
    SDL_SetRenderViewport(renderer_, nullptr);
    SDL_RenderPresent(renderer_);
    return true;
}

// The wallpaper stretched over the window. The software renderer stretches it once per window size
// and copies that picture afterwards; the others stretch it every frame.
void Game::drawWallpaper() {
    SDL_Texture* wallpaper = assetManager_.getTexture("wallpaper");
    const SDL_FRect dst{0, 0, static_cast<float>(g_windowWidth), static_cast<float>(g_windowHeight)};
    if (wallpaper) {
        if (SDL_Texture* stretched = assetManager_.getStretchedTexture("wallpaper", g_windowWidth, g_windowHeight)) {
            SDL_RenderTexture(renderer_, stretched, nullptr, &dst);
            return;
        }
    }
    SDL_RenderTexture(renderer_, wallpaper, nullptr, &dst);
}

// The radar sweeps while "camera.exe" is open and not collapsed (as the last frame left it).
bool Game::radarShown() const {
    if (!UI::render_scene) return false;
    if (!ImGui::GetCurrentContext()) return true;
    const ImGuiWindow* camera = ImGui::FindWindowByName("camera.exe");
    return !camera || !camera->Collapsed;
}

// ---- The master loop's helpers.

void Game::runStateUpdate() {
    arrivalsAtUpdate_ = inboundArrivals_.load();
    presentTrace_.queueDrained();
    pollConnection();
    switch (getClientGameState()) {
        case MAIN_MENU: updateMainMenu(); break;
        case CONNECTING: updateConnecting(); break;
        case IN_LOBBY: updateInLobby(); break;
        case LOADING_MAP: updateLoadingMap(); break;
        case IN_GAME: updateInGame(); break;
        case DISCONNECTED: updateDisconnected(); break;
        default: break;
    }
    updateReconnect();
    updateSpeech();
}

FrameInputs Game::gatherFrameInputs(bool hidden, uint64_t nowMs) {
    FrameInputs in;
    const InputHandler::Summary& input = inputHandler_.lastSummary();
    in.events = input.events > 0;
    in.hidden = hidden;
    // The payloads drained by this iteration's update (later ones wake the loop again), less those
    // that changed nothing.
    in.payloads = frameChanges_.payloadsChanged(arrivalsAtUpdate_, unchangedPayloads_);
    in.rowsAdded = frameChanges_.rowsAdded(commandLine_.transcript().addedCount());
    ShownStatus next{client_current_game_state_, connection_status_message_, disconnect_message};
    in.stateChanged = frameChanges_.statusChanged(std::move(next));
    in.animating = frameChanges_.pendingState() == IN_LOBBY && radarShown();
    in.inputQueued = uiInputQueued();

    in.nextDeadlineMs = nextTimedChangeMs(nowMs);
    if (input.keyDowns > 0) presentTrace_.keyHandled();
    return in;
}

// The reconnect countdown's next second, and the next blink of the active text field's caret (the
// UI library keeps its clock, which moves only in its frames: so this is worked out when a frame
// has been drawn, and kept).
std::optional<uint64_t> Game::nextTimedChangeMs(uint64_t nowMs) const {
    std::optional<uint64_t> deadline = nextTimedWakeMs();
    if (ImGuiContext* ui = ImGui::GetCurrentContext()) {
        const ImGuiInputTextState& text = ui->InputTextState;
        if (ui->IO.ConfigInputTextCursorBlink && text.ID != 0 && ui->ActiveId == text.ID) {
            const uint64_t blink = nowMs + caretBlinkChangeInMs(text.CursorAnim);
            deadline = deadline ? std::min(*deadline, blink) : blink;
        }
    }
    return deadline;
}

void Game::beginDrawingOnDemand() {
    presentTrace_.enableFromEnvironment();
    if (wakeEventType_ == 0) wakeEventType_ = SDL_RegisterEvents(1);
    frameScheduler_.restartSettling();
    frameChanges_.start(inboundArrivals_.load());
}

void Game::endDrawingOnDemand() { wakeEventType_ = 0; }

void Game::framePresented() {
    frameChanges_.presented();
    framesPresented_.fetch_add(1);
    payloadsPresented_ = arrivalsAtUpdate_;
    presentTrace_.presented();
}

// Any thread. Before the loop runs (or once SDL is gone) there is nothing to wake.
void Game::wakeMainLoop() {
    const uint32_t type = wakeEventType_.load();
    if (type == 0) return;
    SDL_Event event{};
    event.type = type;
    SDL_PushEvent(&event);
}

}  // namespace ROZUdeduz::Core
