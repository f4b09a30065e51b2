// The views answer the mouse: tooltips, names, selection and names into "cmd.exe", driven with
// injected SDL events on the headless client, over world data delivered as encoded server messages.
// Also "character.db"'s experience counters and the filter of "systems.db".
#define IMGUI_DEFINE_MATH_OPERATORS  // as the harness wants them, whichever header includes imgui.h first
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "Maps/MapView.h"
#include "UI/CommandField.h"
#include "UI/DesktopState.h"
#include "ViewTestSupport.h"
#include "shared/NetworkMessages.h"
#include "shared/TextArchive.h"
#include "ui/UiHarness.h"

namespace {

using namespace orbitra_test;
using namespace ROZUdeduz;
namespace ui = ROZUdeduz::UI;
using Network::NetworkMsgType;

constexpr int32_t I32_MIN = std::numeric_limits<int32_t>::min();
constexpr int32_t I32_MAX = std::numeric_limits<int32_t>::max();

void resetMapState() {
    ui::show_names_scene = ui::show_names_system = ui::show_names_map = false;
    ui::system_filter[0] = '\0';
    ui::reveal_selected_system = false;
    ui::desktop_player_id = -1;
    ui::pending_command_insert.reset();
}

// Where a view's texture was drawn in the last frame: the rectangle of its image in the draw data.
std::optional<Maps::ScreenRect> imageOf(SDL_Texture* texture) {
    const ImDrawData* data = ImGui::GetDrawData();
    if (!data) return std::nullopt;
    for (const ImDrawList* list : data->CmdLists) {
        for (const ImDrawCmd& cmd : list->CmdBuffer) {
            if (cmd.GetTexID() != static_cast<ImTextureID>(reinterpret_cast<intptr_t>(texture))) continue;
            ImVec2 min(1e9f, 1e9f), max(-1e9f, -1e9f);
            for (unsigned i = 0; i < cmd.ElemCount; ++i) {
                const ImDrawVert& v =
                    list->VtxBuffer[static_cast<int>(cmd.VtxOffset + list->IdxBuffer[static_cast<int>(cmd.IdxOffset + i)])];
                min = ImMin(min, v.pos), max = ImMax(max, v.pos);
            }
            return Maps::ScreenRect{min.x, min.y, max.x - min.x, max.y - min.y};
        }
    }
    return std::nullopt;
}

class MapViews : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(h.start());
        resetMapState();
        h.game.transitionToState(Core::IN_LOBBY);
        h.frame();
    }
    void TearDown() override { resetMapState(); }

    void deliver(const std::string& payload) { GameTestAccess::enqueue(h.game, payload); }

    // A small world: the player is in Vega, at the site "Station %s", at (-30, -30) on its grid.
    void deliverWorld() {
        Network::MapDataPayload map;
        map.systems = {
            {"Sol %s%n", "Home %d", {}, {{"Earth", "", {}}, {"Mars", "", {}}}, -100, -80},
            {"", "nameless", {}, {}, 0, 0},
            {"Vega", "Bright", {}, {{"Gate", "", {}}}, 60, 40},
            {"Twin A", "", {}, {}, 60, 41},  // one texture pixel below Vega
            {"Far", "", {}, {}, I32_MAX, I32_MIN},
            {"Edge", "", {}, {}, -126, -20},  // centre one pixel left of the texture: half drawn
        };
        deliver(Network::encodePayload(NetworkMsgType::S2C_MAP_DATA, map));
        Network::SystemDataPayload system;
        system.x = 60;
        system.y = 40;
        system.sites = {{"Gate", -50, -50}, {"Station %s", 30, 20}, {"Far site", I32_MIN, 0}};
        deliver(Network::encodePayload(NetworkMsgType::S2C_SYSTEM_DATA, system));
        Network::SiteDataPayload site;
        site.objects = {{"Rock", 10, 10}, {"", -20, 5}};
        deliver(Network::encodePayload(NetworkMsgType::S2C_SITE_DATA, site));
        Network::PlayerNetInfo me;
        me.name = "Ada";
        me.grid_x = -30;
        me.grid_y = -30;
        me.site_x = 30;
        me.site_y = 20;
        me.site_entities = {{7, 40, 40}, {8, 80, -60}};
        deliver(Network::encodePayload(NetworkMsgType::S2C_PLAYER_INFO, me));
        h.frames(2);
        ASSERT_EQ(h.game.systems.size(), 6u);
    }

    SDL_Texture* textureOf(const char* view) {
        const std::string v = view;
        return v == "camera.exe"       ? h.game.grid_render_target
               : v == "system_map.exe" ? h.game.system_render_target
                                       : h.game.map_render_target;
    }
    // Screen position of the centre of a texture pixel of a view, as drawn in the last frame.
    ImVec2 screenOf(const char* view, int64_t px, int64_t py) {
        const auto image = imageOf(textureOf(view));
        EXPECT_TRUE(image) << view;
        if (!image) return ImVec2(-1, -1);
        const Maps::ScreenPoint p = Maps::pixelCentreOnScreen(*image, px, py);
        return ImVec2(p.x, p.y);
    }
    ImVec2 onUniverse(int32_t x, int32_t y) { return screenOf("universe_map.exe", int64_t{x} + 125, int64_t{y} + 125); }

    void hover(ImVec2 p) {
        h.mouseMove(p.x, p.y);
        h.frames(2);
    }
    void doubleClickTo(ImVec2 p) {
        // The two presses are a double-click however slowly a loaded machine draws the frames between them.
        ImGuiIO& io = ImGui::GetIO();
        const float doubleClickTime = io.MouseDoubleClickTime;
        h.mouseMove(p.x, p.y);
        h.frame();
        h.mouseButton(true, p.x, p.y);
        h.frame();
        h.mouseButton(false, p.x, p.y);
        h.frame();
        io.MouseDoubleClickTime = 5.0f;
        h.mouseButton(true, p.x, p.y);
        h.frame();  // the second press: the double-click
        io.MouseDoubleClickTime = doubleClickTime;
    }
    void releaseAndLeave() {
        h.mouseButton(false, 1, 1);
        h.mouseMove(1, 1);
        h.frames(2);
    }
    void rightClick(ImVec2 p) {
        h.mouseMove(p.x, p.y);
        h.frame();
        for (bool down : {true, false}) {
            SDL_Event e{};
            e.type = down ? SDL_EVENT_MOUSE_BUTTON_DOWN : SDL_EVENT_MOUSE_BUTTON_UP;
            e.button.windowID = h.windowId;
            e.button.button = SDL_BUTTON_RIGHT;
            e.button.down = down;
            e.button.clicks = 1;
            e.button.x = p.x;
            e.button.y = p.y;
            h.push(e);
            h.frame();
        }
    }

    bool shows(const std::string& text) const { return h.text().find(text) != std::string::npos; }
    const ui::CommandHistory& log() { return GameTestAccess::commandLine(h.game).getCommandHistory(); }

    ImGuiWindow* systemList() {
        ImGuiWindow* list = nullptr;
        for (ImGuiWindow* w : UiHarness::findWindow("systems.db")->DC.ChildWindows) list = w;
        return list;
    }
    static ImGuiID rowId(ImGuiWindow* list, int i, const char* label) { return ImHashStr(label, 0, ImHashData(&i, sizeof(i), list->ID)); }

    UiHarness h;
};

