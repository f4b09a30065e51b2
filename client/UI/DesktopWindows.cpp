#include "UI/DesktopWindows.h"

#include <imgui_internal.h>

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

Layout::Rect rectOf(const ImGuiWindow* w) { return Layout::Rect{w->Pos.x, w->Pos.y, w->SizeFull.x, w->SizeFull.y}; }

}  // namespace

void placeDesktopWindow(Layout::Pane pane, const char* title, bool sizeFollowsContents) {
    std::optional<Layout::Rect> current, remembered;
    if (const ImGuiWindow* w = ImGui::FindWindowByName(title)) {
        current = rectOf(w);
    } else if (const ImGuiWindowSettings* s = ImGui::FindWindowSettingsByID(ImHashStr(title))) {
        remembered = Layout::Rect{static_cast<float>(s->Pos.x), static_cast<float>(s->Pos.y), static_cast<float>(s->Size.x),
                                  static_cast<float>(s->Size.y)};
        if (sizeFollowsContents) remembered->w = remembered->h = 0;
    }
    const std::optional<Layout::Rect> place = desktopArrangement().placementFor(pane, currentScreen(), current, remembered);
    if (!place) return;
    ImGui::SetNextWindowPos(ImVec2(place->x, place->y), ImGuiCond_Always);
    if (!sizeFollowsContents && place->w > 0 && place->h > 0) ImGui::SetNextWindowSize(ImVec2(place->w, place->h), ImGuiCond_Always);
}

void observeDesktopWindow(Layout::Pane pane, bool sizeFollowsContents) {
    if (const ImGuiWindow* w = ImGui::GetCurrentWindowRead()) desktopArrangement().observed(pane, rectOf(w), sizeFollowsContents);
}

void placeDialogWindow(float baseW, float baseH) {
    const Layout::Rect r = Layout::dialogRect(currentScreen(), baseW, baseH);
    ImGui::SetNextWindowPos(ImVec2(r.x, r.y), ImGuiCond_Always, ImVec2(0.0f, 0.0f));
    ImGui::SetNextWindowSize(ImVec2(r.w, r.h), ImGuiCond_Always);
}

}  // namespace ROZUdeduz::UI
