#pragma once

// Test-only access to the Game's private members (the Game declares this struct its friend).
// One definition for every test executable: extend it here rather than defining another.
#include "Core/Game.h"
#include "support/ConnectionTestAccess.h"

namespace ROZUdeduz::Core {

struct GameTestAccess {
    // Start-up and loop steps.
    static bool initSDL(Game& g, bool requireGraphics = true) { return g.initSDL(requireGraphics); }
    static bool loadAssets(Game& g) { return g.loadAssets(); }
    static void cleanup(Game& g) { g.cleanup(); }
    static void beginAccessibility(Game& g) { g.beginAccessibility(); }
    static void clientMasterLoop(Game& g) { g.clientMasterLoop(); }
    // A payload handed over as if the connection had received it (any thread).
    static void enqueue(Game& g, std::string payload) { g.connection_.deliver(std::move(payload)); }

    // Fields.
    static SDL_Window*& window(Game& g) { return g.window_; }
    static SDL_Renderer*& renderer(Game& g) { return g.renderer_; }
    static bool& isRunning(Game& g) { return g.isRunning_; }
    static AssetManager& assets(Game& g) { return g.assetManager_; }
    static AudioManager& audio(Game& g) { return g.audioManager_; }
    static UI::CommandLine& commandLine(Game& g) { return g.commandLine_; }
    static UI::UIManager& ui(Game& g) { return g.uiManager_; }
    static InputHandler& input(Game& g) { return g.inputHandler_; }
    static UI::FallbackFonts& fallbackFonts(Game& g) { return g.fallbackFonts_; }
    static int& myPlayerId(Game& g) { return g.myPlayerId_; }
    static bool& isInLobby(Game& g) { return g.isInLobby_; }
    static int& lobbyMaxPlayers(Game& g) { return g.lobbyMaxPlayers_; }
    // Payloads taken from the connection and not yet decoded (main thread).
    static std::deque<std::string>& inbound(Game& g) { return g.inbound_; }
    // What the main thread would decode next: everything the connection has received so far.
    static std::vector<std::string> takeInbound(Game& g) {
        g.pollConnection();
        std::deque<std::string> batch;
        batch.swap(g.inbound_);
        return {std::make_move_iterator(batch.begin()), std::make_move_iterator(batch.end())};
    }
    // Payloads received by the connection and not yet taken (any thread).
    static bool payloadsWaiting(Game& g) { return Net::ConnectionTestAccess::payloadsWaiting(g.connection_); }
    // The main thread takes what the connection has seen (as each frame does).
    static void poll(Game& g) { g.pollConnection(); }
    static Net::Connection& connection(Game& g) { return g.connection_; }
    static boost::asio::io_context& io(Game& g) { return Net::ConnectionTestAccess::io(g.connection_); }
    static std::atomic<bool>& ioShouldRun(Game& g) { return Net::ConnectionTestAccess::shouldRun(g.connection_); }
    static std::string& targetServerIp(Game& g) { return g.targetServerIp_; }
    static uint16_t& serverPort(Game& g) { return g.serverPort_; }
    static uint32_t& currentTicks(Game& g) { return g.currentTicks_; }

    // View textures.
    static void renderViewTextures(Game& g) { g.renderViewTextures(); }

    // Space backdrop.
    static const SceneDescription& description(const SpaceScene& s) { return s.m_description; }
    static const std::string& sceneCode(const SpaceScene& s) { return s.m_sceneCode; }
    static const std::vector<Star>& stars(const SpaceScene& s) { return s.m_stars; }
    static const std::vector<ProceduralObject>& galaxies(const SpaceScene& s) { return s.m_galaxies; }
    static const std::vector<ProceduralObject>& dustClouds(const SpaceScene& s) { return s.m_dustClouds; }

    // Network: the trust-anchor file read before the first handshake, and the current session read
    // under the connection's lock (safe while the network thread runs).
    static std::string& trustAnchorsPath(Game& g) { return g.trust_anchors_path_; }
    // The window layout's file (none unless a test names one before initSDL, as run() does).
    static Console::LayoutFile& layoutFile(Game& g) { return g.layoutFile_; }
    static std::shared_ptr<Net::AsioSession> currentSession(Game& g) { return Net::ConnectionTestAccess::session(g.connection_); }

    // Reconnecting: one main-loop step (the state's update, then the reconnect series), and the
    // series' clock moved on instead of waiting out a backoff.
    static void mainStep(Game& g) { g.runStateUpdate(); }
    // A frame of the UI library without drawing the picture (what the frame routine runs to apply
    // queued input before the frame it shows).
    static void buildUiFrame(Game& g) { g.buildUiFrame(); }
    static void advanceReconnectClock(Game& g, uint64_t ms) { g.reconnectClockOffsetMs_ += ms; }

    // Drawing on demand: a whole frame kept as layers (as the master loop draws the first frame in
    // which only the radar moves), and a frame drawn from those layers.
    static void renderLayered(Game& g) {
        g.layeredFrames_ = true;
        g.renderClient();
        g.layeredFrames_ = false;
    }
    static bool renderRadarFrame(Game& g) { return g.renderRadarFrame(); }
    static FrameLayers& frameLayers(Game& g) { return g.frameLayers_; }
    // Start-up as run() does it: the first frame first, the rest after it (set before start()).
    static bool& startAfterFirstFrame(Game& g) { return g.startAfterFirstFrame_; }
    // The UI frame last built drawn again whole, directly (no layers, no region), and presented.
    static void redrawWhole(Game& g) {
        SDL_SetRenderDrawColor(g.renderer_, 0, 0, 0, 255);
        SDL_RenderClear(g.renderer_);
        g.drawWallpaper();
        g.drawUiAndPresent(false);
    }
    // A frame as the master loop draws it, the sweep `radarSteps` steps on: a frame in which only
    // the sweep moves (`animationOnly`) from the layers when it can, else one that draws what changed.
    static void loopFrame(Game& g, int radarSteps, bool animationOnly, bool payloads = false) {
        g.loopRadarSteps_ = radarSteps;
        if (!animationOnly || !g.renderRadarFrame()) g.renderLoopFrame(payloads);
        g.loopRadarSteps_.reset();
    }
};

}  // namespace ROZUdeduz::Core
