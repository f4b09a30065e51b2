// The three view windows of the desktop, and the renderer-level panel and text utilities.
// The views answer the mouse with overlays drawn by the UI library over the view textures (never
// into them): a tooltip and a ring for the mark nearest the pointer, names beside the marks, the
// ring of the system selected in "systems.db", and a right-click menu with "Show names" and a legend.
#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <initializer_list>
#include <iostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Core/Game.h"
#include "Maps/MapLabels.h"
#include "Maps/MapMarks.h"
#include "Maps/MapText.h"
#include "UI/CommandField.h"
#include "UI/DesktopState.h"
#include "UI/DesktopWindows.h"
#include "UI/UIManager.h"

namespace ROZUdeduz::UI {

namespace {

// Window decoration around the picture: the image fills the window less these margins.
constexpr float IMAGE_MARGIN_W = 16.0f;
constexpr float IMAGE_MARGIN_H = 43.0f;

constexpr ImU32 GREEN = IM_COL32(55, 255, 55, 255);
constexpr ImU32 MAGENTA = IM_COL32(255, 55, 255, 255);
constexpr ImU32 HOVER_RING = IM_COL32(255, 255, 255, 230);
constexpr ImU32 SELECTION_RING = IM_COL32(255, 255, 0, 255);
constexpr ImU32 OWN_SHIP = IM_COL32(60, 200, 255, 255);  // the player's own ship in camera.exe: its own colour and ring
constexpr ImU32 LABEL_TEXT = IM_COL32(200, 200, 200, 255);
constexpr ImU32 BLACK = IM_COL32(0, 0, 0, 255);
constexpr ImU32 HERE_RING = IM_COL32(255, 255, 255, 255);  // the player's system, over a black halo
constexpr ImU32 VISITED_RING = IM_COL32(150, 150, 150, 200);
constexpr ImU32 LANE_UNTRAVELLED = IM_COL32(25, 85, 25, 255);
constexpr ImU32 LANE_TRAVELLED = IM_COL32(60, 160, 60, 255);
constexpr ImU32 LANE_ROUTE = IM_COL32(255, 176, 0, 255);
constexpr ImU32 GATE_MARK = IM_COL32(120, 200, 255, 255);
constexpr ImVec4 NAME_COLOR{1.0f, 1.0f, 0.0f, 1.0f};

// Bytes of a server's name or description shown on a map or in a tooltip; longer ones are cut.
constexpr std::size_t MAX_NAME_SHOWN = 64;
constexpr std::size_t MAX_DESCRIPTION_SHOWN = 512;

enum ViewId { CAMERA = 0, SYSTEM_MAP = 1, UNIVERSE_MAP = 2 };

struct ViewSpec {
    ViewId id;
    const char* title;
    bool* open;
    Layout::Pane pane;
    const char* tooltip;  // over the title bar while collapsed
    bool* showNames;
};

// The names shown over a view, placed again only when what they depend on changes: the marks,
// the names themselves, the image's size or the font. Positions are relative to the image.
struct NamesLayout {
    struct Name {
        ImVec2 at;
        std::string text;
        ImU32 colour;
        ImVec2 size;        // of the text: the name is a hit target as its dot is
        uint32_t mark = 0;  // into the view's marks
    };
    bool valid = false;
    uint64_t generation = 0;   // of the view's index
    uint64_t fingerprint = 0;  // of the names
    float w = 0.0f, h = 0.0f;
    ImFont* font = nullptr;
    float size = 0.0f;
    std::vector<Name> names;
};

// What each view keeps between frames: its marks, their index (rebuilt only when the marks
// change, counted by `generation`) and its names.
struct ViewState {
    std::vector<Maps::Mark> marks;
    Maps::MarkIndex index;
    uint64_t generation = 0;
    Maps::LabelPlacer labels;
    NamesLayout names;
};

ViewState& stateOf(ViewId id) {
    static ViewState states[3];
    return states[id];
}

void collectMarks(ViewId id, const Core::Game& game, std::vector<Maps::Mark>& out) {
    switch (id) {
        case CAMERA:
            Maps::cameraMarks(out, game.current_site.objects, game.site_entities, desktop_player_id, game.myPlayer.grid_location.x,
                              game.myPlayer.grid_location.y);
            break;
        case SYSTEM_MAP:
            Maps::systemMapMarks(out, game.current_system.sites, game.myPlayer.site_location.x, game.myPlayer.site_location.y);
            break;
        case UNIVERSE_MAP: Maps::universeMapMarks(out, game.systems, game.current_system.x, game.current_system.y); break;
    }
}

// The record's own name; ships and the player's own mark have none.
std::string_view recordName(const Core::Game& game, const Maps::Mark& m) {
    switch (m.kind) {
        case Maps::MarkKind::System: return game.systems[m.source].systemName;
        case Maps::MarkKind::Site: return game.current_system.sites[m.source].name;
        case Maps::MarkKind::Object: return game.current_site.objects[m.source].name;
        case Maps::MarkKind::Ship:
        case Maps::MarkKind::You: break;
    }
    return {};
}

// The name as the maps show it: literal, "(unnamed)" when empty, cut when very long.
std::string_view shownName(const Core::Game& game, const Maps::Mark& m, std::string& scratch) {
    switch (m.kind) {
        case Maps::MarkKind::Ship: return scratch = "Ship #" + std::to_string(game.site_entities[m.source].id);
        case Maps::MarkKind::You: return "You";
        default: break;
    }
    const std::string_view name = Maps::displayName(recordName(game, m));
    const std::string_view cut = Maps::prefixAtCharBoundary(name, MAX_NAME_SHOWN);
    if (cut.size() == name.size()) return name;
    scratch.assign(cut).append("...");
    return scratch;
}

// Position of the mark in its own plane, as the server gave it.
void worldPosition(const Core::Game& game, const Maps::Mark& m, int32_t& x, int32_t& y) {
    switch (m.kind) {
        case Maps::MarkKind::System: x = game.systems[m.source].x, y = game.systems[m.source].y; return;
        case Maps::MarkKind::Site: x = game.current_system.sites[m.source].x, y = game.current_system.sites[m.source].y; return;
        case Maps::MarkKind::Object: x = game.current_site.objects[m.source].x, y = game.current_site.objects[m.source].y; return;
        case Maps::MarkKind::Ship: x = game.site_entities[m.source].x, y = game.site_entities[m.source].y; return;
        case Maps::MarkKind::You: x = game.myPlayer.grid_location.x, y = game.myPlayer.grid_location.y; return;
    }
}

void textLiteral(std::string_view text) { ImGui::TextUnformatted(text.data(), text.data() + text.size()); }

void markTooltip(const Core::Game& game, ViewId view, const Maps::MarkIndex& index, const Maps::MarkIndex::Result& found) {
    const Maps::Mark& nearest = index.marks()[found.hits[0].mark];
    std::string scratch;
    ImGui::BeginTooltip();
    ImGui::PushTextWrapPos(Layout::tooltipWrapWidth(currentScreen(), ImGui::GetFontSize(), ImGui::GetStyle().WindowPadding.x));
    ImGui::PushStyleColor(ImGuiCol_Text, NAME_COLOR);
    textLiteral(shownName(game, nearest, scratch));
    ImGui::PopStyleColor();
    if (nearest.kind == Maps::MarkKind::System) {
        const Core::SystemInformation& system = game.systems[nearest.source];
        const std::string_view description = Maps::prefixAtCharBoundary(system.description, MAX_DESCRIPTION_SHOWN);
        if (!description.empty()) textLiteral(description);
        const std::size_t sites = system.sites.size();
        if (sites == 1) {
            ImGui::TextUnformatted("1 site");
        } else {
            ImGui::Text("%zu sites", sites);
        }
    } else {
        int32_t x = 0, y = 0;
        worldPosition(game, nearest, x, y);
        ImGui::Text("at (%d, %d)", static_cast<int>(x), static_cast<int>(y));
    }
    if (nearest.here && nearest.kind != Maps::MarkKind::You) ImGui::TextUnformatted("You are here.");

    if (found.count > 1 || found.more > 0) {
        ImGui::Separator();
        for (int i = 1; i < found.count; ++i) {
            ImGui::Bullet();
            ImGui::SameLine();
            textLiteral(shownName(game, index.marks()[found.hits[static_cast<std::size_t>(i)].mark], scratch));
        }
        if (found.more > 0) ImGui::Text("and %zu more", found.more);
    }
    const bool named = !recordName(game, nearest).empty();
    if (view == UNIVERSE_MAP) {
        ImGui::TextDisabled("%s", named ? "Click: select. Double-click: name into cmd.exe. Right-click: route." : "Click: select.");
    } else if (named) {
        ImGui::TextDisabled("Double-click: name into cmd.exe.");
    }
    ImGui::PopTextWrapPos();
    ImGui::EndTooltip();
}

// A ring around a mark, a little wider than its dot at the current scale.
void ringAround(ImDrawList* drawList, const Maps::ScreenRect& image, const Maps::Mark& m, ImU32 colour) {
    const Maps::ScreenPoint centre = Maps::pixelCentreOnScreen(image, m.x, m.y);
    const float dot = 1.5f * std::max(image.w, image.h) / Maps::VIEW_SIZE;
    drawList->AddCircle(ImVec2(centre.x, centre.y), dot + 3.0f, colour, 0, 1.5f);
}

// A hash of the texts the names of a view would show (ships: their ids).
uint64_t namesFingerprint(const Core::Game& game, const ViewState& state) {
    uint64_t hash = 14695981039346656037ull;  // FNV-1a
    const auto mix = [&hash](std::string_view bytes) {
        for (const char c : bytes) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
        hash = (hash ^ 0x100u) * 1099511628211ull;  // ends each text
    };
    for (const uint32_t i : state.index.labelOrder()) {
        const Maps::Mark& m = state.index.marks()[i];
        if (m.kind == Maps::MarkKind::Ship) {
            const int32_t id = game.site_entities[m.source].id;
            mix(std::string_view(reinterpret_cast<const char*>(&id), sizeof(id)));
        } else {
            mix(recordName(game, m));
        }
    }
    return hash;
}

// Names beside the marks, each left out when it would overlap one placed before it.
void drawNames(ViewState& state, const Core::Game& game, const Maps::ScreenRect& image, ImDrawList* drawList) {
    ImFont* font = ImGui::GetFont();
    const float size = ImGui::GetFontSize();
    NamesLayout& layout = state.names;
    const uint64_t fingerprint = namesFingerprint(game, state);
    if (!layout.valid || layout.generation != state.generation || layout.fingerprint != fingerprint || layout.w != image.w ||
        layout.h != image.h || layout.font != font || layout.size != size) {
        layout = NamesLayout{true, state.generation, fingerprint, image.w, image.h, font, size, {}};
        std::string scratch;
        const Maps::ScreenRect area{0.0f, 0.0f, image.w, image.h};
        state.labels.reset(area);
        for (const uint32_t i : state.index.labelOrder()) {
            const Maps::Mark& m = state.index.marks()[i];
            const Maps::ScreenPoint anchor = Maps::pixelCentreOnScreen(area, m.x, m.y);
            if (!state.labels.roomBeside(anchor, size)) continue;  // no need to measure the name
            const std::string_view name = shownName(game, m, scratch);
            const ImVec2 extent = font->CalcTextSizeA(size, FLT_MAX, 0.0f, name.data(), name.data() + name.size());
            if (const auto box = state.labels.place(anchor, extent.x, extent.y)) {
                layout.names.push_back({ImVec2(box->x0, box->y0), std::string(name), m.here ? MAGENTA : LABEL_TEXT,
                                        ImVec2(box->x1 - box->x0, box->y1 - box->y0), i});
            }
        }
    }
    for (const NamesLayout::Name& name : layout.names) {
        drawList->AddText(font, size, ImVec2(image.x + name.at.x, image.y + name.at.y), name.colour, name.text.data(),
                          name.text.data() + name.text.size());
    }
}

// What the universe map's menu asked for; carried out by renderMap_, which may change the Game.
struct RouteRequest {
    enum Action { NONE, PLOT, ENGAGE, STOP } action = NONE;
    std::string system;
};
RouteRequest& routeRequest() {
    static RouteRequest request;
    return request;
}
// The system under the pointer when the universe map's menu was opened (-1: none).
int& menuSystem() {
    static int system = -1;
    return system;
}

// The universe map's marks beyond the dots: the systems visited (a thin grey ring), the player's
// system (a white ring with ticks over a black halo, the same size on the screen at any scale and
// clear in either theme) and the autopilot's progress.
void universeOverlay(const Core::Game& game, const Maps::ScreenRect& image, ImDrawList* drawList) {
    const float dot = 1.5f * std::max(image.w, image.h) / Maps::VIEW_SIZE;
    const Maps::RouteGraph& graph = game.navigator().graph();
    const auto centreOf = [&](uint32_t i, ImVec2& c) {
        if (i >= game.systems.size()) return false;
        const auto [px, py] = Maps::mapPixel(game.systems[i].x, game.systems[i].y);
        if (!Maps::markDrawn(px, py)) return false;
        const Maps::ScreenPoint p = Maps::pixelCentreOnScreen(image, px, py);
        c = ImVec2(p.x, p.y);
        return true;
    };
    ImVec2 c;
    for (const auto& [name, entry] : game.mapMemory().systems()) {
        const std::optional<uint32_t> i = entry.firstVisit != 0 ? graph.find(name) : std::nullopt;
        if (i && centreOf(*i, c)) drawList->AddCircle(c, dot + 1.5f, VISITED_RING, 0, 1.0f);
    }
    const std::optional<uint32_t> here = graph.find(game.myPlayer.system);
    if (here && centreOf(*here, c)) {
        const float r = dot + 5.0f;
        drawList->AddCircle(c, r, BLACK, 0, 4.0f);
        drawList->AddCircle(c, r, HERE_RING, 0, 2.0f);
        for (const ImVec2 d : {ImVec2(1, 0), ImVec2(-1, 0), ImVec2(0, 1), ImVec2(0, -1)}) {
            const ImVec2 a(c.x + d.x * (r + 2.0f), c.y + d.y * (r + 2.0f)), b(c.x + d.x * (r + 6.0f), c.y + d.y * (r + 6.0f));
            drawList->AddLine(a, b, BLACK, 4.0f);
            drawList->AddLine(a, b, HERE_RING, 2.0f);
        }
    }
    const std::string status = game.navigator().status();
    if (!status.empty()) {
        const ImVec2 at(image.x + 2.0f, image.y + 2.0f);
        const ImVec2 extent = ImGui::CalcTextSize(status.c_str());
        drawList->AddRectFilled(at, ImVec2(at.x + extent.x + 4.0f, at.y + extent.y + 2.0f), IM_COL32(0, 0, 0, 200));
        drawList->AddText(ImVec2(at.x + 2.0f, at.y + 1.0f), LANE_ROUTE, status.c_str());
    }
}

// The system map's jump gate: a diamond around its dot, so that the site the trips leave from is
// known at a glance.
void gateOverlay(const Core::Game& game, const Maps::ScreenRect& image, ImDrawList* drawList) {
    const Maps::RouteGraph& graph = game.navigator().graph();
    const std::optional<uint32_t> here = graph.find(game.myPlayer.system);
    if (!here) return;
    const std::string& gate = graph.gate(*here);
    if (gate.empty()) return;
    for (const auto& site : game.current_system.sites) {
        if (site.name != gate) continue;
        const auto [px, py] = Maps::mapPixel(site.x, site.y);
        if (!Maps::markDrawn(px, py)) return;
        const Maps::ScreenPoint c = Maps::pixelCentreOnScreen(image, px, py);
        const float r = 1.5f * std::max(image.w, image.h) / Maps::VIEW_SIZE + 5.0f;
        drawList->AddQuad(ImVec2(c.x, c.y - r), ImVec2(c.x + r, c.y), ImVec2(c.x, c.y + r), ImVec2(c.x - r, c.y), GATE_MARK, 1.5f);
        return;
    }
}

void legendRow(ImU32 colour, bool line, const char* text) {
    const float h = ImGui::GetTextLineHeight();
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImDrawList* drawList = ImGui::GetWindowDrawList();
    if (line) {
        drawList->AddLine(ImVec2(at.x, at.y + h / 2.0f), ImVec2(at.x + h, at.y + h / 2.0f), colour, 1.0f);
    } else {
        drawList->AddCircleFilled(ImVec2(at.x + h / 2.0f, at.y + h / 2.0f), 3.0f, colour);
    }
    ImGui::Dummy(ImVec2(h, h));
    ImGui::SameLine();
    ImGui::TextUnformatted(text);
}

void legendRing(ImU32 colour, const char* text) {
    const float h = ImGui::GetTextLineHeight();
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::GetWindowDrawList()->AddCircle(ImVec2(at.x + h / 2.0f, at.y + h / 2.0f), h / 2.0f - 1.0f, colour, 0, 1.5f);
    ImGui::Dummy(ImVec2(h, h));
    ImGui::SameLine();
    ImGui::TextUnformatted(text);
}

// The right-click menu of a view: "Show names", on the universe map the route to the system under
// the pointer and the autopilot, and what the colours mean.
void viewMenu(const ViewSpec& view, const Core::Game& game) {
    ImGui::MenuItem("Show names", nullptr, view.showNames);
    if (view.id == UNIVERSE_MAP) {
        const int system = menuSystem();
        if (system >= 0 && system < static_cast<int>(game.systems.size())) {
            const std::string& name = game.systems[static_cast<std::size_t>(system)].systemName;
            ImGui::Separator();
            ImGui::TextDisabled("%s", std::string(Maps::prefixAtCharBoundary(Maps::displayName(name), MAX_NAME_SHOWN)).c_str());
            if (ImGui::MenuItem("Plot route")) routeRequest() = {RouteRequest::PLOT, name};
            if (ImGui::MenuItem("Engage")) routeRequest() = {RouteRequest::ENGAGE, name};
        }
        if (game.navigator().autopilot().engaged() && ImGui::MenuItem("Stop autopilot")) routeRequest() = {RouteRequest::STOP, {}};
    }
    ImGui::Separator();
    switch (view.id) {
        case CAMERA:
            legendRow(GREEN, false, "Objects and other ships at this site");
            legendRing(OWN_SHIP, "Your ship, where the sweep starts");
            legendRow(GREEN, true, "The radar sweep");
            break;
        case SYSTEM_MAP:
            legendRow(GREEN, false, "Sites of this system");
            legendRow(MAGENTA, false, "Your site");
            legendRing(GATE_MARK, "The jump gate");
            break;
        case UNIVERSE_MAP:
            legendRow(GREEN, false, "Star systems");
            legendRow(MAGENTA, false, "Your current system");
            legendRing(SELECTION_RING, "Selected in systems.db");
            if (ImGui::BeginMenu("Lanes and rings")) {
                legendRing(HERE_RING, "Where you are");
                legendRing(VISITED_RING, "Visited");
                legendRow(LANE_UNTRAVELLED, true, "Lane never travelled");
                legendRow(LANE_TRAVELLED, true, "Lane travelled");
                legendRow(LANE_ROUTE, true, "Planned route");
                ImGui::EndMenu();
            }
            break;
    }
    ImGui::Separator();
    ImGui::TextDisabled("%s", view.id == UNIVERSE_MAP ? "Hover: name. Click: select. Double-click: name into cmd.exe."
                                                      : "Hover: name. Double-click: name into cmd.exe.");
}

// The pointer, the clicks and the overlays over one view's image.
void viewOverlay(const ViewSpec& view, const Core::Game& game, ImVec2 min, ImVec2 size) {
    // An invisible button over the picture takes its clicks (instead of the window moving).
    ImGui::SetCursorScreenPos(min);
    ImGui::InvisibleButton("##marks", size, ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight);
    const bool hovered = ImGui::IsItemHovered();  // also while cmd.exe's field has the keyboard
    const Maps::ScreenRect image{min.x, min.y, size.x, size.y};
    ViewState& state = stateOf(view.id);
    if (hovered || *view.showNames) {
        collectMarks(view.id, game, state.marks);
        if (state.index.update(state.marks)) ++state.generation;
    }
    // The mark under the pointer: the nearest dot, else a name shown on the map.
    Maps::MarkIndex::Result found;
    if (hovered) {
        const ImVec2 mouse = ImGui::GetIO().MousePos;
        found = state.index.lookup(image, Maps::ScreenPoint{mouse.x, mouse.y});
        if (found.empty() && *view.showNames && state.names.valid) {
            for (const NamesLayout::Name& name : state.names.names) {
                const float x = mouse.x - image.x - name.at.x, y = mouse.y - image.y - name.at.y;
                if (x >= 0.0f && y >= 0.0f && x < name.size.x && y < name.size.y && name.mark < state.index.marks().size()) {
                    found.hits[0] = {name.mark, 0.0f};
                    found.count = 1;
                }
            }
        }
    }
    if (view.id == UNIVERSE_MAP && hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Right)) {
        menuSystem() = found.empty() ? -1 : static_cast<int>(state.index.marks()[found.hits[0].mark].source);
    }
    if (ImGui::BeginPopupContextItem("view_menu")) {
        viewMenu(view, game);
        ImGui::EndPopup();
    }

