// The view textures are redrawn when what they show changes (a system, site, map or player
// message, the radar moving while "camera.exe" is shown), not on every frame.
#define IMGUI_DEFINE_MATH_OPERATORS
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "UI/DesktopState.h"
#include "shared/NetworkMessages.h"
#include "shared/TextArchive.h"
#include "ui/UiHarness.h"

namespace {

using namespace orbitra_test;
using namespace ROZUdeduz;
using Core::Game;
using Network::NetworkMsgType;

struct Redraws {
    uint64_t camera, system, universe;
    bool operator==(const Redraws&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Redraws& r) {
    return os << "{camera " << r.camera << ", system " << r.system << ", universe " << r.universe << "}";
}

class ViewRedraws : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(h.start(false));
        h.game.transitionToState(Core::IN_LOBBY);
        h.frames(2);
    }
    void TearDown() override { ROZUdeduz::UI::render_scene = true; }

    Redraws counts() const {
        return {h.game.viewRedraws(Game::VIEW_CAMERA), h.game.viewRedraws(Game::VIEW_SYSTEM_MAP),
                h.game.viewRedraws(Game::VIEW_UNIVERSE_MAP)};
    }
    // Redraws during `frames` frames after the payload (if any) was queued.
    Redraws redrawsOver(int frames, const std::string& payload = {}) {
        if (!payload.empty()) GameTestAccess::enqueue(h.game, payload);
        const Redraws before = counts();
        h.frames(frames);
        const Redraws after = counts();
        return {after.camera - before.camera, after.system - before.system, after.universe - before.universe};
    }

    UiHarness h;
};

std::string systemData() {
    Network::SystemDataPayload system;
    system.x = 5;
    system.sites = {{"Gate", 10, 10}};
    return Network::encodePayload(NetworkMsgType::S2C_SYSTEM_DATA, system);
}
std::string siteData() {
    Network::SiteDataPayload site;
    site.objects = {{"Rock", 10, 10}};
    return Network::encodePayload(NetworkMsgType::S2C_SITE_DATA, site);
}
std::string mapData() {
    Network::MapDataPayload map;
    map.systems = {{"Sol", "", {}, {}, 5, 0}};
    return Network::encodePayload(NetworkMsgType::S2C_MAP_DATA, map);
}
std::string playerInfo(int32_t gridX = 3) {
    Network::PlayerNetInfo me;
    me.you = true;
    me.grid_x = gridX;
    me.site_entities = {{7, 40, 40}};
    return Network::encodePayload(NetworkMsgType::S2C_PLAYER_INFO, me);
}
std::string chat() {
    Network::ServerChatBroadcastMsg msg;
    msg.sender_name = "Ada";
    msg.text = "hello";
    return Network::encodePayload(NetworkMsgType::S2C_CHAT_BROADCAST, msg);
}

TEST_F(ViewRedraws, WithTheCameraClosedOnlyChangedDataRedrawsAView) {
    ROZUdeduz::UI::render_scene = false;
    h.frames(2);
    const struct {
        const char* what;
        std::string payload;
        Redraws expected;
    } cases[] = {
        {"nothing", "", {0, 0, 0}},
        {"a chat line", chat(), {0, 0, 0}},
        {"system data: the system map and the universe map's current system", systemData(), {0, 1, 1}},
        {"site data: the camera", siteData(), {1, 0, 0}},
        {"map data: the universe map", mapData(), {0, 0, 1}},
        {"the first player's record: the camera, the system map and the universe map (where the player is)", playerInfo(), {1, 1, 1}},
        {"the player moves on the grid: the camera and the system map", playerInfo(4), {1, 1, 0}},
    };
    for (const auto& c : cases) EXPECT_EQ(redrawsOver(5, c.payload), c.expected) << c.what;
}

TEST_F(ViewRedraws, TheRadarRedrawsTheCameraOnEveryFrameWhileItIsShown) {
    EXPECT_EQ(redrawsOver(5), (Redraws{5, 0, 0}));
    EXPECT_EQ(redrawsOver(3, systemData()), (Redraws{3, 1, 1}));
}

