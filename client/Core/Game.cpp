// The Game's spine: construction, start-up, the master loop and its state machine, shutdown.
#include "Core/Game.h"

#include <SDL3_ttf/SDL_ttf.h>
#include <imgui.h>
#include <imgui_impl_sdl3.h>
#include <imgui_impl_sdlrenderer3.h>

#include <filesystem>
#include <iostream>
#include <memory>
#include <string_view>

#include "Config.h"
#include "Core/DataPaths.h"
#include "UI/DesktopWindows.h"

namespace ROZUdeduz::Core {

int g_windowWidth = 0;
int g_windowHeight = 0;

namespace {
// The assets folder chosen by the last start-up (initSDL): ./assets of the working directory when
// it exists, else the installed one beside the executable. Every asset path below is relative to it.
std::filesystem::path chosenAssetsFolder = LOCAL_ASSETS_FOLDER;
std::string assetPath(const char* file) { return (chosenAssetsFolder / file).string(); }
constexpr const char* UI_FONT_FILE = "fonts/default.ttf";
constexpr const char* COMMAND_FONT_FILE = "fonts/default.ttf";
constexpr int COMMAND_FONT_SIZE = 22;
constexpr int RENDER_TARGET_SIZE = 250;
}  // namespace

Game::Game(bool /*startAsServer*/, const std::string& serverIp, uint16_t port)
    : targetServerIp_(serverIp), serverPort_(port), uiManager_(nullptr, nullptr, assetManager_) {
    connection_.setCallbacks([this] { wakeMainLoop(); },
                             [this] {
                                 presentTrace_.payloadQueued();
                                 inboundArrivals_.fetch_add(1);
                             });
    dispatcher_.setTypedName([this](const std::string& sentName) { return commandLine_.typedName(sentName); });
    // The row stream: chat marks the mentions, automation styles each row (and runs its triggers,
    // whose rows come after it), then the log and transcript, then speech read it.
    rowStream_.setStyler([this](Console::StreamRow& row) {
        markMention(row);
        automation_.row(row);
    });
    rowStream_.addReader([this](const Console::StreamRow& row) { commandLine_.showRow(row); });
    rowStream_.addReader([this](const Console::StreamRow& row) {
        if (row.logged && !row.gagged) speechRow(row.command, row.output, row.kind == Console::RowKind::Chat, row.mention);
    });
    automation_.setHooks({[this](const std::string& who, const std::string& text) { commandLine_.addLogEntry(who, text); },
                          [this](const std::string& text) { speak(text); },
                          [this](std::optional<bool> on) {
                              if (on) setSpeech(*on);
                              return speechOn();
                          }});
    commandLine_.setRowStream(&rowStream_);
    commandLine_.setAutomation(&automation_);
    connectTripsToAutomation();
}

Game::~Game() { cleanup(); }

int Game::run() {
    layoutFile_ = Console::LayoutFile(Console::LayoutFile::defaultFile());
    startAfterFirstFrame_ = true;
    if (!initSDL(true)) return 1;
    if (!loadAssets()) {
        cleanup();
        return 1;
    }
    beginAccessibility();
    applySettings();
    if (!replayFile_.empty()) startReplay(replayFile_);
    isRunning_ = true;
    clientMasterLoop();
    return 0;
}

bool Game::initSDL(bool requireGraphics) {
    if (!SDL_Init(requireGraphics ? (SDL_INIT_VIDEO | SDL_INIT_EVENTS) : SDL_INIT_EVENTS)) {
        std::cerr << "SDL Init Failed: " << SDL_GetError() << std::endl;
        return false;
    }
    if (!requireGraphics) return true;
    if (!TTF_Init()) {
        std::cerr << "TTF Init Failed: " << SDL_GetError() << std::endl;
        SDL_Quit();
        return false;
    }
    window_ =
        SDL_CreateWindow("Orbitra", WINDOW_DEFAULT_WIDTH, WINDOW_DEFAULT_HEIGHT, SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIGH_PIXEL_DENSITY);
    g_windowWidth = WINDOW_DEFAULT_WIDTH;
    g_windowHeight = WINDOW_DEFAULT_HEIGHT;
    if (!window_) {
        std::cerr << "Window creation failed: " << SDL_GetError() << std::endl;
        TTF_Quit();
        SDL_Quit();
        return false;
    }
    renderer_ = SDL_CreateRenderer(window_, nullptr);
    if (!renderer_) {
        std::cerr << "Renderer creation failed: " << SDL_GetError() << std::endl;
        SDL_DestroyWindow(window_);
        window_ = nullptr;
        TTF_Quit();
        SDL_Quit();
        return false;
    }
    if (!audioManager_.init()) {
        std::cerr << "Game Error: AudioManager failed to initialize!" << std::endl;
        // One row for the player; the sounds are not even tried after this.
        commandLine_.addLogEntry("Sound", "The audio device could not be opened: the client runs without sound.");
    }
    assetManager_.init(renderer_);
    std::destroy_at(&uiManager_);
    std::construct_at(&uiManager_, renderer_, window_, assetManager_);
    SDL_StartTextInput(window_);

    ImGui::CreateContext();
    UI::registerDesktopLayoutSettings();  // before the layout is read: it holds the desktop's part too
    ImGuiIO& io = ImGui::GetIO();
    // The layout lives in the state folder, read and written by layoutFile_, never in the working folder.
    io.IniFilename = nullptr;
    if (const auto layout = layoutFile_.load()) ImGui::LoadIniSettingsFromMemory(layout->data(), layout->size());
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
#ifdef IMGUI_HAS_DOCK
    io.ConfigFlags |= ImGuiConfigFlags_ViewportsEnable;
    io.ConfigFlags |= ImGuiConfigFlags_DockingEnable;
#endif
    SetupImGuiStyle();
    ImGui_ImplSDL3_InitForSDLRenderer(window_, renderer_);
    ImGui_ImplSDLRenderer3_Init(renderer_);
    imguiInitialized_ = true;

    const AssetsFolder assets = findAssetsFolder();
    chosenAssetsFolder = assets.path;
    std::cout << "Client: Using assets from " << assets.path.string() << std::endl;
    if (!assets.found) {
        std::cerr << "Client Warning: No assets folder in " << LOCAL_ASSETS_FOLDER.string() << " nor in "
                  << installedAssetsFolder(executableDirectory()).string() << "." << std::endl;
    }

    // The UI library aborts on a font file it cannot open; without the file it keeps its own font.
    const std::string uiFontPath = assetPath(UI_FONT_FILE);
    if (std::error_code ec; std::filesystem::exists(uiFontPath, ec)) {
        font_title = io.Fonts->AddFontFromFileTTF(uiFontPath.c_str(), 19.0f);
        font_subtitle = io.Fonts->AddFontFromFileTTF(uiFontPath.c_str(), 17.0f);
        font_description = io.Fonts->AddFontFromFileTTF(uiFontPath.c_str(), 15.0f);
        fallbackFonts_.attach(io.Fonts, {font_title, font_subtitle, font_description});
    } else {
        std::cerr << "Game Warning: UI font " << uiFontPath << " not found; using the built-in font." << std::endl;
    }

    for (SDL_Texture** target : {&grid_render_target, &system_render_target, &map_render_target}) {
        *target = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGBA8888, SDL_TEXTUREACCESS_TARGET, RENDER_TARGET_SIZE, RENDER_TARGET_SIZE);
    }
    // Frames in which only the radar moves draw only the camera's region where the window keeps
    // what was presented (a software surface, a copying swap); elsewhere they copy the whole window.
    // The client's own start-up asks over its frames after the first one (finishStart).
    frameLayers_.setBackBufferKept(!startAfterFirstFrame_ && backBufferKeepsFrames(renderer_));
    return true;
}

