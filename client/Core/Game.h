#pragma once

#include <SDL3/SDL.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "A11y/AccessBridge.h"
#include "Chat/ChatState.h"
#include "Console/AnswerWatch.h"
#include "Console/ConnectionRows.h"
#include "Console/LayoutFile.h"
#include "Console/RowStream.h"
#include "Core/AssetManager.h"
#include "Core/AudioManager.h"
#include "Core/AutomationHost.h"
#include "Core/BackBufferProbe.h"
#include "Core/ConnectionTimeline.h"
#include "Core/FrameChanges.h"
#include "Core/FrameLayers.h"
#include "Core/FrameScheduler.h"
#include "Core/InboundDispatcher.h"
#include "Core/InputHandler.h"
#include "Core/PlayerRecord.h"
#include "Core/PresentTrace.h"
#include "Core/RadarSweep.h"
#include "Maps/NavigationCommands.h"
#include "Net/Connection.h"
#include "Replay/ReplayController.h"
#include "Replay/ReplaySession.h"
#include "Replay/SessionRecorder.h"
#include "Settings/EndTexts.h"
#include "Settings/LoginRules.h"
#include "Settings/Reconnector.h"
#include "Settings/Settings.h"
#include "Settings/SettingsStore.h"
#include "Speech/ScreenAnnouncer.h"
#include "Speech/SpeechOutput.h"
#include "Speech/SpeechRules.h"
#include "Trust/TrustPrompt.h"
#include "UI/CommandLine.h"
#include "UI/FallbackFonts.h"
#include "UI/UIManager.h"
#include "shared/LobbyTypes.h"
#include "shared/NetworkMessages.h"

struct ImFont;

struct ImDrawData;

namespace ROZUdeduz::Core {

using Network::SiteDataPayload;
using Network::SiteEntityData;
using Network::SystemDataPayload;

inline constexpr int MAX_PLAYERS = 2;
inline constexpr int SERVER_TICK_RATE_MS = 75;
// The longest a frame spends running the UI frames that apply queued input before it is shown;
// what is left is applied by the next frame, drawn without waiting.
inline constexpr uint64_t INPUT_CATCH_UP_MS = 12;

class Game;

// Window size in pixels, used to stretch the wallpaper.
extern int g_windowWidth;
extern int g_windowHeight;

// Radar sweep of the camera view.
extern double radarAngle;
extern int radarCenterX;
extern int radarCenterY;
extern int radarRadius;
extern int lineEndX;
extern int lineEndY;

// ---- Procedural space backdrop (held by the Game, not drawn).
struct Star {
    float normX = 0, normY = 0, normSize = 0;
    SDL_Color color{255, 255, 255, 255};
};

struct ProceduralObject {
    SDL_Texture* texture = nullptr;  // owned
    float normX = 0, normY = 0, normSize = 0;
    double angle = 0;

    ProceduralObject() = default;
    ProceduralObject(const ProceduralObject&) = delete;
    ProceduralObject& operator=(const ProceduralObject&) = delete;
    ProceduralObject(ProceduralObject&& other) noexcept;
    ProceduralObject& operator=(ProceduralObject&& other) noexcept;
    ~ProceduralObject();
};

struct SceneDescription {
    int numStars = 4000;
    int numGalaxies = 2;
    int numDustClouds = 5;
    SDL_Color backgroundColor{0, 0, 10, 255};
};

class SpaceScene {
public:
    SpaceScene();
    explicit SpaceScene(SDL_Renderer* renderer);
    SpaceScene(SDL_Renderer* renderer, unsigned int seed, Game* game);

    void generate(const std::string& sceneCode);
    void render();
    void set_renderer(SDL_Renderer* renderer);
    void set_seed(unsigned int seed);
    void generateStars(int count);
    void generateGalaxies(int count);
    void generateDustClouds(int count);

private:
    friend struct GameTestAccess;

