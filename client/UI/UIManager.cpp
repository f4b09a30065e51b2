// The front-end screens and the desktop with its dialogs and data windows ("cmd.exe" and "log.txt"
// are in UIManagerConsole.cpp, the view windows in UIManagerViews.cpp).
// Everything here reads the Game's state and calls its operations; texts that come from the server
// are always passed as "%s" arguments or drawn unformatted, never used as a format.
#include "UI/UIManager.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "CommandLineOptions.h"
#include "Config.h"
#include "Core/Game.h"
#include "Maps/MapText.h"
#include "Settings/EndTexts.h"
#include "Settings/LoginRules.h"
#include "UI/CommandField.h"
#include "UI/CommandLine.h"
#include "UI/DesktopState.h"
#include "UI/DesktopWindows.h"
#include "UI/LoginForm.h"
#include "UI/NoteEditor.h"
#include "UI/UIHelpers.h"

namespace ROZUdeduz::UI {

namespace {

constexpr ImVec2 DIALOG_SIZE{500.0f, 180.0f};
constexpr ImVec4 NAME_COLOR{1.0f, 1.0f, 0.0f, 1.0f};
constexpr ImVec4 ERROR_COLOR{1.0f, 0.35f, 0.3f, 1.0f};

// A width in pixels at UI scale 1 that grows with the UI scale (the "Settings" window's), so that
// labels still fit their buttons at any scale.
struct ScaledWidth {
    float base;
    operator float() const { return base * ImGui::GetStyle().FontScaleMain; }
};
constexpr ScaledWidth BUTTON_WIDTH{120.0f};

// The login, disconnected and confirmation dialogs share one placement: 500 x 180, 10 pixels left of
// the centre, pinned there every frame. At a UI scale above 1 they grow with it, about the same point;
// a window too small for them keeps them inside it, below the menu bar.
void placeDialog() { placeDialogWindow(DIALOG_SIZE.x, DIALOG_SIZE.y); }

// One line of text drawn with the renderer, centred in the window.
void renderCentredText(SDL_Renderer* renderer, SDL_Window* window, TTF_Font* font, const std::string& text) {
    if (!font || !renderer || !window) return;
    int winW = 0, winH = 0;
    SDL_GetWindowSizeInPixels(window, &winW, &winH);
    SDL_Surface* surface = TTF_RenderText_Blended(font, text.c_str(), text.size(), DEFAULT_TEXT_COLOR);
    if (!surface) return;
    if (SDL_Texture* texture = SDL_CreateTextureFromSurface(renderer, surface)) {
        const SDL_FRect dst{(static_cast<float>(winW) - static_cast<float>(surface->w)) / 2.0f,
                            (static_cast<float>(winH) - static_cast<float>(surface->h)) / 2.0f, static_cast<float>(surface->w),
                            static_cast<float>(surface->h)};
        SDL_RenderTexture(renderer, texture, nullptr, &dst);
        SDL_DestroyTexture(texture);
    }
    SDL_DestroySurface(surface);
}

// The "Logout?" and "Exit to Desktop?" dialogs: a modal popup with Yes and No while `open` is set.
// Returns true on the frame "Yes" is pressed.
bool confirmDialog(const char* title, bool& open) {
    if (!open) return false;
    bool confirmed = false;
    placeDialog();
    ImGui::OpenPopup(title);
    if (ImGui::BeginPopupModal(title, &open, ImGuiWindowFlags_NoResize | ImGuiWindowFlags_AlwaysAutoResize)) {
        ImGui::TextUnformatted("You can always come back later.");
        ImGui::Separator();
        if (ImGui::Button("Yes", ImVec2(BUTTON_WIDTH, 0.0f))) {
            confirmed = true;
            ImGui::CloseCurrentPopup();
            open = false;
        }
        ImGui::SameLine();
        if (ImGui::Button("No", ImVec2(BUTTON_WIDTH, 0.0f))) {
            ImGui::CloseCurrentPopup();
            open = false;
        }
        ImGui::EndPopup();
    }
    return confirmed;
}

}  // namespace

UIManager::UIManager(SDL_Renderer* renderer, SDL_Window* window, Core::AssetManager& assetManager)
    : renderer_(renderer), window_(window), assetManager_(assetManager) {}

// ---- Front-end screens

void UIManager::renderMainMenu(const std::vector<std::string>& /*options*/, int /*selectedOption*/, Core::Game* game) {
    // Each time the login screen comes back (after a logout, a kick, a failure), its fields are
    // filled again as at the start: the server last used and, when remembered, its user name.
    // After a login the server refused, the name stays, the reason shows, and the keyboard waits in
    // the password field, so that typing the right one and Enter tries again.
    static int lastLoginFrame = -2;
    enum class Focus { None, User, Password } focus = Focus::None;
    if (ImGui::GetFrameCount() != lastLoginFrame + 1) {
        login_form.filled = false;
        login_form.problem.clear();
        std::memset(passwordBuffer, 0, sizeof(passwordBuffer));
        focus = Focus::User;
    }
    lastLoginFrame = ImGui::GetFrameCount();

    if (ImGui::BeginMainMenuBar()) {
        if (ImGui::BeginMenu("Server Selection")) {
            // The development server (the client's own default address) fills the server fields.
            const CommandLineOptions defaults;
            if (ImGui::MenuItem("Meridian - Development")) {
                // The name remembered there, else the name typed so far.
                const std::string typed = userBuffer;
                fillLoginForm(game, defaults.serverIp, defaults.serverPort);
                if (userBuffer[0] == '\0') std::snprintf(userBuffer, sizeof(userBuffer), "%s", typed.c_str());
                focus = Focus::User;
            }
            tooltipIfHovered((Settings::serverKey(defaults.serverIp, defaults.serverPort) + " (fills in the server)").c_str());
            ImGui::EndMenu();
        }
        // The same "Settings" window as on the desktop (the UI scale among them).
        if (ImGui::BeginMenu("Options")) {
            if (ImGui::MenuItem("Settings")) render_settings = !render_settings;
            ImGui::EndMenu();
        }
        ImGui::EndMainMenuBar();
    }

    placeDialog();
    if (ImGui::Begin("Login", nullptr, ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse)) {
        if (!login_form.filled) fillLoginForm(game, game->serverHost(), game->serverPort());
        if (login_form.refused) {
            login_form.problem = std::move(*login_form.refused);
            login_form.refused.reset();
            std::snprintf(userBuffer, sizeof(userBuffer), "%s", game->username.c_str());
            focus = Focus::Password;
        }
        const std::optional<uint16_t> port = parseLoginPort(login_form.port);

        // Enter in either field logs in, as the button does.
        pushFont(game->font_subtitle);
        ImGui::TextUnformatted("Username:");
        ImGui::PopFont();
        ImGui::SameLine();
        // The user name field has the keyboard when the login screen appears (its text selected, so
        // typing replaces a remembered name); Tab and Shift-Tab move through every control.
        if (focus == Focus::User) ImGui::SetKeyboardFocusHere();
        bool login = ImGui::InputText("##Username", userBuffer, sizeof(userBuffer),
                                      ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_AutoSelectAll);

        pushFont(game->font_subtitle);
        ImGui::TextUnformatted("Password:");
        ImGui::PopFont();
        ImGui::SameLine();
        if (focus == Focus::Password) ImGui::SetKeyboardFocusHere();
        login |= ImGui::InputText("##Password", passwordBuffer, sizeof(passwordBuffer),
                                  ImGuiInputTextFlags_Password | ImGuiInputTextFlags_EnterReturnsTrue);

        pushFont(game->font_subtitle);
        ImGui::BeginDisabled(!port);
        login |= ImGui::Button("Login", ImVec2(BUTTON_WIDTH, 0.0f));
        ImGui::EndDisabled();
        ImGui::PopFont();

        renderServerChoice(game, port.has_value());

        if (!login_form.problem.empty()) {
            // Wrapped inside the window; a server's reason shown escaped, as every text from it.
            ImGui::PushStyleColor(ImGuiCol_Text, ERROR_COLOR);
            ImGui::PushTextWrapPos(0.0f);
            visibleText(login_form.problem);
            ImGui::PopTextWrapPos();
            ImGui::PopStyleColor();
        }

        if (login && port && !Settings::acceptableUserName(userBuffer)) {
            // Refused here: a name of nothing but blanks never goes to the server.
            login_form.problem = "Enter a user name.";
            ImGui::SetKeyboardFocusHere(-1);
        } else if (login && port) {
            login_form.problem.clear();
            game->setServer(login_form.host, *port);
            game->clientInitiateConnection(userBuffer, passwordBuffer);
            std::memset(passwordBuffer, 0, sizeof(passwordBuffer));
            std::memset(userBuffer, 0, sizeof(userBuffer));
        }
    }
    ImGui::End();
    if (render_settings) renderSettingsWindow(game);
}

void UIManager::fillLoginForm(Core::Game* game, const std::string& host, uint16_t port) {
    std::snprintf(login_form.host, sizeof(login_form.host), "%s", host.c_str());
    std::snprintf(login_form.port, sizeof(login_form.port), "%u", static_cast<unsigned>(port));
    const Settings::Settings& settings = game->settings();
    if (settings.remember_user_name) std::snprintf(userBuffer, sizeof(userBuffer), "%s", settings.lastUser(host, port).c_str());
    login_form.filled = true;
}

// Below the Login button: the server (host and port), the servers used lately, and whether the user
// name is remembered for the server.
void UIManager::renderServerChoice(Core::Game* game, bool portValid) {
    pushFont(game->font_description);
    ImGui::TextUnformatted("Server:");
    ImGui::SameLine();
    const float scale = ImGui::GetStyle().FontScaleMain;
    ImGui::SetNextItemWidth(200.0f * scale);
    ImGui::InputText("##Host", login_form.host, sizeof(login_form.host), ImGuiInputTextFlags_CharsNoBlank);
    ImGui::SameLine();
    ImGui::SetNextItemWidth(60.0f * scale);
    if (!portValid) ImGui::PushStyleColor(ImGuiCol_FrameBg, ImVec4(0.55f, 0.1f, 0.1f, 1.0f));
    ImGui::InputText("##Port", login_form.port, sizeof(login_form.port), ImGuiInputTextFlags_CharsDecimal);
    if (!portValid) ImGui::PopStyleColor();
    tooltipIfHovered("The server's port, 1 to 65535.");
    ImGui::SameLine();
    Settings::Settings& settings = game->settings();
    const std::vector<Settings::ServerAddress>& recent = settings.recent_servers.entries();
    ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x);
    if (ImGui::BeginCombo("##Recent", "Recent servers")) {
        if (recent.empty()) ImGui::TextDisabled("None yet.");
        // One entry per server: the labels ("host:port") are the entries' IDs.
        for (const Settings::ServerAddress& server : recent) {
            const std::string label = Settings::serverKey(server.host, server.port);
            if (ImGui::Selectable(label.c_str())) {
                std::memset(userBuffer, 0, sizeof(userBuffer));
                fillLoginForm(game, server.host, server.port);
                break;
            }
        }
        ImGui::EndCombo();
    }
    if (ImGui::Checkbox("Remember user name", &settings.remember_user_name)) {
        if (!settings.remember_user_name) {
            if (const std::optional<uint16_t> port = parseLoginPort(login_form.port)) settings.forgetUser(login_form.host, *port);
        }
        game->saveSettings();
    }
    ImGui::PopFont();
}