// What a redraw on change shows is what a redraw on every frame showed: the picture after the
// message equals a full redraw of the same data.
TEST_F(ViewRedraws, TheTexturesShowTheNewDataAfterTheMessage) {
    ROZUdeduz::UI::render_scene = false;
    h.frames(2);
    SDL_Renderer* r = h.renderer;
    const auto read = [&](SDL_Texture* t) {
        SDL_SetRenderTarget(r, t);
        SDL_Surface* s = SDL_RenderReadPixels(r, nullptr);
        SDL_SetRenderTarget(r, nullptr);
        std::string bytes(static_cast<const char*>(s->pixels), static_cast<std::size_t>(s->pitch) * s->h);
        SDL_DestroySurface(s);
        return bytes;
    };
    const std::string emptySystem = read(h.game.system_render_target), emptyUniverse = read(h.game.map_render_target);
    GameTestAccess::enqueue(h.game, systemData());
    GameTestAccess::enqueue(h.game, mapData());
    h.frames(2);
    const std::string system = read(h.game.system_render_target), universe = read(h.game.map_render_target);
    EXPECT_NE(system, emptySystem);
    EXPECT_NE(universe, emptyUniverse);
    GameTestAccess::renderViewTextures(h.game);
    EXPECT_EQ(system, read(h.game.system_render_target));
    EXPECT_EQ(universe, read(h.game.map_render_target));
}

// The largest difference of one colour channel between two pictures of the same size.
int largestDifference(const Pixels& a, const Pixels& b) {
    if (a.w != b.w || a.h != b.h || a.rgba.size() != b.rgba.size()) return 256;
    int most = 0;
    for (std::size_t i = 0; i < a.rgba.size(); ++i) {
        for (int shift = 0; shift < 32; shift += 8) {
            most = std::max(most, std::abs(static_cast<int>((a.rgba[i] >> shift) & 0xff) - static_cast<int>((b.rgba[i] >> shift) & 0xff)));
        }
    }
    return most;
}

// A frame kept as layers, and the frames drawn from them when only the radar moved, look like
// whole frames with the radar at the same place (up to rounding of the blending), with a window
// and the menu bar above the camera.
TEST_F(ViewRedraws, FramesFromLayersLookLikeWholeFrames) {
    GameTestAccess::frameLayers(h.game).setBackBufferKept(false);  // the layers serve a back buffer that forgets
    for (const std::string& payload : {mapData(), systemData(), siteData(), playerInfo(), chat()}) GameTestAccess::enqueue(h.game, payload);
    h.frames(3);
    ImGuiWindow* cmd = UiHarness::findWindow("cmd.exe");
    ASSERT_NE(cmd, nullptr);
    h.click(cmd->Pos + ImVec2(80.0f, 8.0f));  // its title bar: cmd.exe comes in front of the camera
    h.frames(3);
    auto whole = [&](double angle) {
        Core::radarAngle = angle;
        h.game.renderClient();
        return h.readPixels();
    };
    Core::radarAngle = 1.0;
    GameTestAccess::renderLayered(h.game);
    const Pixels layered = h.readPixels();
    EXPECT_LE(largestDifference(layered, whole(1.0)), 2);

    Core::radarAngle = 1.0;
    GameTestAccess::renderLayered(h.game);
    for (const double angle : {2.0, 4.0}) {
        SCOPED_TRACE(angle);
        Core::radarAngle = angle;
        const uint64_t cameraBefore = h.game.viewRedraws(Game::VIEW_CAMERA);
        ASSERT_TRUE(GameTestAccess::renderRadarFrame(h.game));
        EXPECT_EQ(h.game.viewRedraws(Game::VIEW_CAMERA), cameraBefore + 1);
        const Pixels fromLayers = h.readPixels();
        const Pixels direct = whole(angle);
        EXPECT_LE(largestDifference(fromLayers, direct), 2);
        EXPECT_NE(fromLayers, layered);  // the radar did move
        GameTestAccess::renderLayered(h.game);
    }
}

// The master loop's frames (the sweep several steps on at once; the camera alone between the
// layers, or the layers made; nothing drawn when nothing changed) show what a whole frame shows
// with the sweep at the same place, at several angles, with a window and the menu bar above the camera.
TEST_F(ViewRedraws, TheLoopsFramesShowWhatWholeFramesShowAtSeveralRadarAngles) {
    for (const std::string& payload : {mapData(), systemData(), siteData(), playerInfo(), chat()}) GameTestAccess::enqueue(h.game, payload);
    h.frames(3);
    ImGuiWindow* cmd = UiHarness::findWindow("cmd.exe");
    ASSERT_NE(cmd, nullptr);
    h.click(cmd->Pos + ImVec2(80.0f, 8.0f));
    h.frames(3);
    GameTestAccess::loopFrame(h.game, 0, false);
    Pixels before = h.readPixels();
    for (const double angle : {0.4, 1.6, 2.9, 4.4, 5.9}) {
        SCOPED_TRACE(angle);
        Core::radarAngle = angle;
        GameTestAccess::loopFrame(h.game, 3, true);  // after a whole frame: the layers are made
        GameTestAccess::loopFrame(h.game, 4, true);  // from the layers
        const double shownAngle = Core::radarAngle;
        const Pixels loop = h.readPixels();
        EXPECT_NE(loop, before);  // the sweep did move
        const uint64_t updates = h.game.screenUpdates();
        GameTestAccess::loopFrame(h.game, 0, false);
        EXPECT_EQ(h.game.screenUpdates(), updates) << "nothing changed: nothing drawn";
        EXPECT_TRUE(h.readPixels() == loop);
        GameTestAccess::loopFrame(h.game, 0, true);
        EXPECT_EQ(h.game.screenUpdates(), updates) << "the sweep did not move: nothing drawn";

        // A whole frame, its one step bringing the sweep to the same place.
        Core::radarAngle = angle;
        for (int i = 0; i < 6; ++i) Core::radarAngle = Core::sweepAngleAfterStep(Core::radarAngle);
        h.game.renderClient();
        EXPECT_DOUBLE_EQ(Core::radarAngle, shownAngle);
        EXPECT_LE(largestDifference(loop, h.readPixels()), 2);
        before = loop;
    }
}

