// The Login button with the real connection code behind it: the texts are handed over, the fields
// are cleared, and a failed connection comes back as the disconnected screen.
#include <gtest/gtest.h>

#include <chrono>

#include "UiHarness.h"

using namespace orbitra_test;
namespace ui = ROZUdeduz::UI;
using namespace ROZUdeduz::Core;

namespace {

// Nothing listens on port 1 of the loopback interface: every attempt is refused.
class LoginTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(h.start());
        h.frames(2);
    }

    // Frames until the state is reached, at most ten seconds.
    bool frameUntil(ClientGameState state) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (h.game.getClientGameState() != state && std::chrono::steady_clock::now() < deadline) h.frame();
        return h.game.getClientGameState() == state;
    }

    UiHarness h{"127.0.0.1", 1};
};

TEST_F(LoginTest, LoginHandsOverTheTextsAndClearsBothFields) {
    ASSERT_TRUE(h.clickItem("Login", "##Username"));
    h.typeText("pilot");
    ASSERT_TRUE(h.clickItem("Login", "##Password"));
    h.typeText("secret");
    ASSERT_TRUE(h.clickItem("Login", "Login"));

    EXPECT_EQ(h.game.username, "pilot");
    EXPECT_EQ(h.game.password, "secret");
    EXPECT_NE(h.game.getClientGameState(), MAIN_MENU);
    EXPECT_EQ(std::string(ui::userBuffer, sizeof(ui::userBuffer)), std::string(64, '\0'));
    EXPECT_EQ(std::string(ui::passwordBuffer, sizeof(ui::passwordBuffer)), std::string(64, '\0'));

    // The refused connection ends on the disconnected screen; "Ok" leads back to empty fields.
    ASSERT_TRUE(frameUntil(DISCONNECTED));
    h.frame();
    ASSERT_TRUE(UiHarness::isOpen("Disconnected"));
    EXPECT_NE(h.text().find(h.game.getDisconnectMessage()), std::string::npos) << h.text();
    ASSERT_TRUE(h.clickItem("Disconnected", "Ok"));
    h.frame();
    EXPECT_EQ(h.game.getClientGameState(), MAIN_MENU);
    EXPECT_NE(h.text().find("Username: { }"), std::string::npos) << h.text();
}

TEST_F(LoginTest, EmptyFieldsAreNotRefused) {
    ASSERT_TRUE(h.clickItem("Login", "Login"));
    EXPECT_EQ(h.game.username, "");
    EXPECT_EQ(h.game.password, "");
    EXPECT_NE(h.game.getClientGameState(), MAIN_MENU);
    EXPECT_TRUE(frameUntil(DISCONNECTED));
}

TEST_F(LoginTest, EnterInTheFieldsDoesNotLogIn) {
    ASSERT_TRUE(h.clickItem("Login", "##Username"));
    h.typeText("pilot");
    h.pressKey(SDLK_RETURN, SDL_SCANCODE_RETURN);
    h.frame();
    EXPECT_EQ(h.game.getClientGameState(), MAIN_MENU);
    EXPECT_STREQ(ui::userBuffer, "pilot");
}

}  // namespace
