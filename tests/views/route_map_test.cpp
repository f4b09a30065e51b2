// The universe map draws the lanes and a planned route, and "systems.db" follows the player's
// system after a jump unless the player picked another: world data delivered as encoded server
// messages to the headless client, the texture read back as pixels. A bookmark flags its system on
// the screen, and a note written in the maps' note window is kept.
#define IMGUI_DEFINE_MATH_OPERATORS
#include <gtest/gtest.h>

#include <string>

#include "UI/DesktopState.h"
#include "UI/NoteEditor.h"
#include "UI/UIManager.h"
#include "ViewTestSupport.h"
#include "shared/NetworkMessages.h"
#include "shared/TextArchive.h"
#include "ui/UiHarness.h"

namespace {

using namespace orbitra_test;
using namespace ROZUdeduz;
namespace ui = ROZUdeduz::UI;
using Network::NetworkMsgType;

constexpr SDL_Color kLane{25, 85, 25, 255};
constexpr SDL_Color kRoute{255, 176, 0, 255};

class RouteMap : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(h.start());
        h.game.transitionToState(Core::IN_LOBBY);
        h.frame();
    }

    template <class Record>
    void deliver(NetworkMsgType type, const Record& record) {
        GameTestAccess::enqueue(h.game, Network::encodePayload(type, record));
    }
    // Sol (-100, 0) - Vega (0, 0) - Rigel (100, 0), and Deneb (0, 100) off to the side of Vega.
    void deliverMap() {
        Network::MapDataPayload map;
        map.systems = {{"Sol", "", {"Vega"}, {{"Sol Gate", "", {"jump"}}}, -100, 0},
                       {"Vega", "", {"Sol", "Rigel", "Deneb"}, {{"Vega Gate", "", {"jump"}}}, 0, 0},
                       {"Rigel", "", {"Vega"}, {{"Rigel Gate", "", {"jump"}}}, 100, 0},
                       {"Deneb", "", {"Vega"}, {{"Deneb Gate", "", {"jump"}}}, 0, 100}};
        deliver(NetworkMsgType::S2C_MAP_DATA, map);
    }
    void arriveIn(const std::string& system) {
        Network::PlayerNetInfo me;
        me.name = "Ada";
        me.system = system;
        me.proximity = system + " Gate";
        deliver(NetworkMsgType::S2C_PLAYER_INFO, me);
        h.frames(2);
    }
    void type(const std::string& line) {
        auto& commandLine = GameTestAccess::commandLine(h.game);
        std::string name;
        const auto args = commandLine.parseFullCommand(line, name);
        commandLine.interpretCommand(name, args, line, &h.game);
        h.frames(2);
    }
    Picture universe() { return readBack(GameTestAccess::renderer(h.game), h.game.map_render_target); }
    std::string lastRow() { return GameTestAccess::commandLine(h.game).getCommandHistory().back().output; }

    UiHarness h;
};

TEST_F(RouteMap, LanesAndThePlannedRouteAreDrawnUnderTheDots) {
    deliverMap();
    arriveIn("Sol");
    // Texture pixel (x + 125, y + 125): half-way along Sol-Vega and Vega-Deneb, a lane pixel.
    Picture picture = universe();
    EXPECT_TRUE(sameColour(picture.at(75, 125), kLane));
    EXPECT_TRUE(sameColour(picture.at(125, 175), kLane));
    EXPECT_FALSE(sameColour(picture.at(125, 125), kLane)) << "the dot stays over its lanes";
    EXPECT_FALSE(sameColour(picture.at(25, 125), kLane));

    type("route rigel");
    EXPECT_EQ(lastRow(), "Route to Rigel: 2 jumps: Vega, Rigel");
    picture = universe();
    EXPECT_TRUE(sameColour(picture.at(75, 125), kRoute));
    EXPECT_TRUE(sameColour(picture.at(175, 125), kRoute));
    EXPECT_TRUE(sameColour(picture.at(125, 175), kLane)) << "a lane off the route keeps its colour";

    type("route Atlantis");
    EXPECT_EQ(lastRow(), "route: There is no system called 'Atlantis'.");
}

TEST_F(RouteMap, SystemsDbFollowsThePlayerUnlessAnotherWasPicked) {
    ui::render_system_list = true;
    deliverMap();
    arriveIn("Sol");
    EXPECT_EQ(ui::selected_system_idx, 0);
    arriveIn("Vega");
    EXPECT_EQ(ui::selected_system_idx, 1);
    arriveIn("Rigel");
    EXPECT_EQ(ui::selected_system_idx, 2);
    ui::selected_system_idx = 3;  // the player picks Deneb
    h.frame();
    arriveIn("Vega");
    EXPECT_EQ(ui::selected_system_idx, 3);
    arriveIn("Sol");
    EXPECT_EQ(ui::selected_system_idx, 3);
}

// Pixels of the bookmark's gold (255, 215, 0) on the screen.
int goldPixels(const Pixels& screen) {
    int n = 0;
    for (const uint32_t p : screen.rgba) {
        const int r = static_cast<int>(p & 0xff), g = static_cast<int>((p >> 8) & 0xff), b = static_cast<int>((p >> 16) & 0xff);
        n += r >= 250 && g >= 210 && g <= 220 && b <= 10 ? 1 : 0;
    }
    return n;
}

TEST_F(RouteMap, ABookmarkFlagsItsSystemAndANoteWrittenInTheMapsWindowIsKept) {
    ui::render_map = true;
    deliverMap();
    arriveIn("Sol");
    EXPECT_EQ(goldPixels(h.readPixels()), 0);
    type("#bookmark rigel");
    EXPECT_EQ(lastRow(), "#bookmark: Bookmarked Rigel.");
    EXPECT_GT(goldPixels(h.readPixels()), 10);
    type("#unbookmark Rigel");
    EXPECT_EQ(goldPixels(h.readPixels()), 0);

    ui::requestNoteEditor("Deneb");
    h.frames(2);
    h.typeText("quiet system");
    h.pressKey(SDLK_RETURN, SDL_SCANCODE_RETURN);
    h.frames(2);
    const Maps::MapMemory::SystemEntry* deneb = h.game.mapMemory().system("Deneb");
    ASSERT_NE(deneb, nullptr);
    EXPECT_EQ(deneb->notes, std::vector<std::string>{"quiet system"});
    EXPECT_EQ(lastRow(), "#note: Noted on Deneb.");
}

}  // namespace