    ImDrawList* drawList = ImGui::GetWindowDrawList();
    drawList->PushClipRect(min, ImVec2(min.x + size.x, min.y + size.y), true);
    if (*view.showNames) drawNames(state, game, image, drawList);
    if (view.id == UNIVERSE_MAP) universeOverlay(game, image, drawList);
    if (view.id == SYSTEM_MAP) gateOverlay(game, image, drawList);
    if (view.id == CAMERA) {
        // The player's own ship: ringed in its own colour over the picture's dot.
        const Maps::TexturePixel at = Maps::cameraPixel(game.myPlayer.grid_location.x, game.myPlayer.grid_location.y);
        const Maps::Mark own{at.x, at.y};
        if (Maps::markDrawn(own.x, own.y)) ringAround(drawList, image, own, OWN_SHIP);
    }
    if (view.id == UNIVERSE_MAP && selected_system_idx >= 0 && selected_system_idx < static_cast<int>(game.systems.size())) {
        const Core::SystemInformation& selected = game.systems[static_cast<std::size_t>(selected_system_idx)];
        const Maps::TexturePixel at = Maps::mapPixel(selected.x, selected.y);
        const Maps::Mark m{at.x, at.y};
        if (Maps::markDrawn(m.x, m.y)) ringAround(drawList, image, m, SELECTION_RING);
    }
    if (hovered) {
        if (!found.empty()) {
            const Maps::Mark& nearest = state.index.marks()[found.hits[0].mark];
            ringAround(drawList, image, nearest, HOVER_RING);
            markTooltip(game, view.id, state.index, found);
            if (view.id == UNIVERSE_MAP && ImGui::IsMouseClicked(ImGuiMouseButton_Left)) {
                selected_system_idx = static_cast<int>(nearest.source);
                render_system_list = true;
                reveal_selected_system = true;
            }
            const std::string_view name = recordName(game, nearest);
            if (!name.empty() && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) requestCommandInsert(std::string(name));
        }
    }
    drawList->PopClipRect();
}

// One view window: the whole 250 x 250 texture stretched to the window's current size.
void renderViewWindow(const ViewSpec& view, const Core::Game* game, SDL_Texture* texture) {
    placeDesktopWindow(view.pane, view.title);
    const bool visible = ImGui::Begin(view.title, view.open);
    observeDesktopWindow(view.pane);
    if (ImGui::IsWindowCollapsed()) {
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", view.tooltip);
    } else {
        const ImVec2 windowSize = ImGui::GetWindowSize();
        const ImVec2 imageSize(std::max(0.0f, windowSize.x - IMAGE_MARGIN_W), std::max(0.0f, windowSize.y - IMAGE_MARGIN_H));
        if (texture) {
            ImGui::Image(ImTextureRef(static_cast<void*>(texture)), imageSize, ImVec2(0, 0), ImVec2(1, 1));
            if (visible && game && imageSize.x > 0.0f && imageSize.y > 0.0f) viewOverlay(view, *game, ImGui::GetItemRectMin(), imageSize);
        } else {
            ImGui::Dummy(imageSize);  // no render target: keep the layout, show nothing
        }
    }
    ImGui::End();
}

}  // namespace