    SDL_Renderer* m_renderer = nullptr;
    Game* game_ = nullptr;
    uint32_t m_seed = 0;
    std::string m_sceneCode;
    SceneDescription m_description;
    std::mt19937 m_prng;
    std::vector<Star> m_stars;
    std::vector<ProceduralObject> m_galaxies;
    std::vector<ProceduralObject> m_dustClouds;
};

// Draws a ring of 360 points (a five-pixel dot for radius 1) in the current draw colour.
void drawCircleTrig(SDL_Renderer* renderer, int centerX, int centerY, int radius);

// Gives every screen and window the client's flat dark theme.
void SetupImGuiStyle();
// The high-contrast theme ("Settings"), and the one of the two the settings choose.
void SetupHighContrastStyle();
void applyTheme(bool highContrast);

class Game {
public:
    Game(bool startAsServer, const std::string& serverIp, uint16_t port);
    ~Game();
    Game(const Game&) = delete;
    Game& operator=(const Game&) = delete;

    int run();

    // The client state and the texts of the connecting and disconnected screens (main thread).
    void transitionToState(ClientGameState newState);
    ClientGameState getClientGameState() const;
    std::string getConnectionStatusMessage() const;
    void setConnectionStatusMessage(std::string message);
    std::string getDisconnectMessage() const;
    // What the disconnected screen shows: the reason, and below it what exactly failed, if known.
    std::string disconnectedScreenText() const;
    // What is known about the last end, for the texts the player reads (Settings/EndTexts.h).
    Settings::EndFacts endFacts() const;

    void updateMainMenu();
    void updateConnecting();
    void updateInLobby();
    void updateLoadingMap();
    void updateInGame();
    void updateDisconnected();

    void quitGame();
    void handleResize();

    SDL_Window* get_window() const { return window_; }
    AudioManager& getAudioManager() { return audioManager_; }
    UI::CommandLine& getMutableCommandLine() { return commandLine_; }
    // Automation: its rules, rules file and scripts, fed the client's events.
    AutomationHost& automation() { return automation_; }
    // Every row of the session, in order: the log, the transcript, speech and automation read it.
    Console::RowStream& rowStream() { return rowStream_; }

    // The connection (its machinery is the Connection's): a login, the end of a connection, sending.
    void clientInitiateConnection(char* username, char* password);
    // Ends the connection and shows `message` on the disconnected screen; `reason` decides whether
    // the client reconnects on its own (the default: a deliberate end, never reconnected).
    void handleDisconnection(std::string message, Settings::EndReason reason = Settings::EndReason::LoggedOut);
    void client_send_to_server(const std::string& message);
    // "Cancel" on the connecting screen: the attempt is abandoned at once (a name lookup that never
    // answers included) and the login screen returns.
    void cancelConnecting();
    // An attempt is under way (the connecting screen offers "Cancel").
    bool connectionAttemptRunning() const { return attemptRunning_; }

    // Requests and incoming messages.
    // The login request for `user` and `pass`; none (with a log line and a row) when it cannot be encoded.
    std::optional<std::string> buildLoginRequest(const std::string& user, const std::string& pass);
    // `echo`: what the "Command sent." row shows of the command (default: the name and arguments sent).
    void client_package_and_send_command(const std::string& command_name_lower, const std::vector<std::string>& original_args,
                                         const std::string& echo = {});
    void client_process_incoming_messages();
    // The one way in for a server record: one payload (type byte and archive text), from the
    // connection or from a recording, decoded, applied and followed by everything it causes.
    void receivePayload(std::string_view payload);

    // One complete frame for the current state.
    void renderClient();

private:
    friend struct GameTestAccess;

    bool initSDL(bool requireGraphics);
    bool loadAssets();
    void clientMasterLoop();
    void cleanup();
    void renderViewTextures();
    void markInLobby(bool welcomed);
    // Takes what the Connection has seen since the last look: status, securing, payloads (into
    // inbound_), the end.
    void pollConnection();
    // The connection ended: the disconnected screen with `message` (and `detail`), and the end noted
    // for the reconnect rules.
    void applyEnd(std::string message, Settings::EndReason reason, std::optional<std::string> detail, bool reachedDesktop);

