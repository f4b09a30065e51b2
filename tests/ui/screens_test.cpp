// The front-end screens and the frame routine, rendered for real and read back.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "CommandLineOptions.h"
#include "Config.h"
#include "UiHarness.h"

using namespace orbitra_test;
namespace ui = ROZUdeduz::UI;
using namespace ROZUdeduz::Core;

namespace {

// Gives each test its own harness, started and run for two frames so the login screen is up. Tests
// inject events or change the game's state, run frames, then check window geometry, the harness's
// text or raw pixels, the last against a picture built by referenceFrame.
class ScreensTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs on a
        // harness that did not start.
        ASSERT_TRUE(h.start());
        h.frames(2);
    }

    // What renderClient draws for a state without UI windows: black, the wallpaper stretched over
    // the window, then optionally one line of text centred in "commandFont".
    Pixels referenceFrame(const std::string& centredText) {
        // A null target selects the window itself, the surface the client draws to. This
        // overwrites the client's picture, so a caller that still needs it must read it before
        // calling here.
        SDL_SetRenderTarget(h.renderer, nullptr);
        SDL_SetRenderDrawColor(h.renderer, 0, 0, 0, 255);
        SDL_RenderClear(h.renderer);
        const SDL_FRect all{0, 0, static_cast<float>(g_windowWidth), static_cast<float>(g_windowHeight)};
        SDL_RenderTexture(h.renderer, GameTestAccess::assets(h.game).getTexture("wallpaper"), nullptr, &all);
        // Without text the result is the bare wallpaper, which the states that draw no status line
        // are compared with.
        if (!centredText.empty()) {
            TTF_Font* font = GameTestAccess::assets(h.game).getFont("commandFont");
            SDL_Surface* s = TTF_RenderText_Blended(font, centredText.c_str(), 0, ROZUdeduz::DEFAULT_TEXT_COLOR);
            SDL_Texture* t = SDL_CreateTextureFromSurface(h.renderer, s);
            // The difference is a whole number but the division is in float, so halves survive:
            // text 201 wide in a 1280 window starts at 539.5. Rounding here would shift the glyphs
            // against the client's and break the exact comparison.
            const SDL_FRect dst{(g_windowWidth - s->w) / 2.0f, (g_windowHeight - s->h) / 2.0f, static_cast<float>(s->w),
                                static_cast<float>(s->h)};
            SDL_RenderTexture(h.renderer, t, nullptr, &dst);
            // The texture and the surface are created here and freed here; the font and the
            // wallpaper come from the game's assets and stay with them.
            SDL_DestroyTexture(t);
            SDL_DestroySurface(s);
        }
        return h.readPixels();
    }

    // The new size reaches g_windowWidth and g_windowHeight through the frames run after the
    // change. referenceFrame computes its layout from those globals, so they are checked before
    // any picture is compared.
    void resize(int w, int hgt) {
        SDL_SetWindowSize(h.window, w, hgt);
        h.frames(2);
        ASSERT_EQ(g_windowWidth, w);
        ASSERT_EQ(g_windowHeight, hgt);
    }

    UiHarness h;
};

// ---- Login screen

TEST_F(ScreensTest, LoginWindowSitsLeftOfCentreAndFollowsResizes) {
    // The expected place is x = w / 2 - 260 and y = h / 2 - 90. For a window 500 by 180 that is
    // the vertical centre, and 10 pixels left of the horizontal one: 1280 gives 640 - 260 = 380,
    // and 721 gives 360 - 90 = 270.
    const struct {
        int w, h;
        float x, y;
    } cases[] = {
        {1280, 720, 380.0f, 270.0f},
        {1280, 721, 380.0f, 270.0f},  // integer half of the height
        {800, 600, 140.0f, 210.0f},
        {1001, 501, 240.0f, 160.0f},  // 240.5, which the UI library truncates to whole pixels
    };
    for (const auto& c : cases) {
        // Names the window size in any failure below, since the same checks run for every row.
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        resize(c.w, c.h);
        ImGuiWindow* login = UiHarness::findWindow("Login");
        ASSERT_NE(login, nullptr);
        EXPECT_EQ(login->Pos.x, c.x);
        EXPECT_EQ(login->Pos.y, c.y);
        EXPECT_EQ(login->Size.x, 500.0f);
        EXPECT_EQ(login->Size.y, 180.0f);
    }
}

TEST_F(ScreensTest, LoginWindowCannotBeDraggedAway) {
    ImGuiWindow* login = UiHarness::findWindow("Login");
    const ImVec2 title = login->TitleBarRect().GetCenter();
    h.mouseMove(title.x, title.y);
    h.frame();
    // Press, move and release each get a frame, because ImGui takes in input when a frame begins
    // and a drag needs the button held across frames. A movable window would end at 180, 120.
    h.mouseButton(true, title.x, title.y);
    h.frame();
    h.mouseMove(title.x - 200, title.y - 150);
    h.frame();
    h.mouseButton(false, title.x - 200, title.y - 150);
    h.frames(2);
    EXPECT_EQ(login->Pos.x, 380.0f);
    EXPECT_EQ(login->Pos.y, 270.0f);
}