// ---- hover

TEST_F(MapViews, HoverOverTheUniverseMapNamesTheNearestSystemThenTheOthersInReach) {
    ui::render_system_list = false;  // its list and details would name the systems too
    deliverWorld();
    hover(onUniverse(-100, -80));
    EXPECT_TRUE(shows("Sol %s%n")) << h.text();
    EXPECT_TRUE(shows("Home %d"));
    EXPECT_TRUE(shows("2 sites"));
    EXPECT_FALSE(shows("You are here."));

    // Vega and Twin A are one texture pixel apart: the nearest first, the other listed after it.
    hover(onUniverse(60, 40));
    const std::string text = h.text();
    const auto vega = text.find("Vega"), twin = text.find("Twin A");
    ASSERT_NE(vega, std::string::npos) << text;
    ASSERT_NE(twin, std::string::npos) << text;
    EXPECT_LT(vega, twin);
    EXPECT_TRUE(shows("1 site"));
    EXPECT_TRUE(shows("You are here."));  // the current system

    hover(onUniverse(0, 0));
    EXPECT_TRUE(shows("(unnamed)")) << h.text();
    EXPECT_TRUE(shows("nameless"));

    // The half-drawn system at the left edge answers; nothing answers over empty space.
    hover(screenOf("universe_map.exe", 0, 105));  // the mark's centre is off the picture, left of this pixel
    EXPECT_TRUE(shows("Edge")) << h.text();
    hover(onUniverse(-60, 60));
    EXPECT_FALSE(shows("site")) << h.text();
}

