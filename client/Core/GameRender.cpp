// The frame routine: wallpaper, one UI frame with the current state's screen, present; and what the
// master loop needs to draw frames only when something can have changed.
// The state and the two status texts are shared with the network thread: read them through their accessors.
#include <imgui.h>
#include <imgui_impl_sdl3.h>
#include <imgui_impl_sdlrenderer3.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "Core/Game.h"
#include "UI/AccessScene.h"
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
    buildUiFrames();
    // When the master loop asks, the frame is kept as layers around the camera window, so that the
    // frames after it in which only the radar moves draw that window alone.
    drawUiAndPresent(layeredFrames_);
    finishFrame();
}

// The UI library applies at most one change of each key or button per frame and keeps the rest
// of its queue for the next one, so input that came in a burst (a fast typist, a macro tool,
// a paste, key auto-repeat) spreads over several of its frames. Those frames are run here,
// one after the other, and only the last one is shown: the picture shows the end of the burst.
// Likewise a log that keeps to its bottom scrolls to rows that came with payloads only in the UI's
// frame after the one that first lays them out: with `payloads` that frame is run too, and the
// picture shows the rows where they settle instead of costing a second drawn frame.
void Game::buildUiFrames(bool payloads) {
    const uint64_t start = SDL_GetTicks();
    buildUiFrame();
    if (payloads) buildUiFrame();
    while (uiInputQueued() && SDL_GetTicks() - start < INPUT_CATCH_UP_MS) buildUiFrame();
}

// The UI's draw data over what the window holds (the wallpaper), through the layers when asked
// (and the camera is shown), then presented.
void Game::drawUiAndPresent(bool layered) {
    const ImGuiWindow* camera = nullptr;
    if (layered && getClientGameState() == IN_LOBBY && radarShown()) camera = ImGui::FindWindowByName("camera.exe");
    if (!camera || !frameLayers_.compose(renderer_, ImGui::GetDrawData(), camera, [this] { drawWallpaper(); })) {
        frameLayers_.invalidate();
        ImGui_ImplSDLRenderer3_RenderDrawData(ImGui::GetDrawData(), renderer_);
    }
    SDL_SetRenderViewport(renderer_, nullptr);
    const bool marked = backBufferProbe_.mark(renderer_);
    SDL_RenderPresent(renderer_);
    if (marked) {
        wholeFrameNext_ = true;  // over the marked pixel
        if (backBufferProbe_.read(renderer_)) frameLayers_.setBackBufferKept(backBufferProbe_.kept());
    }
    noteScreenUpdate();
}

void Game::noteScreenUpdate() {
    screenUpdates_.fetch_add(1);
    presentTrace_.screenUpdated();
}

// Characters the frame drew as replacement marks: system fonts that have them are merged now,
// and the next frames show the glyphs.
void Game::finishFrame() {
    if (fallbackFonts_.update()) frameScheduler_.restartSettling();
}

// A frame of the master loop. On the desktop only what changed is drawn: nothing at all when the
// UI drew what the screen already shows over unchanged pictures (the frames that let the UI
// settle, a record that changed nothing shown), the camera window alone between the kept layers
// when only it changed (the sweep, ships moving at the site), else the whole frame. Elsewhere the
// frame is drawn whole, as renderClient draws it. True when something was presented.
bool Game::renderLoopFrame(bool payloads) {
    if (getClientGameState() != IN_LOBBY || !renderer_ || !ImGui::GetCurrentContext()) {
        frameLayers_.forgetShown();
        frameLayers_.invalidate();
        renderClient();
        return true;
    }
    refreshViewTextures(radarShown());
    SDL_SetRenderTarget(renderer_, nullptr);
    buildUiFrames(payloads);
    ImDrawData* data = ImGui::GetDrawData();
    const ImGuiWindow* camera = radarShown() ? ImGui::FindWindowByName("camera.exe") : nullptr;
    if (wholeFrameNext_) frameLayers_.forgetShown();
    wholeFrameNext_ = false;
    const FrameChange change = frameLayers_.classify(data, camera, changedViewTextures());
    bool presented = true;
    if (change == FrameChange::None) {
        presented = false;
    } else if ((change == FrameChange::CameraOnly || change == FrameChange::Lists) && frameLayers_.backBufferKept() &&
               drawChangedRegion(data, frameLayers_.damage())) {
        // Windows beside the camera changed: the layers no longer hold them.
        if (change == FrameChange::Lists) frameLayers_.invalidate();
    } else if (change == FrameChange::CameraOnly && frameLayers_.recompose(renderer_, data)) {
        SDL_SetRenderViewport(renderer_, nullptr);
        SDL_RenderPresent(renderer_);
        noteScreenUpdate();
    } else {
        // A change beyond the camera is drawn whole and directly (the quickest to show); the layers
        // are made when only the camera changes next.
        const bool layered = change == FrameChange::CameraOnly;
        if (!layered) frameLayers_.invalidate();
        SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
        SDL_RenderClear(renderer_);
        drawWallpaper();
        drawUiAndPresent(layered);
    }
    frameLayers_.shown();
    for (int i = 0; i < 3; ++i) shownRedraws_[i] = viewRedraws_[i];
    finishFrame();
    return presented;
}

