/*
 * Connects the layout's rectangles to the UI library's windows. A desktop window calls
 * placeDesktopWindow before its Begin and observeDesktopWindow right after it: the first asks the
 * shared arrangement for a place, the second reports where the window ended up. That arrangement
 * is also what the settings handler fills and saves, so registration has to come before the saved
 * layout is loaded. The tab strip, dialogs and the X11 pointer correction are separate per-frame
 * helpers; all but the last start from currentScreen().
 */
#include "UI/DesktopWindows.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>

namespace ROZUdeduz::UI {

Layout::Screen currentScreen() {
    Layout::Screen screen;
    if (!ImGui::GetCurrentContext()) return screen;
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    screen.width = viewport->Size.x;
    screen.height = viewport->Size.y;
    screen.scale = ImGui::GetStyle().FontScaleMain;
    // The main menu bar, when this frame has drawn one (it is drawn before any desktop window).
    if (const ImGuiWindow* bar = ImGui::FindWindowByName("##MainMenuBar"); bar && bar->Active) screen.menuBarHeight = bar->Size.y;
    return screen;
}

Layout::DesktopArrangement& desktopArrangement() {
    static Layout::DesktopArrangement arrangement;
    return arrangement;
}

namespace {

// SizeFull keeps the expanded size while a window is collapsed; Size would shrink to the title bar
// and be taken for a resize.
Layout::Rect rectOf(const ImGuiWindow* w) { return Layout::Rect{w->Pos.x, w->Pos.y, w->SizeFull.x, w->SizeFull.y}; }

}  // namespace

void placeDesktopWindow(Layout::Pane pane, const char* title, bool sizeFollowsContents) {
    // A window sized by its contents never grows past the window: it scrolls instead.
    if (sizeFollowsContents) {
        // Both limits are held to at least 1, so an empty usable area still gives a positive
        // maximum.
        const Layout::Rect area = Layout::usableArea(currentScreen());
        ImGui::SetNextWindowSizeConstraints(ImVec2(0.0f, 0.0f), ImVec2(std::max(1.0f, area.w), std::max(1.0f, area.h)));
    }
    std::optional<Layout::Rect> current, remembered;
    // A window that exists in this context reports its live rectangle. Before its first Begin only
    // the loaded settings can tell its place, and with neither, both values stay empty.
    if (const ImGuiWindow* w = ImGui::FindWindowByName(title)) {
        current = rectOf(w);
    } else if (const ImGuiWindowSettings* s = ImGui::FindWindowSettingsByID(ImHashStr(title))) {
        remembered = Layout::Rect{static_cast<float>(s->Pos.x), static_cast<float>(s->Pos.y), static_cast<float>(s->Size.x),
                                  static_cast<float>(s->Size.y)};
        if (sizeFollowsContents) remembered->w = remembered->h = 0;
    }
    const std::optional<Layout::Rect> place = desktopArrangement().placementFor(pane, currentScreen(), current, remembered);
    // No place means nothing is to change, so the window keeps its own position. When there is one
    // it is set with ImGuiCond_Always, since a condition limited to first use would ignore later
    // layout changes.
    if (!place) return;
    ImGui::SetNextWindowPos(ImVec2(place->x, place->y), ImGuiCond_Always);
    if (!sizeFollowsContents && place->w > 0 && place->h > 0) ImGui::SetNextWindowSize(ImVec2(place->w, place->h), ImGuiCond_Always);
}

void observeDesktopWindow(Layout::Pane pane, bool sizeFollowsContents) {
    if (const ImGuiWindow* w = ImGui::GetCurrentWindowRead()) desktopArrangement().observed(pane, rectOf(w), sizeFollowsContents);
}

namespace {

// Gives nothing for a title no pane has, so a saved line for an unknown window is skipped.
std::optional<Layout::Pane> paneNamed(std::string_view title) {
    for (std::size_t i = 0; i < Layout::PANE_COUNT; ++i) {
        const auto pane = static_cast<Layout::Pane>(i);
        if (title == Layout::paneTitle(pane)) return pane;
    }
    return std::nullopt;
}

}  // namespace

void registerDesktopLayoutSettings() {
    // Comes before the early return, so the arrangement is reset even when the handler is already
    // registered.
    desktopArrangement() = Layout::DesktopArrangement{};
    if (!ImGui::GetCurrentContext() || ImGui::FindSettingsHandler("OrbitraDesktop")) return;
    ImGuiSettingsHandler handler;
    handler.TypeName = "OrbitraDesktop";
    handler.TypeHash = ImHashStr("OrbitraDesktop");
    handler.ReadOpenFn = [](ImGuiContext*, ImGuiSettingsHandler*, const char* name) -> void* {
        return std::strcmp(name, "Placed") == 0 ? static_cast<void*>(&desktopArrangement()) : nullptr;
    };
    // One line per window: its title, "=", and 1 when the player placed it, 0 when the layout does.
    handler.ReadLineFn = [](ImGuiContext*, ImGuiSettingsHandler*, void*, const char* line) {
        const std::string_view text(line);
        // Splits at the last '=', so a title may contain one itself: "a=b=1" gives the title "a=b"
        // and the value "1".
        const std::size_t eq = text.rfind('=');
        if (eq == std::string_view::npos) return;
        const std::string_view value = text.substr(eq + 1);
        if (value != "0" && value != "1") return;
        if (const auto pane = paneNamed(text.substr(0, eq))) desktopArrangement().restorePlacedByHand(*pane, value == "1");
    };
    handler.WriteAllFn = [](ImGuiContext*, ImGuiSettingsHandler* h, ImGuiTextBuffer* out) {
        out->appendf("[%s][Placed]\n", h->TypeName);
        for (std::size_t i = 0; i < Layout::PANE_COUNT; ++i) {
            const auto pane = static_cast<Layout::Pane>(i);
            out->appendf("%s=%d\n", Layout::paneTitle(pane), desktopArrangement().placedByHand(pane) ? 1 : 0);
        }
        out->append("\n");
    };
    // The library stores a copy, so the local handler may go out of scope.
    ImGui::AddSettingsHandler(&handler);
}

void renderTopAreaTabs(const bool (&open)[Layout::PANE_COUNT]) {
    const Layout::Screen screen = currentScreen();
    const Layout::DesktopPlacement placement = Layout::defaultPlacement(screen);
    if (placement.arrangement != Layout::Arrangement::Tabs || placement.tabStrip.w <= 0) return;
    // The window in front: of the open ones, the one focused last.
    ImGuiWindow* front = nullptr;
    for (Layout::Pane pane : Layout::TOP_PANES) {
        ImGuiWindow* w = ImGui::FindWindowByName(Layout::paneTitle(pane));
        // WasActive tells whether the window was shown last frame, which does not depend on
        // whether its Begin has run yet in this one. A pane just opened gets its tab at once but
        // can be in front only from the next frame.
        if (!open[static_cast<std::size_t>(pane)] || !w || !w->WasActive) continue;
        if (!front || w->FocusOrder > front->FocusOrder) front = w;
    }
    const Layout::Rect& r = placement.tabStrip;
    ImGui::SetNextWindowPos(ImVec2(r.x, r.y), ImGuiCond_Always);
    ImGui::SetNextWindowSize(ImVec2(r.w, r.h), ImGuiCond_Always);
    constexpr ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                       ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoScrollbar |
                                       ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoFocusOnAppearing;
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(2.0f, 2.0f));
    if (ImGui::Begin("###DesktopTabs", nullptr, flags)) {
        // A tab bar that scrolls when the tabs do not fit. The tab of the window in front is selected;
        // choosing another tab brings its window to the front.
        static ImGuiWindow* lastFront = nullptr;
        // Decides which side leads. With A in front, a click on B's tab finds frontChanged false
        // and focuses B's window. Next frame B is in front, frontChanged is true and B's tab is
        // told to select itself; the focus call is held back then, or the tab still selected could
        // pull its old window forward again.
        const bool frontChanged = front != lastFront;
        lastFront = front;
        if (ImGui::BeginTabBar("##TopArea", ImGuiTabBarFlags_FittingPolicyScroll)) {
            for (Layout::Pane pane : Layout::TOP_PANES) {
                if (!open[static_cast<std::size_t>(pane)]) continue;
                const char* title = Layout::paneTitle(pane);
                ImGuiWindow* w = ImGui::FindWindowByName(title);
                const ImGuiTabItemFlags tabFlags = frontChanged && w && w == front ? ImGuiTabItemFlags_SetSelected : 0;
                if (ImGui::BeginTabItem(title, nullptr, tabFlags)) {
                    if (!frontChanged && w != front) {
                        ImGui::SetWindowCollapsed(title, false);
                        ImGui::SetWindowFocus(title);
                    }
                    ImGui::EndTabItem();
                }
            }
            ImGui::EndTabBar();
        }
    }
    // End is due even when Begin returned false, so it stands outside the if.
    ImGui::End();
    ImGui::PopStyleVar();
}

void useWindowPointerPosition(SDL_Window* window) {
    // Only where the backend works the place out from the whole screen (X11 among Linux's drivers).
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver || std::strcmp(driver, "x11") != 0) return;
    if (!window || !ImGui::GetCurrentContext() || SDL_GetMouseFocus() != window) return;
    float x = 0.0f, y = 0.0f;
    SDL_GetMouseState(&x, &y);
    // Queued after the backend's own position event, so this one is the last to apply when the
    // library's frame starts.
    ImGui::GetIO().AddMousePosEvent(x, y);
}

void placeDialogWindow(float baseW, float baseH) {
    const Layout::Rect r = Layout::dialogRect(currentScreen(), baseW, baseH);
    ImGui::SetNextWindowPos(ImVec2(r.x, r.y), ImGuiCond_Always, ImVec2(0.0f, 0.0f));
    // A height of 0 makes the library fit that axis to the contents.
    ImGui::SetNextWindowSize(ImVec2(r.w, r.h), ImGuiCond_Always);
}

}  // namespace ROZUdeduz::UI