TEST_F(MapViews, HoverOverTheCameraAndTheSystemMap) {
    ui::desktop_player_id = 8;  // the player's own entity: the camera does not draw it, so no tooltip
    deliver(Network::encodePayload(NetworkMsgType::S2C_ASSIGN_PLAYER_ID, Network::AssignPlayerIdMsg{8}));
    ui::render_system_list = false;  // its list would name the systems too
    deliverWorld();
    const struct {
        const char* view;
        int64_t px, py;
        std::vector<std::string> shown;
    } cases[] = {
        {"camera.exe", 125 - 30, 125 + 30, {"You\nat (-30, -30)"}},
        {"camera.exe", 135, 115, {"Rock", "at (10, 10)"}},
        {"camera.exe", 105, 120, {"(unnamed)", "at (-20, 5)"}},
        {"camera.exe", 165, 85, {"Ship #7", "at (40, 40)"}},
        {"system_map.exe", 75, 75, {"Gate", "at (-50, -50)"}},
        {"system_map.exe", 155, 145, {"Station %s", "at (30, 20)", "You are here."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.view + std::string(" ") + c.shown[0]);
        hover(screenOf(c.view, c.px, c.py));
        for (const std::string& s : c.shown) EXPECT_TRUE(shows(s)) << h.text();
    }
    hover(screenOf("camera.exe", 125 + 80, 125 + 60));
    EXPECT_FALSE(shows("Ship #8")) << h.text();
    EXPECT_FALSE(shows("at (80, -60)"));
}

TEST_F(MapViews, AfterAResizeTheHoverFollowsTheStretchedPicture) {
    ui::render_system_list = false;
    ui::render_command_line = false;  // room for a larger map
    deliverWorld();
    const ImVec2 before = onUniverse(60, 40);
    ImGui::SetWindowSize("universe_map.exe", ImVec2(640, 500));
    h.frames(2);
    const ImVec2 after = onUniverse(60, 40);
    ASSERT_GT(after.x - before.x, 100.0f);  // the picture is wider now
    hover(before);
    EXPECT_FALSE(shows("Vega")) << h.text();
    hover(after);
    EXPECT_TRUE(shows("Vega")) << h.text();
}

// ---- double-click into cmd.exe, click to select

TEST_F(MapViews, DoubleClickAsksCmdExeToInsertTheNameAndSendsNothing) {
    deliverWorld();
    const struct {
        const char* view;
        int64_t px, py;
        std::optional<std::string> inserted;
    } cases[] = {
        {"universe_map.exe", 185, 165, "Vega"},       {"universe_map.exe", 25, 45, "Sol %s%n"},
        {"universe_map.exe", 125, 125, std::nullopt},  // unnamed: nothing to insert
        {"system_map.exe", 155, 145, "Station %s"},   {"camera.exe", 135, 115, "Rock"},
        {"camera.exe", 165, 85, std::nullopt},  // a ship has no name
        {"camera.exe", 95, 155, std::nullopt},  // nor has your own mark
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.view + std::string(" ") + std::to_string(c.px));
        ui::pending_command_insert.reset();
        doubleClickTo(screenOf(c.view, c.px, c.py));
        EXPECT_EQ(ui::pending_command_insert, c.inserted);
        releaseAndLeave();
    }
    EXPECT_TRUE(log().empty()) << "nothing was sent or refused";
    EXPECT_EQ(h.game.getClientGameState(), Core::IN_LOBBY);
}