// Where the back buffer keeps the frame before, a frame that changes a few windows draws only
// their region, and the picture is exactly the whole frame's: the sweep at several angles (the
// camera's region), a typed character (cmd.exe's), and a window moved (where it was and where it is).
TEST_F(ViewRedraws, FramesDrawnOnlyWhereWindowsChangedShowWhatWholeFramesShow) {
    for (const std::string& payload : {mapData(), systemData(), siteData(), playerInfo(), chat()}) GameTestAccess::enqueue(h.game, payload);
    h.frames(3);
    ImGuiWindow* cmd = UiHarness::findWindow("cmd.exe");
    ASSERT_NE(cmd, nullptr);
    h.click(cmd->Pos + ImVec2(80.0f, 8.0f));  // cmd.exe in front of the camera
    h.frames(3);
    Core::FrameLayers& layers = GameTestAccess::frameLayers(h.game);
    ASSERT_TRUE(layers.backBufferKept()) << "a software window surface keeps its pixels between presents";
    int w = 0, hgt = 0;
    SDL_GetCurrentRenderOutputSize(h.renderer, &w, &hgt);
    const int64_t whole = static_cast<int64_t>(w) * hgt;

    GameTestAccess::loopFrame(h.game, 0, false);
    Pixels before = h.readPixels();
    for (const double angle : {0.9, 2.5, 4.1, 5.7}) {
        SCOPED_TRACE(angle);
        Core::radarAngle = angle;
        ASSERT_TRUE(GameTestAccess::renderRadarFrame(h.game));
        EXPECT_LT(layers.lastRegionPixels(), whole / 4);
        const Pixels region = h.readPixels();
        GameTestAccess::redrawWhole(h.game);
        EXPECT_TRUE(region == h.readPixels());
        EXPECT_NE(region, before);  // the sweep did move
        before = region;
    }

    ROZUdeduz::UI::render_scene = false;  // the sweep stands still: what changes is the text and the window
    GameTestAccess::loopFrame(h.game, 0, false);
    GameTestAccess::loopFrame(h.game, 0, false);
    before = h.readPixels();
    auto regionAgainstWhole = [&](const char* what) {
        SCOPED_TRACE(what);
        const uint64_t updates = h.game.screenUpdates();
        GameTestAccess::loopFrame(h.game, 0, false);
        EXPECT_EQ(h.game.screenUpdates(), updates + 1);
        EXPECT_LT(layers.lastRegionPixels(), whole / 2);
        const Pixels region = h.readPixels();
        GameTestAccess::redrawWhole(h.game);
        EXPECT_TRUE(region == h.readPixels());
        EXPECT_NE(region, before);
        before = region;
    };
    h.pushText("x");
    GameTestAccess::input(h.game).processInput(h.game, h.window, GameTestAccess::commandLine(h.game));
    regionAgainstWhole("typed");
    ImGui::SetWindowPos(cmd, cmd->Pos + ImVec2(-70.0f, 50.0f));
    regionAgainstWhole("moved");
}

// A player record repeated as it was changes nothing: no view is redrawn and no frame is asked for.
TEST_F(ViewRedraws, ARepeatedPlayerRecordRedrawsNothing) {
    ROZUdeduz::UI::render_scene = false;
    h.frames(3);
    EXPECT_EQ(redrawsOver(3, playerInfo()), (Redraws{1, 1, 1}));
    EXPECT_EQ(redrawsOver(3, playerInfo()), (Redraws{0, 0, 0}));
}

}  // namespace