TEST_F(ScreensTest, LoginScreenShowsItsMenuLabelsAndButton) {
    const std::string& text = h.text();
    EXPECT_NE(text.find("Server Selection"), std::string::npos);
    EXPECT_NE(text.find("Username:"), std::string::npos);
    EXPECT_NE(text.find("Password:"), std::string::npos);
    // In the harness's text a button appears as its label in square brackets and an input field as
    // its contents in braces.
    EXPECT_NE(text.find("[ Login ]"), std::string::npos);
    // The menu options handed to the screen are not displayed.
    EXPECT_EQ(text.find("Connect to Server"), std::string::npos);
}

TEST_F(ScreensTest, TypedTextGoesIntoTheFieldsAndIsCutAt63Bytes) {
    ASSERT_TRUE(h.clickItem("Login", "##Username"));
    h.typeText("pilot");
    EXPECT_STREQ(ui::userBuffer, "pilot");
    EXPECT_NE(h.text().find("{ pilot }"), std::string::npos);

    ASSERT_TRUE(h.clickItem("Login", "##Password"));
    // Seven of the 70 characters must be dropped. The user name is checked again afterwards to
    // show that the overlong input did not spill into the other field.
    h.typeText(std::string(70, 'p'));
    EXPECT_EQ(std::string(ui::passwordBuffer), std::string(63, 'p'));
    EXPECT_STREQ(ui::userBuffer, "pilot");
}

TEST_F(ScreensTest, PasswordIsNeverVisible) {
    const auto userRect = h.itemRect("Login", "##Username");
    const auto passRect = h.itemRect("Login", "##Password");
    ASSERT_TRUE(userRect && passRect);
    const ImVec2 blank = UiHarness::findWindow("Login")->Rect().GetBR() - ImVec2(20, 20);  // window body, no widget

    // Both fields typed into, then left (no cursor), then read back.
    auto typeBoth = [&](const std::string& user, const std::string& password) {
        // The rectangles were measured once, so every reading covers the same pixels. The last
        // click takes the focus off the password field, and the extra frame draws both fields
        // without a cursor before they are read.
        h.click(userRect->GetCenter());
        h.typeText(user);
        h.click(passRect->GetCenter());
        h.typeText(password);
        h.click(blank);
        h.frame();
        return std::pair{h.readPixels(*userRect), h.readPixels(*passRect)};
    };
    const auto empty = std::pair{h.readPixels(*userRect), h.readPixels(*passRect)};
    const auto first = typeBoth("anna", "hunter22");
    EXPECT_EQ(std::string(ui::passwordBuffer), "hunter22");
    EXPECT_EQ(h.text().find("hunter22"), std::string::npos);

    // Clear both fields and type texts of the same lengths.
    std::memset(ui::userBuffer, 0, sizeof(ui::userBuffer));
    std::memset(ui::passwordBuffer, 0, sizeof(ui::passwordBuffer));
    // Draws the emptied fields before the second round, which would otherwise add to the earlier
    // text.
    h.frame();
    // The lengths match the first round, 4 and 8 characters, because the mask shows one sign per
    // character. A password of another length would change the picture without revealing anything
    // about its text.
    const auto second = typeBoth("bert", "zq9!XWvu");
    EXPECT_EQ(std::string(ui::passwordBuffer), "zq9!XWvu");

    // Also the control for the last check: it proves that a change of text shows up in the pixels
    // read back, so equal password pictures mean something.
    EXPECT_FALSE(first.first == second.first) << "the user name field shows its text";
    EXPECT_FALSE(first.second == empty.second) << "the password field shows a mask";
    EXPECT_TRUE(first.second == second.second) << "the mask does not depend on the password";
}

// "Server Selection" > "Meridian - Development" fills the server fields with the development server
// (the client's default address) and keeps the name typed; it logs nobody in.
TEST_F(ScreensTest, ServerSelectionMenuFillsTheServerFields) {
    ASSERT_TRUE(h.clickItem("Login", "##Host"));
    // Selects the whole field, so the typed host replaces its contents. The menu choice then has a
    // different value to overwrite, and the check cannot pass on a default that was already there.
    h.pressCtrl(SDLK_A, SDL_SCANCODE_A);
    h.typeText("elsewhere.example");
    ASSERT_TRUE(h.clickItem("Login", "##Username"));
    h.typeText("pilot");
    ASSERT_TRUE(h.chooseMenuItem("Server Selection", "Meridian - Development"));
    h.frame();
    EXPECT_EQ(h.game.getClientGameState(), MAIN_MENU);
    // The expected values come from default-constructed options, so this test follows a change of
    // the default address or port.
    EXPECT_STREQ(ui::login_form.host, ROZUdeduz::CommandLineOptions{}.serverIp.c_str());
    EXPECT_STREQ(ui::login_form.port, std::to_string(ROZUdeduz::CommandLineOptions{}.serverPort).c_str());
    EXPECT_STREQ(ui::userBuffer, "pilot");
    EXPECT_TRUE(UiHarness::isOpen("Login"));
}