// The player's path: "jump " typed into cmd.exe, the map still answers the pointer while the field
// has the keyboard, a double-click puts the name after it, Enter would send "jump Vega".
TEST_F(MapViews, TypeJumpThenDoubleClickASystem) {
    deliverWorld();
    ImGuiWindow* cmd = UiHarness::findWindow("cmd.exe");
    const ImGuiID input = UiHarness::idIn(cmd, "##Input");
    ASSERT_TRUE(h.clickItem(cmd, input));
    h.typeText("jump");
    h.typeText(" ");
    ASSERT_EQ(GImGui->ActiveId, input);
    hover(onUniverse(60, 40));
    EXPECT_TRUE(shows("Bright")) << "the tooltip shows while the field keeps the keyboard";
    EXPECT_EQ(GImGui->ActiveId, input);

    doubleClickTo(onUniverse(60, 40));
    EXPECT_EQ(ui::pending_command_insert, std::optional<std::string>("Vega"));
    releaseAndLeave();
    EXPECT_EQ(std::string(ui::cmdinput), "jump Vega");
    EXPECT_FALSE(ui::pending_command_insert);
    EXPECT_TRUE(log().empty());
}

TEST_F(MapViews, ClickSelectsTheSystemRingsItAndRevealsItInSystemsDb) {
    // 400 systems on a grid 10 apart: the list must scroll to show a late one.
    Network::MapDataPayload map;
    for (int i = 0; i < 400; ++i) {
        map.systems.push_back({"S" + std::to_string(1000 + i), "", {}, {}, (i % 20) * 10 - 95, (i / 20) * 10 - 95});
    }
    deliver(Network::encodePayload(NetworkMsgType::S2C_MAP_DATA, map));
    ui::render_system_list = false;          // closed: the click opens it
    std::strcpy(ui::system_filter, "S100");  // hides the system about to be clicked
    h.frames(2);

    const int target = 357;  // (75, 75)
    const ImVec2 p = onUniverse(75, 75);
    const auto yellowNear = [&] {
        const Pixels px = h.readPixels();
        int n = 0;
        for (int y = static_cast<int>(p.y) - 8; y <= static_cast<int>(p.y) + 8; ++y) {
            for (int x = static_cast<int>(p.x) - 8; x <= static_cast<int>(p.x) + 8; ++x) {
                const uint32_t c = px.at(x, y);  // RGBA32: red in the lowest byte
                n += ((c & 0xFF) > 200 && ((c >> 8) & 0xFF) > 200 && ((c >> 16) & 0xFF) < 80) ? 1 : 0;
            }
        }
        return n;
    };
    EXPECT_EQ(yellowNear(), 0);
    h.click(p);
    EXPECT_EQ(ui::selected_system_idx, target);
    EXPECT_TRUE(ui::render_system_list);
    h.mouseMove(1, 1);
    h.frames(3);
    EXPECT_GT(yellowNear(), 4) << "the selected system is ringed";
    EXPECT_STREQ(ui::system_filter, "") << "the filter that hid it is cleared";
    ASSERT_TRUE(UiHarness::isOpen("systems.db"));
    EXPECT_TRUE(shows("System:  S1357")) << h.text();

    ImGuiWindow* list = systemList();
    ASSERT_NE(list, nullptr);
    EXPECT_GT(list->Scroll.y, 0.0f);
    const auto row = h.itemRect(list, rowId(list, target, "S1357"));
    ASSERT_TRUE(row);
    EXPECT_GE(row->Min.y, list->InnerRect.Min.y);
    EXPECT_LE(row->Max.y, list->InnerRect.Max.y);
}

TEST_F(MapViews, ClicksOnTheOtherViewsSelectNothing) {
    deliverWorld();
    ui::selected_system_idx = 0;
    h.click(screenOf("system_map.exe", 75, 75));
    h.click(screenOf("camera.exe", 135, 115));
    EXPECT_EQ(ui::selected_system_idx, 0);
    EXPECT_FALSE(ui::reveal_selected_system);
}

// ---- the right-click menu: "Show names" and the legend