bool Game::loadAssets() {
    // run() loads the wallpaper and the sounds once its first frame is shown (finishStart).
    startPending_ = startAfterFirstFrame_;
    if (!startPending_) {
        assetManager_.loadTexture("wallpaper", assetPath("wallpapers/main.png"));
        loadSounds();
    }
    assetManager_.loadFont("commandFont", assetPath(COMMAND_FONT_FILE), COMMAND_FONT_SIZE);
    return true;
}

// After the first frame of run(): what that frame did not need. The frames after it settle again,
// drawn whole (the wallpaper, the probe's marks).
void Game::finishStart() {
    startPending_ = false;
    assetManager_.loadTexture("wallpaper", assetPath("wallpapers/main.png"));
    loadSounds();
    if (renderer_) backBufferProbe_.start();
    wholeFrameNext_ = true;
    frameScheduler_.restartSettling();
}

// The sound effects. The client run by run() loads them after its first frame is shown: the first
// picture does not wait for them (nothing plays before the player's first key).
void Game::loadSounds() {
    static const struct {
        const char* id;
        const char* file;
    } sounds[] = {
        {"keypress", "sounds/keypress.wav"},
        {"command_enter", "sounds/command_enter.wav"},
        {"command_ack_positive", "sounds/command_confirm.wav"},
        {"command_ack_negative", "sounds/command_fail.wav"},
        {"alert", "sounds/alert.wav"},
    };
    for (const auto& sound : sounds) {
        if (!audioManager_.isInitialized()) break;  // said once, when the device could not be opened
        if (!audioManager_.loadSoundEffect(sound.id, assetPath(sound.file))) {
            std::cerr << "Game Warning: Failed to load " << sound.id << " sound." << std::endl;
        }
    }
}

