#pragma once

// Drives a real Game headless: real SDL window and software renderer, real Dear ImGui frames,
// events injected into SDL's queue and handled by the Game's own input handling, pixels read back
// from the renderer. Widgets are found the way the UI library itself tracks them (by window name
// and ID), and the text each frame draws is captured through the library's logging.
#define IMGUI_DEFINE_MATH_OPERATORS
#include <SDL3/SDL.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cfloat>
#include <cstdint>
#include <cstring>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "UI/CommandField.h"
#include "UI/DesktopState.h"
#include "UI/LoginForm.h"
#include "UI/UIManager.h"
#include "support/GameTestAccess.h"

namespace orbitra_test {

// The windows of the default desktop.
inline constexpr const char* DESKTOP_WINDOWS[] = {"cmd.exe",    "character.db",   "systems.db",
                                                  "camera.exe", "system_map.exe", "universe_map.exe"};

using ROZUdeduz::Core::Game;
using ROZUdeduz::Core::GameTestAccess;

// The desktop's and the login screen's file-scope state as at program start.
// The command log's rows as text, oldest first: "<command>: <output>", or the output alone.
inline std::vector<std::string> logRows(ROZUdeduz::Core::Game& game) {
    std::vector<std::string> out;
    for (const auto& entry : ROZUdeduz::Core::GameTestAccess::commandLine(game).getCommandHistory())
        out.push_back(entry.command.empty() ? entry.output : entry.command + ": " + entry.output);
    return out;
}

inline void resetUiState() {
    namespace ui = ROZUdeduz::UI;
    std::memset(ui::userBuffer, 0, sizeof(ui::userBuffer));
    std::memset(ui::passwordBuffer, 0, sizeof(ui::passwordBuffer));
    ui::cmdinput.clear();
    ui::pending_command_insert.reset();
    ui::render_transcript = false;
    ui::render_chat = false;
    ui::render_automation = false;
    ui::render_command_line = ui::render_character_info = ui::render_system_list = true;
    ui::render_scene = ui::render_system = ui::render_map = true;
    ui::render_logout_confirm = ui::render_quit_confirm = false;
    ui::selected_system_idx = 0;
    ui::login_form = {};
}

struct Pixels {
    int w = 0, h = 0;
    std::vector<uint32_t> rgba;  // SDL_PIXELFORMAT_RGBA32 words, row by row
    uint32_t at(int x, int y) const { return rgba[static_cast<std::size_t>(y) * w + x]; }
    bool operator==(const Pixels& o) const { return w == o.w && h == o.h && rgba == o.rgba; }
};

class UiHarness {
public:
    explicit UiHarness(const std::string& serverIp = "127.0.0.1", uint16_t port = 1) : game(false, serverIp, port) {}
    UiHarness(const UiHarness&) = delete;
    UiHarness& operator=(const UiHarness&) = delete;
    ~UiHarness() {
        if (hookId_ && GImGui) ImGui::RemoveContextHook(GImGui, hookId_);
    }

    // Start-up as run() does it, without the layout file (first-use placements stay deterministic).
    // The text capture costs a little per frame; benchmarks leave it out.
    bool start(bool captureText = true) {
        resetUiState();
        if (!GameTestAccess::initSDL(game, true) || !GameTestAccess::loadAssets(game)) return false;
        window = GameTestAccess::window(game);
        renderer = GameTestAccess::renderer(game);
        windowId = SDL_GetWindowID(window);
        ImGui::GetIO().IniFilename = nullptr;
        if (captureText) installTextCapture();
        GameTestAccess::isRunning(game) = true;
        return true;
    }

    // One iteration of the master loop without the pacing sleep. False when input asked to quit.
    bool frame() {
        if (!GameTestAccess::input(game).processInput(game, window, GameTestAccess::commandLine(game))) {
            GameTestAccess::isRunning(game) = false;
            return false;
        }
        GameTestAccess::mainStep(game);  // the state's update and the reconnect series
        game.renderClient();
        return true;
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) frame();
    }

    // Everything the UI drew as text in the last frame (window titles, labels, log rows...): one
    // line per row of widgets, items on one row joined by a space (so "Name: " followed by a
    // value on the same line reads "Name:  value"), text fields as "{ text }", buttons as "[ label ]".
    const std::string& text() const { return frameText_; }

    // ---- input
    void push(SDL_Event e) { SDL_PushEvent(&e); }
    void mouseMove(float x, float y) {
        SDL_Event e{};
        e.type = SDL_EVENT_MOUSE_MOTION;
        e.motion.windowID = windowId;
        e.motion.x = x;
        e.motion.y = y;
        push(e);
    }
    void mouseButton(bool down, float x, float y) {
        SDL_Event e{};
        e.type = down ? SDL_EVENT_MOUSE_BUTTON_DOWN : SDL_EVENT_MOUSE_BUTTON_UP;
        e.button.windowID = windowId;
        e.button.button = SDL_BUTTON_LEFT;
        e.button.down = down;
        e.button.clicks = 1;
        e.button.x = x;
        e.button.y = y;
        push(e);
    }
    // Move, press, release: one frame each, as a player's click spreads over frames.
    void click(ImVec2 p) {
        mouseMove(p.x, p.y);
        frame();
        mouseButton(true, p.x, p.y);
        frame();
        mouseButton(false, p.x, p.y);
        frame();
    }
    void typeText(const std::string& text) {
        pushText(text);
        frame();
    }
    void pressKey(SDL_Keycode key, SDL_Scancode scancode, SDL_Keymod mod = SDL_KMOD_NONE) {
        pushKey(true, key, scancode, mod);
        frame();
        pushKey(false, key, scancode, SDL_KMOD_NONE);
        frame();
    }
    // Events queued without a frame, as a burst arrives between two frames.
    void pushText(const std::string& text) {
        texts_.push_back(text);
        SDL_Event e{};
        e.type = SDL_EVENT_TEXT_INPUT;
        e.text.windowID = windowId;
        e.text.text = texts_.back().c_str();
        push(e);
    }
    void pushKey(bool down, SDL_Keycode key, SDL_Scancode scancode, SDL_Keymod mod = SDL_KMOD_NONE, bool repeat = false) {
        SDL_Event e{};
        e.type = down ? SDL_EVENT_KEY_DOWN : SDL_EVENT_KEY_UP;
        e.key.windowID = windowId;
        e.key.key = key;
        e.key.scancode = scancode;
        e.key.mod = mod;
        e.key.down = down;
        e.key.repeat = repeat;
        push(e);
    }
    // Input events the UI library holds and has not applied yet.
    static bool inputQueued() { return GImGui && !GImGui->InputEventsQueue.empty(); }
    void pressCtrl(SDL_Keycode key, SDL_Scancode scancode) { pressKey(key, scancode, SDL_KMOD_LCTRL); }