void UIManager::renderConnectingScreen(const std::string& statusMessage) {
    takeTypedAhead(cmdinput);  // a command typed before the desktop appears waits in cmd.exe
    renderCentredText(renderer_, window_, assetManager_.getFont("commandFont"), statusMessage);
}

void UIManager::renderConnectingCancel(Core::Game* game) {
    int winW = 0, winH = 0;
    if (window_) SDL_GetWindowSizeInPixels(window_, &winW, &winH);
    const float scale = ImGui::GetStyle().FontScaleMain;
    ImGui::SetNextWindowPos(ImVec2(static_cast<float>(winW) / 2.0f, static_cast<float>(winH) / 2.0f + 40.0f * scale), ImGuiCond_Always,
                            ImVec2(0.5f, 0.0f));
    constexpr ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                       ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBackground;
    if (ImGui::Begin("###ConnectingCancel", nullptr, flags)) {
        if (ImGui::Button("Cancel", ImVec2(BUTTON_WIDTH, 0.0f))) game->cancelConnecting();
    }
    ImGui::End();
}

void UIManager::renderLoadingScreen(const std::string& message) {
    renderCentredText(renderer_, window_, assetManager_.getFont("commandFont"), message);
}

void UIManager::renderDisconnectedScreen(const std::string& message, Core::Game* game) {
    // A certificate problem is shown alone: its window has its own way back.
    if (game->trustProblem()) {
        renderTrustWindow(game);
        return;
    }
    const Settings::EndFacts facts = game->endFacts();
    // A login the server refused goes straight back to the login screen, with the reason in it.
    if (Settings::endsAtLogin(facts.reason, facts.reachedDesktop)) {
        login_form.refused = Settings::describeEnd(facts).text;
        game->cancelReconnect();
        game->transitionToState(Core::MAIN_MENU);
        return;
    }
    Settings::EndText end = Settings::describeEnd(facts);
    if (end.text.empty()) end.text = message;
    placeDialog();
    if (ImGui::Begin("Disconnected", nullptr, ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse)) {
        // The window has the keyboard whenever nothing else has it (after a logout from a dialog, a
        // resize, a click outside), so Enter always answers.
        if (ImGui::IsWindowAppearing() || !GImGui->NavWindow) ImGui::SetWindowFocus();
        // What happened and what to do, wrapped inside the window; the library's own words on hover.
        ImGui::PushTextWrapPos(0.0f);
        visibleText(end.text);
        ImGui::PopTextWrapPos();
        if (!end.technical.empty() && ImGui::IsItemHovered()) {
            ImGui::BeginTooltip();
            ImGui::PushTextWrapPos(Layout::tooltipWrapWidth(currentScreen(), ImGui::GetFontSize(), ImGui::GetStyle().WindowPadding.x));
            ImGui::TextUnformatted("Details:");
            visibleText(end.technical);
            ImGui::PopTextWrapPos();
            ImGui::EndTooltip();
        }
        ImGui::Separator();
        // Enter (or the keypad's) is "Ok" unless the keyboard is on another button, which it presses.
        const bool enter = ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows) && GImGui->NavActivateId == 0 &&
                           (ImGui::IsKeyPressed(ImGuiKey_Enter, false) || ImGui::IsKeyPressed(ImGuiKey_KeypadEnter, false));
        if (ImGui::Button("Ok", ImVec2(BUTTON_WIDTH, 0.0f)) || enter) {
            game->cancelReconnect();
            game->transitionToState(Core::MAIN_MENU);
        }
        renderReconnectControls(game);
    }
    ImGui::End();
}