void UIManager::renderScene(Core::Game* game, SDL_Texture* grid_render_target) {
    renderViewWindow({CAMERA, "camera.exe", &render_scene, Layout::Pane::Camera, "View the surrounding area.", &show_names_scene}, game,
                     grid_render_target);
}

void UIManager::renderSystem(Core::Game* game, SDL_Texture* render_target) {
    renderViewWindow(
        {SYSTEM_MAP, "system_map.exe", &render_system, Layout::Pane::SystemMap, "A map of the current system.", &show_names_system}, game,
        render_target);
}

void UIManager::renderMap_(Core::Game* game, SDL_Texture* render_target) {
    renderViewWindow({UNIVERSE_MAP, "universe_map.exe", &render_map, Layout::Pane::UniverseMap, "A map of the universe.", &show_names_map},
                     game, render_target);
    RouteRequest request = std::exchange(routeRequest(), RouteRequest{});
    if (!game) return;
    switch (request.action) {
        case RouteRequest::PLOT: game->applyNavigation(game->navigator().plot(request.system, game->place())); break;
        case RouteRequest::ENGAGE: game->applyNavigation(game->navigator().engage(request.system, game->place())); break;
        case RouteRequest::STOP: game->applyNavigation(game->navigator().command("stop", {}, game->place()).value()); break;
        case RouteRequest::NONE: break;
    }
}