    // Written on the main thread; atomic so that a test or a watchdog may read it from another.
    std::atomic<ClientGameState> client_current_game_state_{MAIN_MENU};
    std::vector<std::string> main_menu_options_{"Connect to Server", "Options (N/A)", "Quit"};
    uint32_t main_menu_selected_option_ = 0;
    std::string connection_status_message_ = "Connecting...";
    std::map<int, LobbyPlayerInfo> client_lobby_players_;
    int myPlayerId_ = -1;
    bool isInLobby_ = false;
    int lobbyMaxPlayers_ = 0;
    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    bool isRunning_ = false;
    uint32_t currentTicks_ = 0;
    std::string targetServerIp_;
    uint16_t serverPort_;
    // The connection to the server: network thread, TLS, session, name lookup, inbound queue.
    Net::Connection connection_;
    // Payloads taken from the connection and not yet decoded (main thread).
    std::deque<std::string> inbound_;
    AssetManager assetManager_;
    Console::RowStream rowStream_;
    AutomationHost automation_;
    UI::CommandLine commandLine_;
    UI::UIManager uiManager_;
    InputHandler inputHandler_;
    AudioManager audioManager_;
    std::string disconnect_message;
    std::optional<std::string> disconnect_detail_;  // what exactly failed, shown below the reason
    Settings::EndReason disconnect_reason_ = Settings::EndReason::LoggedOut;
    bool disconnect_reached_desktop_ = false;
    std::string trust_anchors_path_ = "server.crt";  // PEM trust anchors of the server's chain
    bool attemptRunning_ = false;                    // from a connect until the attempt is secured or ends
    bool attemptSecured_ = false;                    // the current attempt's server is trusted: the desktop may show

    bool imguiInitialized_ = false;  // backends and context exist (released once by cleanup)
    // The window layout's file, read by initSDL and written by saveLayout; run() names it (a Game
    // started otherwise, as in tests, has none and keeps its layout in memory only).
    Console::LayoutFile layoutFile_;
    // Hands the UI library's layout to layoutFile_ when the library asks for it to be saved, or always at exit.
    void saveLayout(bool atExit);

    // ---- Staying connected (GameReconnect.cpp): the reconnect series after a lost connection, the
    // login window's server and remembered names, the settings file.
public:
    struct ReconnectStatus {
        bool canReconnect = false;  // a login was made this run: its server and credentials are held
        bool active = false;        // a series of automatic tries is waiting or running
        int attempt = 0;            // the try waited for or running (1-based)
        int maxAttempts = 0;
        int secondsLeft = 0;  // until the try waited for
    };
    ReconnectStatus reconnectStatus() const;
    // The "Reconnect" button: the last login again (same server, same credentials), as a manual login.
    void reconnectNow();
    // The "Cancel" button of a reconnect series.
    void cancelReconnect();
    // The server the next login goes to.
    void setServer(const std::string& host, uint16_t port);
    const std::string& serverHost() const { return targetServerIp_; }
    uint16_t serverPort() const { return serverPort_; }
    Settings::Settings& settings() { return settings_; }
    // Writes the settings file when the settings changed (a warning, and nothing else, on failure).
    void saveSettings();
    // Reads the settings file (applied when the client runs); the command line's server wins for this run.
    void loadSettings(bool serverGiven, bool portGiven);
    // Puts the settings into effect: volume and mute, the history file, the maps' names.
    void applySettings();

    // A server whose certificate was not trusted at the last attempt: the disconnected screen shows
    // it (unknown: with "Trust this server"; changed: with the warning and both fingerprints).
    const std::optional<Trust::TrustProblem>& trustProblem() const { return trustPrompt_.problem(); }
    // "Trust this server": the certificate's line goes into known_servers and the client connects
    // again. False (the reason in the problem's `error`) when the line could not be written.
    bool trustPresentedCertificate();
    void dismissTrustProblem() { trustPrompt_.dismiss(); }
    // The PEM file of trust anchors (--cert; "server.crt" by default), read at the first connection.
    void setTrustAnchorsPath(std::string path) { trust_anchors_path_ = std::move(path); }
    // A command sent has had no answer for a while (the menu bar says so until answers come again).
    bool serverNotAnswering() const { return answerWatch_.silent(); }

private:
    struct ConnectionEnd {
        Settings::EndReason reason = Settings::EndReason::LoggedOut;
        bool reachedDesktop = false;
    };
    void beginConnectionAttempt();
    void updateReconnect();
    // The reconnect series' clock: SDL's milliseconds, moved on by tests that do not wait out a backoff.
    uint64_t reconnectClockMs() const;