// Below the disconnected window, when the last attempt met a certificate it did not trust: an
// unknown server with its certificate and "Trust this server" (a click only: the button takes no
// keyboard activation, so Enter never trusts), or the warning that a known server's certificate has
// changed, with both fingerprints and the line to edit, and no way to trust it from here.
void UIManager::renderTrustWindow(Core::Game* game) {
    const Trust::TrustProblem& problem = *game->trustProblem();
    const bool changed = problem.verdict == Trust::Verdict::Changed;
    // Placed over the middle when it appears or the window changes, and kept inside the window; in
    // between the player may move it.
    const float scale = ImGui::GetStyle().FontScaleMain;
    static std::optional<Layout::Screen> placedFor;
    const Layout::Screen screen = currentScreen();
    const ImGuiWindow* existing = ImGui::FindWindowByName("###TrustProblem");
    const bool appearing = !existing || !existing->WasActive;
    if (appearing || placedFor != screen) {
        const Layout::Rect r = Layout::dialogRect(screen, 700.0f, 0.0f, -350.0f, -150.0f);
        ImGui::SetNextWindowPos(ImVec2(r.x, r.y), ImGuiCond_Always);
        placedFor = screen;
    } else if (existing) {
        const Layout::Rect now{existing->Pos.x, existing->Pos.y, existing->Size.x, existing->Size.y};
        const Layout::Rect inside = Layout::keepInside(now, screen);
        if (inside.x != now.x || inside.y != now.y) ImGui::SetNextWindowPos(ImVec2(inside.x, inside.y), ImGuiCond_Always);
    }
    ImGui::SetNextWindowSize(ImVec2(std::min(700.0f * scale, std::max(1.0f, screen.width)), 0.0f), ImGuiCond_Always);
    ImGui::SetNextWindowSizeConstraints(ImVec2(0.0f, 0.0f), ImVec2(FLT_MAX, std::max(1.0f, Layout::usableArea(screen).h)));
    const char* title = changed ? "Certificate changed###TrustProblem" : "Unknown server###TrustProblem";
    if (ImGui::Begin(title, nullptr, ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings)) {
        const Trust::CertificateSummary& cert = problem.certificate;
        pushFont(game->font_description);
        if (changed) {
            ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1.0f, 0.35f, 0.3f, 1.0f));
            ImGui::TextWrapped(
                "WARNING: the certificate of %s has changed. This can mean an attack: someone may be between you "
                "and the server. Nothing was sent.",
                problem.server.c_str());
            ImGui::PopStyleColor();
            ImGui::Text("Known:     %s", problem.pin ? problem.pin->fingerprint.c_str() : "");
            ImGui::Text("Presented: %s", cert.fingerprint.c_str());
            ImGui::TextWrapped("If the server's operator confirms the new certificate, edit line %zu of %s.",
                               problem.pin ? problem.pin->line : std::size_t{0}, problem.knownServersFile.string().c_str());
            ImGui::Separator();
            if (ImGui::Button("Ok", ImVec2(BUTTON_WIDTH, 0.0f))) {
                game->dismissTrustProblem();
                game->cancelReconnect();
                game->transitionToState(Core::MAIN_MENU);
            }
        } else {
            ImGui::TextWrapped("%s is not known, and no trusted authority vouches for its certificate. Nothing was sent.",
                               problem.server.c_str());
            ImGui::TextWrapped("Subject: %s", cert.subject.c_str());
            ImGui::TextWrapped("Issuer: %s", cert.issuer.c_str());
            ImGui::Text("Valid: %s to %s", cert.notBefore.c_str(), cert.notAfter.c_str());
            ImGui::TextWrapped("Fingerprint: %s", cert.fingerprint.c_str());
            ImGui::TextWrapped("Compare the fingerprint with the one the server's operator gives you before you trust it.");
            if (!problem.error.empty()) ImGui::TextColored(ImVec4(1.0f, 0.35f, 0.3f, 1.0f), "Cannot trust it: %s", problem.error.c_str());
            ImGui::Separator();
            // Typing the fingerprint's first 8 digits and Enter trusts it as the click does; the field
            // has the keyboard when the window appears, so a player who cannot see it can answer.
            static char typedDigits[16] = {};
            static int shownFrame = -10;
            static std::string typedFor;
            static bool typedWrong = false;
            if (ImGui::GetFrameCount() != shownFrame + 1 || typedFor != cert.fingerprint) {
                std::memset(typedDigits, 0, sizeof(typedDigits));
                typedWrong = false;
                typedFor = cert.fingerprint;
                ImGui::SetKeyboardFocusHere();
            }
            shownFrame = ImGui::GetFrameCount();
            ImGui::TextUnformatted("To trust it, type the first 8 digits of the fingerprint after SHA256: and press Enter:");
            ImGui::SetNextItemWidth(120.0f * scale);
            const bool typedEnter = ImGui::InputText("##FingerprintDigits", typedDigits, sizeof(typedDigits),
                                                     ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_CharsNoBlank);
            bool typedTrust = false;
            if (typedEnter) {
                typedTrust = Trust::typedFingerprintMatches(typedDigits, cert.fingerprint);
                typedWrong = !typedTrust;
                if (!typedTrust) {
                    // Said here, in the prompt, and nowhere else.
                    std::memset(typedDigits, 0, sizeof(typedDigits));
                    ImGui::SetKeyboardFocusHere(-1);
                }
            }
            if (typedWrong) {
                ImGui::PushStyleColor(ImGuiCol_Text, ERROR_COLOR);
                ImGui::TextWrapped("Those are not the fingerprint's first 8 digits. Type them again, or press Cancel.");
                ImGui::PopStyleColor();
            }
            ImGui::PushItemFlag(ImGuiItemFlags_NoNav, true);
            const bool trust = ImGui::Button("Trust this server", ImVec2(160.0f * scale, 0.0f)) || typedTrust;
            ImGui::PopItemFlag();
            ImGui::SameLine();
            if (ImGui::Button("Cancel", ImVec2(BUTTON_WIDTH, 0.0f))) {
                game->dismissTrustProblem();
                game->cancelReconnect();
                game->transitionToState(Core::MAIN_MENU);
            }
            if (trust) game->trustPresentedCertificate();
        }
        ImGui::PopFont();
    }
    ImGui::End();
}