TEST_F(MapViews, ShowNamesDrawsOverTheWindowNeverIntoTheTexture) {
    deliverWorld();
    const auto image = imageOf(h.game.map_render_target);
    ASSERT_TRUE(image);
    const ImRect rect(image->x, image->y, image->x + image->w, image->y + image->h);
    h.mouseMove(1, 1);
    h.frames(2);
    const Pixels plainScreen = h.readPixels(rect);
    const Picture plainTexture = readBack(h.renderer, h.game.map_render_target);

    rightClick(onUniverse(-60, 60));
    h.frame();
    ImGuiWindow* menu = GImGui->OpenPopupStack.empty() ? nullptr : GImGui->OpenPopupStack.back().Window;
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(shows("Show names")) << h.text();
    EXPECT_TRUE(shows("Star systems"));
    EXPECT_TRUE(shows("Your current system"));
    EXPECT_TRUE(shows("Selected in systems.db"));
    ASSERT_TRUE(h.clickItem(menu, UiHarness::idIn(menu, "Show names")));
    EXPECT_TRUE(ui::show_names_map);
    EXPECT_FALSE(ui::show_names_scene);
    EXPECT_FALSE(ui::show_names_system);
    h.mouseMove(1, 1);
    h.frames(2);

    EXPECT_FALSE(h.readPixels(rect) == plainScreen) << "names are drawn over the picture";
    EXPECT_TRUE(readBack(h.renderer, h.game.map_render_target) == plainTexture) << "the texture itself is unchanged";

    // Off again: the window shows exactly what it showed before.
    rightClick(onUniverse(-60, 60));
    h.frame();
    menu = GImGui->OpenPopupStack.back().Window;
    ASSERT_TRUE(h.clickItem(menu, UiHarness::idIn(menu, "Show names")));
    h.mouseMove(1, 1);
    h.frames(2);
    EXPECT_FALSE(ui::show_names_map);
    EXPECT_TRUE(h.readPixels(rect) == plainScreen);
}

TEST_F(MapViews, EachViewHasItsOwnLegend) {
    deliverWorld();
    const struct {
        const char* view;
        std::vector<std::string> legend;
    } cases[] = {
        {"camera.exe", {"Objects and other ships at this site", "Your ship, where the sweep starts", "The radar sweep"}},
        {"system_map.exe", {"Sites of this system", "Your site"}},
        {"universe_map.exe", {"Star systems", "Your current system"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.view);
        rightClick(screenOf(c.view, 240, 10));
        h.frame();
        ASSERT_FALSE(GImGui->OpenPopupStack.empty());
        for (const std::string& s : c.legend) EXPECT_TRUE(shows(s)) << h.text();
        EXPECT_TRUE(shows("Show names"));
        h.click(ImVec2(600, 500));  // anywhere else closes the menu
        EXPECT_TRUE(GImGui->OpenPopupStack.empty());
    }
}

// ---- systems.db's filter

TEST_F(MapViews, TheFilterKeepsTheRowsThatContainItsTextInAnyCase) {
    deliverWorld();
    ImGuiWindow* db = UiHarness::findWindow("systems.db");
    ASSERT_TRUE(h.clickItem(db, UiHarness::idIn(db, "##filter")));
    h.typeText("vE");
    h.pressKey(SDLK_RETURN, SDL_SCANCODE_RETURN);  // leaves the field with its text
    EXPECT_STREQ(ui::system_filter, "vE");
    ImGuiWindow* list = systemList();
    EXPECT_TRUE(h.itemRect(list, rowId(list, 2, "Vega")));
    EXPECT_FALSE(h.itemRect(list, rowId(list, 0, "Sol %s%n")));
    EXPECT_FALSE(h.itemRect(list, rowId(list, 3, "Twin A")));

    std::strcpy(ui::system_filter, "%s");
    h.frame();
    EXPECT_TRUE(h.itemRect(list, rowId(list, 0, "Sol %s%n")));
    EXPECT_FALSE(h.itemRect(list, rowId(list, 2, "Vega")));

    std::strcpy(ui::system_filter, "zzz");
    h.frame();
    EXPECT_TRUE(shows("No system matches.")) << h.text();
    // The details of the selected system stay, whatever the filter shows.
    EXPECT_TRUE(shows("System:  Sol %s%n"));
}

// ---- character.db

TEST_F(MapViews, ExperienceCountersShowAsUnsignedNumbers) {
    Network::PlayerNetInfo me;
    me.name = "Ada";
    me.combat_xp = 0;
    me.explore_xp = 2147483648u;  // 2^31
    me.trade_xp = 4294967295u;    // 2^32 - 1
    me.mining_xp = 2147483647u;
    deliver(Network::encodePayload(NetworkMsgType::S2C_PLAYER_INFO, me));
    h.frames(2);
    EXPECT_TRUE(shows("Combat: (0)")) << h.text();
    EXPECT_TRUE(shows("Exploration: (2147483648)"));
    EXPECT_TRUE(shows("Trade: (4294967295)"));
    EXPECT_TRUE(shows("Mining: (2147483647)"));
    EXPECT_FALSE(shows("(-"));
}

}  // namespace