    Settings::Reconnector reconnector_{std::random_device{}()};
    Settings::SettingsStore settingsStore_;
    Settings::Settings settings_;
    uint64_t reconnectClockOffsetMs_ = 0;
    bool credentialsHeld_ = false;  // username/password hold the last login of this run
    // How the last connection ended (taken by updateReconnect), and whether the current one has
    // reached the desktop (the server's welcome arrived).
    std::optional<ConnectionEnd> pendingEnd_;
    std::optional<Settings::LastEnd> lastEnd_;  // main thread: how the last connection ended
    Trust::TrustPrompt trustPrompt_;            // main thread: each attempt's certificate check, and its problem
    bool sessionReachedDesktop_ = false;
    // A timed row about the connection in the command log (lost, reconnect tries, kicked...).
    void addConnectionRow(Console::ConnectionEvent event);
    // The row for an end of the connection, by what ended and how.
    void noteConnectionEnd(const std::string& message, Settings::EndReason reason, bool reachedDesktop);
    // An end that came while payloads of its connection still wait to be read: its row is written
    // once they have been (a kick among them tells the end instead, so the close after it is no
    // lost connection; the last rows the server sent come before the end's).
    struct HeldEndRow {
        std::string message;
        Settings::EndReason reason = Settings::EndReason::ReadError;
        bool reachedDesktop = false;
    };
    std::optional<HeldEndRow> endRowAfterInbound_;
    void writeHeldEndRow();
    void updateAnswerWatch();
    Console::AnswerWatch answerWatch_;       // commands sent and not yet answered
    ConnectionTimeline connectionTimeline_;  // which of the connection's events become rows

    // ---- Talk (GameChat.cpp): chat lines and server rows enter the row stream, whose styler has the
    // chat state mark mentions; a mention while the window has no focus asks for attention.
public:
    Chat::ChatState& chat() { return chat_; }
    // Whether the client's window has the keyboard focus (as its window events last said).
    bool windowFocused() const;
    // The input handler saw the window gain or lose the focus.
    void windowFocusChanged(bool focused);

private:
    void addChatRow(const Network::ServerChatBroadcastMsg& msg);
    void addServerRow(const std::string& command, const std::string& output);
    void markMention(Console::StreamRow& row);
    // Automation's part of the frame: the desktop it follows, its timers, its sends.
    void runAutomationFrame();
    void askForAttention();
    void applyChatSettings();

    Chat::ChatState chat_;
    // The system fonts that draw what the UI font lacks (watched fonts: the three UI fonts).
    UI::FallbackFonts fallbackFonts_;

    // ---- Speaking aloud (GameSpeech.cpp): the log's rows, the changes of screen and #speak texts go
    // to the voice by the player's speech settings; the rules are Speech::SpeechRules'.
public:
    enum class ReadBackItem { LastRow, PreviousRow, Character, Sites };
    // Switches speech on or off (--speech, the "Settings" window, #speech, the key); `keep`: the
    // choice goes into the settings file (--speech is for this run only).
    void setSpeech(bool on, bool keep = true);
    // On by the settings, unless held back for this run because a screen reader already speaks.
    bool speechOn() const { return settings_.speech.enabled && !speechHeldBack_; }
    // The speech settings changed (rate, kinds, interrupt): puts them into effect.
    void applySpeechSettings();
    // #speak: says the text (when speech is on).
    void speak(const std::string& text);
    // Stops what is being said and what waits.
    void stopSpeech();
    // Says a row again or what the character sheet and the system's sites show.
    void readBack(ReadBackItem item);
    Speech::SpeechOutput& speechOutput() { return speechOutput_; }

private:
    void speechRow(const std::string& command, const std::string& output, bool chat, bool mention);
    void updateSpeech();
    void handleSpeechKeys();
    Speech::SpeechRules speechRules_;
    Speech::SpeechOutput speechOutput_;
    Speech::ScreenAnnouncer screenAnnouncer_;
    Speech::ReadBack readBack_;
    bool speechKicked_ = false;    // the current disconnection came from a kick
    bool speechHeldBack_ = false;  // a screen reader runs: the settings' speech waits to be switched on

    // ---- The desktop's screen reader (client/A11y): what the windows show, published on the
    // accessibility bus when the desktop or --a11y asks for it.
public:
    // --a11y and --speech, before run: run decides whether to publish, and whether the settings'
    // speech stays off because a screen reader already speaks.
    void setAccessibility(bool flag, bool speechFlag) {
        a11yFlag_ = flag;
        speechFlag_ = speechFlag;
    }
    const A11y::AccessBridge& access() const { return access_; }

private:
    void beginAccessibility();
    A11y::AccessBridge access_{[this] { wakeMainLoop(); }};
    bool a11yFlag_ = false;
    bool speechFlag_ = false;