// Beside "Ok": "Reconnect" (the last login again). While the client reconnects on its own, the
// countdown and the try's number on the next line with "Cancel" after them: never where "Reconnect"
// comes once the series is cancelled, so a second click on "Cancel" does not reconnect.
void UIManager::renderReconnectControls(Core::Game* game) {
    const Core::Game::ReconnectStatus status = game->reconnectStatus();
    if (!status.canReconnect) return;
    if (!status.active) {
        ImGui::SameLine();
        if (ImGui::Button("Reconnect", ImVec2(BUTTON_WIDTH, 0.0f))) game->reconnectNow();
        return;
    }
    if (status.secondsLeft > 0) {
        ImGui::Text("Reconnecting in %d s (try %d of %d)...", status.secondsLeft, status.attempt, status.maxAttempts);
    } else {
        ImGui::Text("Reconnecting (try %d of %d)...", status.attempt, status.maxAttempts);
    }
    ImGui::SameLine();
    if (ImGui::Button("Cancel", ImVec2(BUTTON_WIDTH, 0.0f))) game->cancelReconnect();
}

// ---- Desktop

void UIManager::renderLobbyScreen(const std::map<int, Core::LobbyPlayerInfo>& /*players*/, int myId, int /*maxPlayers*/,
                                  const CommandLine& /*cmdLine*/, Core::Game* game, SDL_Texture* grid_render_target,
                                  SDL_Texture* system_render_target, SDL_Texture* map_render_target) {
    desktop_player_id = myId;  // the camera leaves the player's own entity out, as its picture does
    static int lastDesktopFrame = -2;
    if (ImGui::GetFrameCount() != lastDesktopFrame + 1) {
        // A new login's desktop (perhaps another server's): the old row number means nothing here.
        select_own_system = true;
        selected_system_idx = 0;
    }
    lastDesktopFrame = ImGui::GetFrameCount();
    if (ImGui::BeginMainMenuBar()) {
        if (ImGui::BeginMenu("Main")) {
            if (ImGui::MenuItem("logout.cmd")) render_logout_confirm = true;
            if (ImGui::MenuItem("exit.cmd")) render_quit_confirm = true;
            if (ImGui::MenuItem("Settings")) render_settings = !render_settings;
            if (ImGui::MenuItem("Reset layout")) {
                desktopArrangement().reset();
                // The desktop's six windows come back too, wherever they had been closed.
                render_command_line = render_character_info = render_system_list = true;
                render_scene = render_system = render_map = true;
            }
            tooltipIfHovered("Opens the desktop's windows and puts every window back where the desktop places it for this window size.");
            ImGui::EndMenu();
        }
        if (ImGui::BeginMenu("Applications")) {
            if (ImGui::MenuItem("cmd.exe")) render_command_line = !render_command_line;
            tooltipIfHovered("Send commands to your ships CPU.");
            if (ImGui::MenuItem("camera.exe")) render_scene = !render_scene;
            tooltipIfHovered("View the surrounding area.");
            if (ImGui::MenuItem("system_map.exe")) render_system = !render_system;
            tooltipIfHovered("A map of the current system.");
            if (ImGui::MenuItem("universe_map.exe")) render_map = !render_map;
            tooltipIfHovered("A map of the universe.");
            if (ImGui::MenuItem("log.txt")) render_transcript = !render_transcript;
            tooltipIfHovered("The whole transcript of this session.");
            const std::size_t unread = game->chat().log().unread();
            if (ImGui::MenuItem(chatWindowTitle(unread).c_str())) {
                render_chat = !render_chat;
                if (render_chat) {
                    chatWindowOpenedByPlayer(game);
                } else {
                    chatWindowClosedByPlayer(game);
                }
            }
            tooltipIfHovered("Chat of this session.");
            if (ImGui::MenuItem("automation.db")) render_automation = !render_automation;
            tooltipIfHovered("Aliases, triggers, highlights, gags, timers and scripts.");
            ImGui::EndMenu();
        }
        if (ImGui::BeginMenu("Info")) {
            if (ImGui::MenuItem("character.db")) render_character_info = !render_character_info;
            tooltipIfHovered("View your characters information.");
            if (ImGui::MenuItem("systems.db")) render_system_list = !render_system_list;
            tooltipIfHovered("View detailed system information.");
            ImGui::EndMenu();
        }
        if (game->serverNotAnswering()) {
            ImGui::TextColored(ImVec4(1.0f, 0.75f, 0.3f, 1.0f), "The server is not answering");
            tooltipIfHovered(
                "A command sent has had no answer for a while. The connection may be lost; the client notices and reconnects on its own.");
        }
        ImGui::EndMainMenuBar();
    }

    if (confirmDialog("Logout?", render_logout_confirm)) game->handleDisconnection("Logged Out!", Settings::EndReason::LoggedOut);
    if (confirmDialog("Exit to Desktop?", render_quit_confirm)) game->quitGame();

    if (pending_command_insert || pending_command_focus) render_command_line = true;  // a name or the keyboard for it opens it
    if (render_command_line) renderCommandLogPanel(game);
    if (render_transcript) renderTranscriptWindow(game);
    if (game->chat().log().takeOpenRequest()) render_chat = true;
    if (render_chat) renderChatWindow(game);
    if (render_automation) renderAutomationWindow(game);
    if (render_character_info) renderCharacterInfo(game);
    if (render_system_list) renderMap(game);
    if (render_scene) renderScene(game, grid_render_target);
    if (render_system) renderSystem(game, system_render_target);
    if (render_map) renderMap_(game, map_render_target);
    renderNoteEditor(game);
    if (render_settings) renderSettingsWindow(game);
    if (game->replaying()) renderReplayBar(game);

    // When the window is too small for the top area's windows side by side, they share its room
    // and a strip of tabs chooses the one in front.
    bool open[Layout::PANE_COUNT] = {};
    const auto setOpen = [&open](Layout::Pane pane, bool shown) { open[static_cast<std::size_t>(pane)] = shown; };
    setOpen(Layout::Pane::SystemMap, render_system);
    setOpen(Layout::Pane::UniverseMap, render_map);
    setOpen(Layout::Pane::Camera, render_scene);
    setOpen(Layout::Pane::Systems, render_system_list);
    setOpen(Layout::Pane::Character, render_character_info);
    renderTopAreaTabs(open);
}