// The view textures redrawn since the frame last shown, as the UI refers to them.
std::vector<uint64_t> Game::changedViewTextures() const {
    std::vector<uint64_t> changed;
    SDL_Texture* const textures[3] = {grid_render_target, system_render_target, map_render_target};
    for (int i = 0; i < 3; ++i) {
        if (textures[i] && viewRedraws_[i] != shownRedraws_[i])
            changed.push_back(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(textures[i])));
    }
    return changed;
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
    if (access_.publishing()) access_.update(UI::accessScene(*this));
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
    if (!data || !data->Valid) return false;
    // Where the back buffer keeps the picture, the camera's region is drawn again over it;
    // elsewhere the whole window is copied from the layers.
    const bool regionOnly = frameLayers_.backBufferKept();
    if (regionOnly ? !frameLayers_.showsFrame() : (!frameLayers_.valid() || !frameLayers_.fits(renderer_))) return false;
    if (viewsDirty_ & (VIEW_SYSTEM_MAP | VIEW_UNIVERSE_MAP)) return false;  // pictures outside the camera changed
    refreshViewTextures(true);
    if (loopRadarSteps_) loopRadarSteps_ = 0;  // taken
    // Steps that left every pixel of the line where it was show nothing new.
    if (viewRedraws_[0] == shownRedraws_[0]) return true;
    if (regionOnly) {
        if (!drawChangedRegion(data, frameLayers_.regionUsing(data, changedViewTextures()))) return false;
    } else {
        if (!frameLayers_.recompose(renderer_, data)) return false;
        SDL_SetRenderViewport(renderer_, nullptr);
        SDL_RenderPresent(renderer_);
        noteScreenUpdate();
    }
    for (int i = 0; i < 3; ++i) shownRedraws_[i] = viewRedraws_[i];
    return true;
}

// The frame `data` drawn again only inside `regions` (the back buffer holds the frame before), and
// presented. False, with nothing drawn, when the regions are most of the window: a whole frame then.
bool Game::drawChangedRegion(ImDrawData* data, const std::vector<SDL_FRect>& regions) {
    int w = 0, h = 0;
    if (!renderer_ || regions.empty() || !SDL_GetCurrentRenderOutputSize(renderer_, &w, &h)) return false;
    float area = 0;
    for (const SDL_FRect& r : regions) area += r.w * r.h;
    if (area > WHOLE_FRAME_SHARE * static_cast<float>(w) * static_cast<float>(h)) return false;
    SDL_SetRenderTarget(renderer_, nullptr);
    SDL_SetRenderViewport(renderer_, nullptr);
    frameLayers_.drawRegion(renderer_, data, regions, [this] { drawWallpaper(); });
    SDL_SetRenderViewport(renderer_, nullptr);
    SDL_RenderPresent(renderer_);
    noteScreenUpdate();
    return true;
}

// The wallpaper stretched over the window. The software renderer stretches it once per window size
// and copies that picture afterwards; the others stretch it every frame.
void Game::drawWallpaper() {
    if (startPending_) return;  // the first frame of run() is drawn over black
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

// The rest of the frame's time, ended early by a key, a click or typed text, and by a payload's
// wake-up unless the pace holds payloads back now (a flood is shown at the pace, not at its rate).
void Game::waitRestOfFrame(uint32_t frameStart, int32_t budgetMs) {
    for (;;) {
        const auto spent = static_cast<int32_t>(static_cast<uint32_t>(SDL_GetTicks()) - frameStart);
        if (spent >= budgetMs) return;
        SDL_Delay(static_cast<Uint32>(std::min(budgetMs - spent, INPUT_LOOK_MS)));
        SDL_PumpEvents();
        const uint32_t wake = wakeEventType_.load();
        if (SDL_PeepEvents(nullptr, 1, SDL_PEEKEVENT, SDL_EVENT_KEY_DOWN, SDL_EVENT_TEXT_INPUT) > 0 ||
            SDL_PeepEvents(nullptr, 1, SDL_PEEKEVENT, SDL_EVENT_MOUSE_BUTTON_DOWN, SDL_EVENT_MOUSE_BUTTON_UP) > 0)
            return;
        if (wake != 0 && !frameScheduler_.payloadsHeldAt(SDL_GetTicks()) && SDL_PeepEvents(nullptr, 1, SDL_PEEKEVENT, wake, wake) > 0)
            return;
    }
}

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
    in.payloads = frameChanges_.payloadsChanged(arrivalsAtUpdate_, dispatcher_.unchangedPayloads());
    in.rowsAdded = frameChanges_.rowsAdded(commandLine_.transcript().addedCount());
    ShownStatus next{client_current_game_state_, connection_status_message_, disconnect_message};
    in.stateChanged = frameChanges_.statusChanged(std::move(next));
    // The sweep asks for a frame only when its line moves a pixel; the loop waits until then.
    const bool sweeping = !hidden && frameChanges_.pendingState() == IN_LOBBY && radarShown();
    updateRadarClock(sweeping, nowMs);
    in.animating = sweeping && nowMs >= radarMovesAtMs_;
    if (sweeping) in.nextAnimationMs = radarMovesAtMs_;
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
