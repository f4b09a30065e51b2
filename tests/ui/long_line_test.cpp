// Long lines typed into "cmd.exe" reach the server whole: the headless client logged in to a TLS
// peer on loopback, the line typed as text events, the frame read on the peer's side.
#include <gtest/gtest.h>

#include <chrono>

#include "UiHarness.h"
#include "network/NetworkTestSupport.h"

namespace orbitra_test {
namespace {

namespace net = ROZUdeduz::Network;
using ROZUdeduz::Core::IN_LOBBY;

class LongLineTest : public NetworkTest {};

TEST_F(LongLineTest, ThousandByteLinesAreSentWhole) {
    TlsTestPeer peer(peerOptions(pki_.server));
    UiHarness h("127.0.0.1", peer.port());
    ASSERT_TRUE(h.start());
    GameTestAccess::trustAnchorsPath(h.game) = caPath_;
    auto conn = connect(h.game, peer);
    ASSERT_NE(conn, nullptr);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (h.game.getClientGameState() != IN_LOBBY && std::chrono::steady_clock::now() < deadline) h.frame();
    ASSERT_EQ(h.game.getClientGameState(), IN_LOBBY);
    h.frames(2);
    ImGuiWindow* cmd = UiHarness::findWindow("cmd.exe");
    ASSERT_TRUE(h.clickItem(cmd, UiHarness::idIn(cmd, "##Input")));

    const std::string euro = "\xE2\x82\xAC";
    const struct {
        std::string typed;
        std::string argument;  // what arrives as the command's one argument
    } cases[] = {
        // 5 + 992 + 3 = 1,000 bytes: the three-byte character ends exactly at the limit.
        {"echo " + std::string(992, 'a') + euro, std::string(992, 'a') + euro},
        // One byte short of room for it: the character is not taken, never half of it.
        {"echo " + std::string(993, 'b') + euro, std::string(993, 'b')},
    };
    for (const auto& c : cases) {
        h.typeText(c.typed);
        h.pressKey(SDLK_RETURN, SDL_SCANCODE_RETURN);
        net::ClientCommandMsg expected;
        expected.command_name = "echo";
        expected.args = {c.argument};
        EXPECT_EQ(conn->readFrame(), std::optional<std::string>(net::encodePayload(net::NetworkMsgType::C2S_CLIENT_COMMAND, expected)));
    }
}

}  // namespace
}  // namespace orbitra_test