// Each iteration handles the events and runs the state's update (which drains the inbound queue);
// a frame is drawn only when something can have changed on screen (FrameScheduler), paced to one
// per 16 ms. Otherwise the loop waits for the next event, payload wake-up or timed change.
void Game::clientMasterLoop() {
    constexpr int TARGET_FPS = 60;
    constexpr int FRAME_DELAY = 1000 / TARGET_FPS;

    std::cout << "Client master loop started. Initial state: MAIN_MENU" << std::endl;
    transitionToState(replaying() ? IN_LOBBY : MAIN_MENU);  // --replay opens on the desktop
    beginDrawingOnDemand();
    std::optional<uint64_t> lastUpdateMs;
    while (isRunning_) {
        const uint32_t frameStart = static_cast<uint32_t>(SDL_GetTicks());
        currentTicks_ = frameStart;
        access_.pump();  // a screen reader's questions (nothing while not published)
        if (!inputHandler_.processInput(*this, window_, commandLine_)) {
            isRunning_ = false;
            break;
        }
        // After a window event (exposed, resized, render targets lost) the picture is drawn whole
        // and the layers are made again.
        if (inputHandler_.lastSummary().window > 0) {
            wholeFrameNext_ = true;
            frameLayers_.invalidate();
        }
        // While the window cannot be seen nothing is drawn, but the queue is still drained (at a
        // modest pace) so that nothing piles up.
        constexpr SDL_WindowFlags UNSEEN = SDL_WINDOW_MINIMIZED | SDL_WINDOW_HIDDEN | SDL_WINDOW_OCCLUDED;
        const bool hidden = inputHandler_.windowHidden() || (window_ && (SDL_GetWindowFlags(window_) & UNSEEN) != 0);
        const uint64_t now = SDL_GetTicks();
        if (!hidden || !lastUpdateMs || now - *lastUpdateMs >= FrameScheduler::HIDDEN_DRAIN_MS) {
            runStateUpdate();
            lastUpdateMs = now;
        }
        const FrameDecision decision = frameScheduler_.decide(gatherFrameInputs(hidden, now), now);
        if (!decision.draw) {
            SDL_WaitEventTimeout(nullptr, static_cast<Sint32>(decision.waitMs));
            continue;
        }
        // A frame in which only the sweep moved draws the camera window between the kept layers,
        // without running the UI; any other runs the UI and draws what changed (renderLoopFrame).
        // A frame that runs the UI shows what it shows until the next timed change, worked out then.
        bool uiFrame = true;
        loopRadarSteps_ = radarClock_.takeDue(SDL_GetTicks());
        if (decision.animationOnly && renderRadarFrame()) {
            uiFrame = false;
        } else {
            renderLoopFrame(decision.payloads);
        }
        loopRadarSteps_.reset();
        if (radarClock_.running()) planNextRadarMove();
        if (uiFrame) frameScheduler_.frameDrawn(nextTimedChangeMs(SDL_GetTicks()));
        framePresented();
        if (startPending_) finishStart();
        saveLayout(false);
        // Input the UI has still to apply is not kept waiting for the pace.
        if (uiInputQueued()) continue;
        waitRestOfFrame(frameStart, FRAME_DELAY);
    }
    endDrawingOnDemand();
}

void Game::updateMainMenu() {}
void Game::updateInLobby() { replaying() ? replayFrame() : client_process_incoming_messages(); }
void Game::updateLoadingMap() { client_process_incoming_messages(); }
void Game::updateInGame() { client_process_incoming_messages(); }
// No session delivers anything while disconnected, but the last payloads of the connection that
// just ended may still be queued: a server that kicks closes the connection at once, and the kick
// must still give its reason.
void Game::updateDisconnected() { client_process_incoming_messages(); }

void Game::handleResize() {
    if (!window_ || !renderer_) return;
    SDL_GetWindowSizeInPixels(window_, &g_windowWidth, &g_windowHeight);
    std::cout << "Handle Resize finished." << std::endl;
}

void Game::saveLayout(bool atExit) {
    if (!imguiInitialized_ || !layoutFile_.enabled()) return;
    ImGuiIO& io = ImGui::GetIO();
    if (!atExit && !io.WantSaveIniSettings) return;
    std::size_t size = 0;
    const char* text = ImGui::SaveIniSettingsToMemory(&size);
    layoutFile_.save(std::string_view(text, size));
    io.WantSaveIniSettings = false;
}

void Game::quitGame() {
    isRunning_ = false;
    connection_.quit();
}

void Game::cleanup() {
    isRunning_ = false;
    access_.end();
    connection_.stop();
    audioManager_.quit();
    if (renderer_) SDL_StopTextInput(window_);
    assetManager_.destroyAssets();
    if (imguiInitialized_) {
        saveLayout(true);
        ImGui_ImplSDLRenderer3_Shutdown();
        ImGui_ImplSDL3_Shutdown();
        ImGui::DestroyContext();
        imguiInitialized_ = false;
    }
    const bool hadWindow = window_ != nullptr;
    if (renderer_) {
        SDL_DestroyRenderer(renderer_);  // also releases the render targets
        grid_render_target = system_render_target = map_render_target = nullptr;
        frameLayers_.forget();
    }
    if (window_) SDL_DestroyWindow(window_);
    if (hadWindow && TTF_WasInit() > 0) TTF_Quit();
    SDL_Quit();
    renderer_ = nullptr;
    window_ = nullptr;
}

}  // namespace ROZUdeduz::Core