void UIManager::renderCharacterInfo(Core::Game* game) {
    if (!beginDesktopWindow(Layout::Pane::Character, "character.db", &render_character_info, "View information related to your character."))
        return;
    const Core::PlayerInfo& player = game->myPlayer;

    ImGui::TextUnformatted("Name: ");
    ImGui::SameLine();
    pushFont(game->font_title);
    ImGui::TextColored(NAME_COLOR, "%s", player.name.c_str());
    ImGui::PopFont();

    ImGui::Spacing();
    pushFont(game->font_subtitle);
    ImGui::TextUnformatted("Location:");
    ImGui::PopFont();
    ImGui::Separator();
    pushFont(game->font_description);
    ImGui::TextWrapped("%s, %s", player.proximity.c_str(), player.system.c_str());
    ImGui::PopFont();

    if (ImGui::BeginTabBar("CharacterTabBar")) {
        const bool selected = ImGui::BeginTabItem("Experience");
        tooltipIfHovered("View your characters experience.");
        if (selected) {
            // The tab names the page: no second "Experience" heading below it.
            pushFont(game->font_description);
            // The sheet's counters, in the sheet's order (the counters are unsigned).
            for (int row = 0; row < static_cast<int>(Core::EXPERIENCE_COUNTERS.size()); ++row) {
                for (const Core::ExperienceCounter& counter : Core::EXPERIENCE_COUNTERS) {
                    if (counter.sheetRow != row) continue;
                    ImGui::BulletText("%s", counter.sheetLabel);
                    ImGui::SameLine();
                    ImGui::Text("(%u)", static_cast<unsigned int>(player.*counter.field));
                }
            }
            ImGui::PopFont();
            ImGui::EndTabItem();
        }
        ImGui::EndTabBar();
    }
    ImGui::End();
}