    // ---- Drawing on demand: the master loop draws a frame only when something can have changed
    // (FrameScheduler decides); the view textures are redrawn only when what they show changed.
public:
    enum ViewTexture : uint8_t { VIEW_CAMERA = 1, VIEW_SYSTEM_MAP = 2, VIEW_UNIVERSE_MAP = 4, VIEW_ALL = 7 };
    // The next time something on screen changes by itself (absolute SDL milliseconds), if any.
    std::optional<uint64_t> nextTimedWakeMs() const;
    // Frames the master loop showed (each drawn, or found to show what the screen already shows),
    // and how many payloads had been queued when the last of them began (any thread).
    uint64_t framesPresented() const { return framesPresented_.load(); }
    // Frames actually drawn and presented (a loop frame that would show what the screen shows is not).
    uint64_t screenUpdates() const { return screenUpdates_.load(); }
    uint64_t payloadsPresented() const { return payloadsPresented_.load(); }
    // How often each view texture (VIEW_CAMERA, VIEW_SYSTEM_MAP, VIEW_UNIVERSE_MAP) was redrawn.
    uint64_t viewRedraws(ViewTexture view) const;

private:
    void markViewsDirty(uint8_t views) { viewsDirty_ |= views; }
    void refreshViewTextures(bool radarMoves);
    void stepRadar();
    void drawCameraView();
    void drawSystemMap();
    void drawUniverseMap();
    void drawUniverseLanes();
    void drawWallpaper();
    bool radarShown() const;
    void buildUiFrame();
    // The UI library holds input events that its frames have not applied yet.
    bool uiInputQueued() const;
    std::optional<uint64_t> nextTimedChangeMs(uint64_t nowMs) const;
    void runStateUpdate();
    FrameInputs gatherFrameInputs(bool hidden, uint64_t nowMs);
    void beginDrawingOnDemand();
    void endDrawingOnDemand();
    void framePresented();
    // A frame in which only the radar moved: the last frame's layers around the camera window.
    // False when there are none; the loop then draws a whole frame.
    bool drawChangedRegion(ImDrawData* data, const std::vector<SDL_FRect>& regions);
    // A changed region larger than this share of the window is drawn as a whole frame.
    static constexpr float WHOLE_FRAME_SHARE = 0.8f;
    bool renderRadarFrame();
    void wakeMainLoop();

    FrameScheduler frameScheduler_;
    FrameChanges frameChanges_;
    PresentTrace presentTrace_;
    FrameLayers frameLayers_;
    bool layeredFrames_ = false;  // set by the master loop: this frame is kept as layers
    // The sweep in the master loop: its steps follow the clock, and a frame is due only when a step
    // moves the line (outside the loop, each frame drawn is one step and redraws the camera).
    RadarClock radarClock_;
    std::optional<int> loopRadarSteps_;  // set by the master loop: the steps this frame takes
    uint64_t radarMovesAtMs_ = 0;        // when the sweep's line next moves, while the clock runs
    void updateRadarClock(bool sweeping, uint64_t nowMs);
    void planNextRadarMove();
    // The loop's frames draw only what changed (FrameLayers tells what): the view pictures as the
    // frame last shown showed them, and whether the next frame must be drawn whole.
    uint64_t shownRedraws_[3] = {};
    bool wholeFrameNext_ = true;
    std::atomic<uint64_t> screenUpdates_{0};
    void loadSounds();
    // run() starts with what its first frame needs, and the rest comes once that frame is shown
    // (finishStart): the sounds, the wallpaper (the first frame is drawn over black) and the back
    // buffer's probe (frames are drawn whole until it has answered).
    bool startAfterFirstFrame_ = false;
    bool startPending_ = false;
    void finishStart();
    BackBufferProbe backBufferProbe_;
    // `payloads`: the frame shows payloads not shown before (see buildUiFrames).
    bool renderLoopFrame(bool payloads = false);
    // The rest of a frame's budget after `frameStart`, cut short when a key, typed text, a click or
    // a payload's wake-up comes in: those are shown at once, not a frame later.
    void waitRestOfFrame(uint32_t frameStart, int32_t budgetMs);
    // How often the loop looks for such input while it waits out a frame's budget.
    static constexpr int32_t INPUT_LOOK_MS = 2;
    void buildUiFrames(bool payloads = false);
    void drawUiAndPresent(bool layered);
    void finishFrame();
    void noteScreenUpdate();
    std::vector<uint64_t> changedViewTextures() const;
    std::atomic<uint32_t> wakeEventType_{0};    // user event that wakes the loop; 0 while no loop runs
    std::atomic<uint64_t> inboundArrivals_{0};  // payloads ever queued
    std::atomic<uint64_t> framesPresented_{0};
    std::atomic<uint64_t> payloadsPresented_{0};
    uint64_t arrivalsAtUpdate_ = 0;
    uint8_t viewsDirty_ = VIEW_ALL;
    uint64_t viewRedraws_[3] = {};