void UIManager::renderText(const std::string& text, float x, float y, TTF_Font* font, SDL_Color color) {
    if (text.empty() || !font) return;
    SDL_Surface* surface = TTF_RenderText_Blended(font, text.data(), text.size(), color);
    if (!surface) {
        std::cerr << "TTF_RenderText_Blended Error: " << SDL_GetError() << std::endl;
        return;
    }
    SDL_Texture* texture = SDL_CreateTextureFromSurface(renderer_, surface);
    const SDL_FRect dst{x, y, static_cast<float>(surface->w), static_cast<float>(surface->h)};
    SDL_DestroySurface(surface);
    if (!texture) {
        std::cerr << "SDL_CreateTextureFromSurface Error: " << SDL_GetError() << std::endl;
        return;
    }
    SDL_RenderTexture(renderer_, texture, nullptr, &dst);
    SDL_DestroyTexture(texture);
}

void renderNineSlicePanel(SDL_Renderer* renderer, SDL_Texture* texture, const NineSliceBorders& borders, const SDL_FRect& dest_rect) {
    // An empty rectangle draws nothing; so do coordinates or borders that are not finite numbers.
    const auto finite = [](std::initializer_list<float> values) {
        return std::all_of(values.begin(), values.end(), [](float v) { return std::isfinite(v); });
    };
    if (!renderer || !texture || !(dest_rect.w > 0) || !(dest_rect.h > 0)) return;
    if (!finite({dest_rect.x, dest_rect.y, dest_rect.w, dest_rect.h, borders.left, borders.right, borders.top, borders.bottom})) return;

    float tex_w = 0, tex_h = 0;
    SDL_GetTextureSize(texture, &tex_w, &tex_h);
    const float l = borders.left, r = borders.right, t = borders.top, b = borders.bottom;
    const float mid_w = tex_w - l - r, mid_h = tex_h - t - b;

    const SDL_FRect src[9] = {
        {0, 0, l, t},         {l, 0, mid_w, t},         {tex_w - r, 0, r, t},
        {0, t, l, mid_h},     {l, t, mid_w, mid_h},     {tex_w - r, t, r, mid_h},
        {0, tex_h - b, l, b}, {l, tex_h - b, mid_w, b}, {tex_w - r, tex_h - b, r, b},
    };

    const float center_w = std::max(0.0f, dest_rect.w - l - r);
    const float center_h = std::max(0.0f, dest_rect.h - t - b);
    const float X = dest_rect.x, Y = dest_rect.y;
    const SDL_FRect dst[9] = {
        {X, Y, l, t},
        {X + l, Y, center_w, t},
        {X + l + center_w, Y, r, t},
        {X, Y + t, l, center_h},
        {X + l, Y + t, center_w, center_h},
        {X + l + center_w, Y + t, r, center_h},
        {X, Y + t + center_h, l, b},
        {X + l, Y + t + center_h, center_w, b},
        {X + l + center_w, Y + t + center_h, r, b},
    };

    for (int i = 0; i < 9; ++i) {
        if (src[i].w > 0 && src[i].h > 0 && dst[i].w > 0 && dst[i].h > 0) SDL_RenderTexture(renderer, texture, &src[i], &dst[i]);
    }
}

}  // namespace ROZUdeduz::UI