namespace {

// Indices of the systems that pass the filter of "systems.db", rebuilt every frame (kept to reuse
// the memory).
std::vector<int>& shownSystemRows() {
    static std::vector<int> rows;
    return rows;
}

}  // namespace

void UIManager::renderMap(Core::Game* game) {
    const std::vector<Core::SystemInformation>& systems = game->systems;
    const int count = static_cast<int>(systems.size());
    // After a jump the selection follows the player, unless the player picked another system since.
    static std::string followedSystem;
    if (game->myPlayer.system != followedSystem) {
        if (selected_system_idx >= 0 && selected_system_idx < count && systems[selected_system_idx].systemName == followedSystem) {
            select_own_system = true;
        }
        followedSystem = game->myPlayer.system;
    }
    if (select_own_system && !game->myPlayer.system.empty()) {
        for (int i = 0; i < count; ++i) {
            if (systems[i].systemName != game->myPlayer.system) continue;
            selected_system_idx = i;
            reveal_selected_system = true;
            select_own_system = false;
            break;
        }
    }
    // A system just selected on the universe map: expand the window and scroll to its row, once.
    const bool reveal = reveal_selected_system && selected_system_idx >= 0 && selected_system_idx < count;
    reveal_selected_system = false;
    if (reveal) ImGui::SetNextWindowCollapsed(false);
    if (!beginDesktopWindow(Layout::Pane::Systems, "systems.db", &render_system_list, "View detailed system information.")) return;

    // The filter field sits above the list; a filter that hides the revealed system is cleared.
    if (reveal && !Maps::NameFilter(system_filter).matches(systems[selected_system_idx].systemName)) system_filter[0] = '\0';
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    const ImVec2 top = ImGui::GetCursorScreenPos();
    const float listWidth = avail.x * 0.3f;
    ImGui::SetNextItemWidth(listWidth);
    // Enter keeps the filter and hands the keyboard back to cmd.exe.
    if (ImGui::InputTextWithHint("##filter", "filter", system_filter, sizeof(system_filter), ImGuiInputTextFlags_EnterReturnsTrue))
        requestCommandFocus();
    const Maps::NameFilter filter(system_filter);
    std::vector<int>& rows = shownSystemRows();
    rows.clear();
    int revealRow = -1;
    for (int i = 0; i < count; ++i) {
        if (!filter.matches(systems[i].systemName)) continue;
        if (reveal && i == selected_system_idx) revealRow = static_cast<int>(rows.size());
        rows.push_back(i);
    }

    const float listHeight = std::max(1.0f, avail.y - (ImGui::GetCursorScreenPos().y - top.y));
    if (ImGui::BeginChild("SystemList", ImVec2(listWidth, listHeight), ImGuiChildFlags_Borders)) {
        ImGui::TextUnformatted("Systems");
        ImGui::Separator();
        // Only the rows in sight are submitted, so thousands of systems cost what a screenful does.
        ImGuiListClipper clipper;
        clipper.Begin(static_cast<int>(rows.size()));
        if (revealRow >= 0) clipper.IncludeItemByIndex(revealRow);
        while (clipper.Step()) {
            for (int row = clipper.DisplayStart; row < clipper.DisplayEnd; ++row) {
                const int i = rows[static_cast<std::size_t>(row)];
                // The row's index keeps rows with equal (or empty) names apart; the name stays the label.
                ImGui::PushID(i);
                // The selected row stands out: the theme's strong accent behind it, not the faint header colour.
                const bool selectedRow = i == selected_system_idx;
                if (selectedRow) ImGui::PushStyleColor(ImGuiCol_Header, ImGui::GetStyleColorVec4(ImGuiCol_HeaderActive));
                const bool clicked = ImGui::Selectable(systems[i].systemName.c_str(), selectedRow);
                if (selectedRow) ImGui::PopStyleColor();
                if (clicked) {
                    selected_system_idx = i;
                    select_own_system = false;
                }
                // Right-click: the trips, the bookmark and a note for the row's system.
                if (ImGui::BeginPopupContextItem("system menu")) {
                    const std::string& name = systems[i].systemName;
                    if (ImGui::MenuItem("Plot route")) game->navigation().plot(name, game->place());
                    if (ImGui::MenuItem("Engage")) game->navigation().engage(name, game->place());
                    const Maps::MapMemory::SystemEntry* kept = game->mapMemory().system(name);
                    const bool bookmarked = kept && kept->bookmark;
                    if (ImGui::MenuItem(bookmarked ? "Remove bookmark" : "Bookmark")) game->navigation().bookmark(name, !bookmarked);
                    if (ImGui::MenuItem("Add note...")) requestNoteEditor(name);
                    ImGui::EndPopup();
                }
                if (row == revealRow) ImGui::SetScrollHereY(0.5f);
                ImGui::PopID();
            }
        }
        if (rows.empty() && filter.active()) ImGui::TextDisabled("No system matches.");
    }
    ImGui::EndChild();

    ImGui::SetCursorScreenPos(ImVec2(top.x + listWidth + ImGui::GetStyle().ItemSpacing.x, top.y));
    ImGui::BeginGroup();
    if (selected_system_idx >= 0 && selected_system_idx < static_cast<int>(systems.size())) {
        const Core::SystemInformation& system = systems[selected_system_idx];
        ImGui::TextUnformatted("System: ");
        ImGui::SameLine();
        pushFont(game->font_title);
        ImGui::TextColored(NAME_COLOR, "%s", system.systemName.c_str());
        ImGui::PopFont();
        if (system.systemName != game->myPlayer.system) {
            if (ImGui::SmallButton("Plot route")) game->navigation().plot(system.systemName, game->place());
            ImGui::SameLine();
            if (ImGui::SmallButton("Engage")) game->navigation().engage(system.systemName, game->place());
            ImGui::SameLine();
        }
        const Maps::MapMemory::SystemEntry* kept = game->mapMemory().system(system.systemName);
        const bool bookmarked = kept && kept->bookmark;
        if (ImGui::SmallButton(bookmarked ? "Remove bookmark" : "Bookmark")) game->navigation().bookmark(system.systemName, !bookmarked);
        ImGui::SameLine();
        if (ImGui::SmallButton("Add note...")) requestNoteEditor(system.systemName);
        if (const Maps::MapMemory::SystemEntry* seen = game->mapMemory().system(system.systemName)) {
            if (seen->bookmark) ImGui::TextDisabled("Bookmarked.");
            if (seen->firstVisit != 0) ImGui::TextDisabled("Visited.");
            for (const std::string& note : seen->notes) ImGui::TextWrapped("Note: %s", note.c_str());
        }

        ImGui::Spacing();
        pushFont(game->font_subtitle);
        ImGui::TextUnformatted("Description:");
        ImGui::PopFont();
        ImGui::Separator();
        pushFont(game->font_description);
        ImGui::TextWrapped("%s", system.description.c_str());
        ImGui::PopFont();

        ImGui::Spacing();
        pushFont(game->font_subtitle);
        ImGui::TextUnformatted("Connected Sites:");
        ImGui::PopFont();
        ImGui::Separator();
        pushFont(game->font_description);
        if (system.sites.empty()) {
            ImGui::TextWrapped("No known connected sites.");
        } else {
            // A long description wraps inside the window, so all of it can be read.
            ImGui::PushTextWrapPos(0.0f);
            for (const Core::SiteInformation& site : system.sites) {
                ImGui::BulletText("%s", site.siteName.c_str());
                ImGui::SameLine();
                ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
                ImGui::TextWrapped("(%s)", site.description.c_str());
                ImGui::PopStyleColor();
            }
            ImGui::PopTextWrapPos();
        }
        ImGui::PopFont();
    } else {
        ImGui::TextUnformatted("Select a system from the list.");
    }
    ImGui::EndGroup();
    ImGui::End();
}

}  // namespace ROZUdeduz::UI