// ---- Disconnected screen

TEST_F(ScreensTest, DisconnectedScreenShowsTheReasonLiterallyAndOkReturnsToLogin) {
    // The reason holds printf conversions on purpose: used as a format string, it would come out
    // altered or read arguments that do not exist.
    h.game.handleDisconnection("Server said %s%n %d 100% {x}");
    h.frame();
    ASSERT_EQ(h.game.getClientGameState(), DISCONNECTED);
    ImGuiWindow* w = UiHarness::findWindow("Disconnected");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->Pos.x, 380.0f);
    EXPECT_EQ(w->Pos.y, 270.0f);
    EXPECT_EQ(w->Size.x, 500.0f);
    EXPECT_EQ(w->Size.y, 180.0f);
    EXPECT_NE(h.text().find("Server said %s%n %d 100% {x}"), std::string::npos) << h.text();
    EXPECT_EQ(h.text().find("Server Selection"), std::string::npos) << "no menu bar on this screen";

    ASSERT_TRUE(h.clickItem("Disconnected", "Ok"));
    EXPECT_EQ(h.game.getClientGameState(), MAIN_MENU);
    h.frame();
    EXPECT_TRUE(UiHarness::isOpen("Login"));
    EXPECT_FALSE(UiHarness::isOpen("Disconnected"));
    // Empty braces mean the user name field is drawn with nothing in it.
    EXPECT_NE(h.text().find("Username: { }"), std::string::npos) << h.text();
}

// ---- Screens drawn with the renderer, and the frame routine

TEST_F(ScreensTest, ConnectingScreenCentresItsStatusOverTheWallpaper) {
    h.game.transitionToState(CONNECTING);
    h.game.setConnectionStatusMessage("Connecting to 127.0.0.1...");
    h.frame();
    // Read before the first referenceFrame call, which clears and redraws the same surface.
    const Pixels frame = h.readPixels();
    EXPECT_TRUE(frame == referenceFrame("Connecting to 127.0.0.1..."));
    // Shows that the text really contributes pixels; otherwise the match above could hold with no
    // status line drawn at all.
    EXPECT_FALSE(frame == referenceFrame(""));
}

TEST_F(ScreensTest, ConnectingScreenWithAnEmptyStatusShowsOnlyTheWallpaper) {
    h.game.transitionToState(CONNECTING);
    h.game.setConnectionStatusMessage("");
    h.frame();
    EXPECT_TRUE(h.readPixels() == referenceFrame(""));
}

TEST_F(ScreensTest, LoadingScreenAlwaysShowsThreeFullStops) {
    h.game.transitionToState(LOADING_MAP);
    // A status that differs from the expected dots, to show that this state ignores the message
    // the connecting screen would display.
    h.game.setConnectionStatusMessage("something else");
    h.frame();
    EXPECT_TRUE(h.readPixels() == referenceFrame("..."));
}

TEST_F(ScreensTest, InGameAndQuittingShowOnlyTheWallpaper) {
    for (ClientGameState state : {IN_GAME, QUITTING}) {
        h.game.transitionToState(state);
        h.frame();
        EXPECT_TRUE(h.readPixels() == referenceFrame("")) << state;
    }
}

TEST_F(ScreensTest, WallpaperIsStretchedOverTheWindowAfterAResize) {
    h.game.transitionToState(IN_GAME);
    resize(800, 600);
    const Pixels small = h.readPixels();
    ASSERT_EQ(small.w, 800);
    ASSERT_EQ(small.h, 600);
    EXPECT_TRUE(small == referenceFrame(""));

    resize(1600, 900);
    const Pixels large = h.readPixels();
    ASSERT_EQ(large.w, 1600);
    EXPECT_TRUE(large == referenceFrame(""));
    // The far corner is wallpaper, not the black clear colour.
    EXPECT_NE(large.at(1599, 899) & 0x00FFFFFFu, 0u);
}

TEST(FrameWithoutAssets, BackgroundIsBlackWithoutTheWallpaper) {
    const auto home = std::filesystem::current_path();
    // The process id keeps test processes that run at the same time out of each other's directory.
    const auto empty = std::filesystem::temp_directory_path() / ("orbitra-ui-noassets-" + std::to_string(getpid()));
    std::filesystem::create_directories(empty);
    // Must come before the harness starts: the assets are looked for from the working directory,
    // and an empty one leaves the wallpaper unfound.
    std::filesystem::current_path(empty);
    {
        // The inner block ends the harness, and the game with it, before the working directory is
        // restored and the temporary one is deleted.
        UiHarness h;
        ASSERT_TRUE(h.start());
        h.game.transitionToState(IN_GAME);
        h.frames(2);
        const Pixels frame = h.readPixels();
        ASSERT_EQ(frame.w, 1280);
        bool allBlack = true;
        for (uint32_t px : frame.rgba) allBlack = allBlack && (px & 0x00FFFFFFu) == 0;
        EXPECT_TRUE(allBlack);
    }
    std::filesystem::current_path(home);
    std::filesystem::remove_all(empty);
}

}  // namespace
