#pragma once

#include <SDL3/SDL.h>
#include <SDL3_ttf/SDL_ttf.h>

#include <map>
#include <string>
#include <vector>

#include "shared/LobbyTypes.h"

namespace ROZUdeduz::Core {
class Game;
class AssetManager;
}  // namespace ROZUdeduz::Core

namespace ROZUdeduz::UI {

class CommandLine;

// Text typed into the login fields (63 bytes and a terminating zero each) and into "cmd.exe"; they
// live for the whole run so the text survives from frame to frame.
inline char userBuffer[64] = {};
inline char passwordBuffer[64] = {};
inline std::string cmdinput;  // "cmd.exe": at most Console::COMMAND_MAX_BYTES bytes

// Which desktop windows and dialogs are shown; not reset on logout, so the desktop reappears as it
// was left. The three view windows' flags are in DesktopState.h.
inline bool render_command_line = true;     // "cmd.exe"
inline bool render_character_info = true;   // "character.db"
inline bool render_system_list = true;      // "systems.db"
inline bool render_transcript = false;      // "log.txt", closed at first
inline bool render_chat = false;            // "chat.log", closed at first (opens by itself at the first chat row)
inline bool render_automation = false;      // "automation.db" (UIManagerAutomation.cpp), closed at first
inline bool render_logout_confirm = false;  // the "Logout?" dialog
inline bool render_quit_confirm = false;    // the "Exit to Desktop?" dialog
inline bool render_settings = false;        // "Settings" (UIManagerSettings.cpp)
inline int selected_system_idx = 0;         // index into Game::systems of the row selected in "systems.db"

// Widths of a panel texture's four borders, in texture pixels.
struct NineSliceBorders {
    float left;
    float right;
    float top;
    float bottom;
};

inline constexpr NineSliceBorders side_panel_borders{11, 11, 11, 11};
inline constexpr NineSliceBorders top_bar_borders{5, 5, 5, 5};
inline constexpr NineSliceBorders bottom_panel_borders{11, 11, 11, 11};
inline constexpr NineSliceBorders selection_item_shadow_borders{3, 3, 3, 3};

// Stretches a bordered panel texture over dest_rect without distorting its borders.
void renderNineSlicePanel(SDL_Renderer* renderer, SDL_Texture* texture, const NineSliceBorders& borders, const SDL_FRect& dest_rect);

// The title of "chat.log" with `unread` rows not yet read (its ID stays "###chat.log").
std::string chatWindowTitle(std::size_t unread);

// Every screen and desktop window, drawn as immediate-mode UI over the Game's state.
class UIManager {
public:
    UIManager(SDL_Renderer* renderer, SDL_Window* window, Core::AssetManager& assetManager);

    // Front-end screens.
    void renderMainMenu(const std::vector<std::string>& options, int selectedOption, Core::Game* game);
    void renderConnectingScreen(const std::string& statusMessage);
    // Below the connecting screen's status while an attempt runs: "Cancel" returns to the login screen.
    void renderConnectingCancel(Core::Game* game);
    void renderLoadingScreen(const std::string& message);
    void renderDisconnectedScreen(const std::string& message, Core::Game* game);

    // Desktop.
    void renderCommandLogPanel(Core::Game* game);
    void renderTranscriptWindow(Core::Game* game);
    void renderChatWindow(Core::Game* game);
    void renderAutomationWindow(Core::Game* game);
    void renderLobbyScreen(const std::map<int, Core::LobbyPlayerInfo>& players, int myId, int maxPlayers, const CommandLine& cmdLine,
                           Core::Game* game, SDL_Texture* grid_render_target, SDL_Texture* system_render_target,
                           SDL_Texture* map_render_target);
    void renderCharacterInfo(Core::Game* game);
    void renderMap(Core::Game* game);
    void renderSettingsWindow(Core::Game* game);
    // "replay.exe": play and pause, speed, the session's time to seek in, the next command sent.
    void renderReplayBar(Core::Game* game);

    // View windows.
    void renderScene(Core::Game* game, SDL_Texture* grid_render_target);
    void renderSystem(Core::Game* game, SDL_Texture* render_target);
    void renderMap_(Core::Game* game, SDL_Texture* render_target);

    // One line of TrueType text drawn straight onto the current render target.
    void renderText(const std::string& text, float x, float y, TTF_Font* font, SDL_Color color);

private:
    // The login window's server fields (filled from the server given, with its remembered user name).
    void fillLoginForm(Core::Game* game, const std::string& host, uint16_t port);
    void renderServerChoice(Core::Game* game, bool portValid);
    // The disconnected window's reconnect controls.
    void renderReconnectControls(Core::Game* game);
    // The certificate the last attempt did not trust (below the disconnected window).
    void renderTrustWindow(Core::Game* game);
    // "chat.log" closed or opened by the player: whether it opens by itself from now on.
    void chatWindowClosedByPlayer(Core::Game* game);
    void chatWindowOpenedByPlayer(Core::Game* game);

    SDL_Renderer* renderer_;
    SDL_Window* window_;
    Core::AssetManager& assetManager_;
};

}  // namespace ROZUdeduz::UI