    // ---- Routes, the autopilot and the map memory (GameRoutes.cpp): NavigationCommands (client/Maps)
    // plans routes over the map's lanes, drives the autopilot and keeps the systems visited, per
    // server and character; the Game feeds it the records.
public:
    Maps::NavigationCommands& navigation() { return navigation_; }
    const Maps::Navigator& navigator() const { return navigation_.navigator(); }
    const Maps::MapMemory& mapMemory() const { return navigation_.memory(); }
    // Where the player is, as the player's record says.
    Maps::Place place() const { return {myPlayer.system, myPlayer.proximity}; }
    // "route", "go", "stop" and the map store's commands; false for any other command.
    bool navigationCommand(const std::string& name, const std::vector<std::string>& args, const std::string& line);
    // The player typed a command for the server (the autopilot pauses).
    void navigationTyped();

private:
    Maps::NavigationCommands::Host navigationHost();
    void connectTripsToAutomation();
    void navigationLocated();
    Maps::NavigationCommands navigation_{navigationHost()};

    // ---- Recording and replay (GameReplay.cpp): each login is recorded while recording is on
    // (Replay::SessionRecorder); a recording plays on the desktop without a server, its records
    // going through receivePayload as the connection's do (Replay::ReplaySession).
public:
    // --record: this run's logins are recorded whatever the settings say.
    void setRecording(bool on) { recordThisRun_ = on; }
    // --replay FILE: run() opens the desktop on the recording instead of the login screen.
    void setReplayFile(std::string file) { replayFile_ = std::move(file); }
    // Reads `file` and shows the desktop playing it from the start (automation paused).
    void startReplay(const std::string& file);
    bool replaying() const { return replay_.active(); }
    Replay::ReplayController* replay() { return replay_.controller(); }
    const std::string& replayFile() const { return replayFile_; }
    const std::string& replayProblem() const { return replay_.problem(); }
    const Replay::SessionRecorder& recorder() const { return recorder_; }
    // The replay bar's seek and "Next command": the records passed over make no sound and say nothing.
    void replaySeek(uint64_t timeMs) { replay_.seek(timeMs); }
    bool replayStep() { return replay_.step(); }

private:
    // A login begins: a replay on the desktop ends, and the session is recorded while recording is on.
    void sessionBegins();
    void replayFrame();
    Replay::ReplaySession::Host replayHost();
    // Forgets everything the records set, for a replay that goes back to its start.
    void forgetReplayedWorld();
    bool recordThisRun_ = false;
    Replay::SessionRecorder recorder_;
    std::string replayFile_;
    Replay::ReplaySession replay_{replayHost()};

public:
    SDL_Texture* grid_render_target = nullptr;
    SDL_Texture* system_render_target = nullptr;
    SDL_Texture* map_render_target = nullptr;
    std::vector<SystemInformation> systems;
    std::vector<SiteEntityData> site_entities;
    SystemDataPayload current_system;
    SiteDataPayload current_site;
    PlayerInfo myPlayer;
    ImFont* font_title = nullptr;
    ImFont* font_subtitle = nullptr;
    ImFont* font_description = nullptr;
    std::string username;
    std::string password;
    SpaceScene scene_;

private:
    // Decodes and applies each payload to the fields above (GameMessages.cpp carries out its events).
    InboundDispatcher dispatcher_{
        WorldFields{myPlayerId_, lobbyMaxPlayers_, systems, current_system, current_site, site_entities, myPlayer}};
    void applyInboundEvent(InboundEvent& event);
};

}  // namespace ROZUdeduz::Core