    // ---- finding windows and widgets
    static ImGuiWindow* findWindow(const char* name) { return ImGui::FindWindowByName(name); }
    // Submitted in the last frame.
    static bool isOpen(const char* name) {
        ImGuiWindow* w = findWindow(name);
        return w && w->Active;
    }
    static ImGuiID idIn(ImGuiWindow* w, const char* label) { return ImHashStr(label, 0, w->ID); }
    // Main-menu-bar items are submitted under the bar's own ID scope.
    static ImGuiID menuId(const char* label) {
        ImGuiWindow* bar = findWindow("##MainMenuBar");
        return bar ? ImHashStr(label, 0, ImHashStr("##MenuBar", 0, bar->ID)) : 0;
    }

    // The screen rectangle of the widget `id` of window `w`, as the UI library laid it out in the
    // next frame: the widget is made the navigation target, whose rectangle the library records.
    std::optional<ImRect> itemRect(ImGuiWindow* w, ImGuiID id) {
        if (!w || !id) return std::nullopt;
        ImGuiContext& g = *GImGui;
        ImGui::SetNavWindow(w);
        g.NavId = id;
        const ImRect unset(FLT_MAX, FLT_MAX, FLT_MAX, FLT_MAX);
        for (ImRect& r : w->NavRectRel) r = unset;
        frame();
        ImGuiWindow* now = findWindow(w->Name);
        if (!now) return std::nullopt;
        for (const ImRect& r : now->NavRectRel) {
            if (r.Min.x != FLT_MAX) return ImGui::WindowRectRelToAbs(now, r);
        }
        return std::nullopt;
    }
    std::optional<ImRect> itemRect(const char* windowName, const char* label) {
        ImGuiWindow* w = findWindow(windowName);
        return w ? itemRect(w, idIn(w, label)) : std::nullopt;
    }
    bool clickItem(ImGuiWindow* w, ImGuiID id) {
        const auto r = itemRect(w, id);
        if (!r) return false;
        click(r->GetCenter());
        return true;
    }
    bool clickItem(const char* windowName, const char* label) {
        ImGuiWindow* w = findWindow(windowName);
        return w && clickItem(w, idIn(w, label));
    }
    // Opens a menu of the main menu bar and chooses one of its items.
    bool chooseMenuItem(const char* menu, const char* item) {
        if (!clickItem(findWindow("##MainMenuBar"), menuId(menu))) return false;
        return clickItem("###Menu_00", item);
    }

    // ---- pixels of the presented frame
    Pixels readPixels(const SDL_Rect* rect = nullptr) const {
        Pixels out;
        SDL_Surface* raw = SDL_RenderReadPixels(renderer, rect);
        if (!raw) return out;
        SDL_Surface* s = SDL_ConvertSurface(raw, SDL_PIXELFORMAT_RGBA32);
        SDL_DestroySurface(raw);
        if (!s) return out;
        out.w = s->w;
        out.h = s->h;
        out.rgba.resize(static_cast<std::size_t>(s->w) * s->h);
        for (int y = 0; y < s->h; ++y) {
            std::memcpy(&out.rgba[static_cast<std::size_t>(y) * s->w], static_cast<const uint8_t*>(s->pixels) + y * s->pitch,
                        static_cast<std::size_t>(s->w) * 4);
        }
        SDL_DestroySurface(s);
        return out;
    }
    Pixels readPixels(const ImRect& r) const {
        const SDL_Rect rect = toSdl(r);
        return readPixels(&rect);
    }
    static SDL_Rect toSdl(const ImRect& r) {
        return SDL_Rect{static_cast<int>(r.Min.x), static_cast<int>(r.Min.y), static_cast<int>(r.GetWidth()),
                        static_cast<int>(r.GetHeight())};
    }

    Game game;
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_WindowID windowId = 0;

private:
    void installTextCapture() {
        ImGuiContextHook begin;
        begin.Type = ImGuiContextHookType_NewFramePost;
        begin.Callback = [](ImGuiContext*, ImGuiContextHook*) { ImGui::LogToBuffer(); };
        ImGui::AddContextHook(GImGui, &begin);
        ImGuiContextHook end;
        end.Type = ImGuiContextHookType_EndFramePre;
        end.UserData = this;
        end.Callback = [](ImGuiContext* ctx, ImGuiContextHook* hook) {
            static_cast<UiHarness*>(hook->UserData)->frameText_ = ctx->LogBuffer.c_str();
            ImGui::LogFinish();
        };
        hookId_ = ImGui::AddContextHook(GImGui, &end);
    }

    std::string frameText_;
    std::deque<std::string> texts_;
    ImGuiID hookId_ = 0;
};

}  // namespace orbitra_test
