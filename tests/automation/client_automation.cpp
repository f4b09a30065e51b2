// Automation in the real client: the headless client (real SDL, real frames, keys and text typed
// into "cmd.exe") logged in to a TLS peer on loopback that plays the server, with the rules file
// and scripts in a temporary config folder. What the peer reads is what the client sent.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>

#include "Automation/Pattern.h"
#include "network/NetworkTestSupport.h"
#include "support/ScopedEnv.h"
#include "ui/UiHarness.h"

namespace orbitra_test {
namespace {

namespace net = ROZUdeduz::Network;
using ROZUdeduz::Core::IN_LOBBY;

std::string command(const std::string& name, std::vector<std::string> args = {}) {
    net::ClientCommandMsg msg;
    msg.command_name = name;
    msg.args = std::move(args);
    return net::encodePayload(net::NetworkMsgType::C2S_CLIENT_COMMAND, msg);
}

std::string ack(const std::string& name, const std::string& status) {
    return frame(net::encodePayload(net::NetworkMsgType::S2C_COMMAND_ACK, net::CommandAckMsg{name, true, status}));
}

std::string chat(const std::string& sender, const std::string& text) {
    return frame(net::encodePayload(net::NetworkMsgType::S2C_CHAT_BROADCAST, net::ServerChatBroadcastMsg{7, sender, text}));
}

class AutomationClientTest : public NetworkTest {
protected:
    void SetUp() override {
        NetworkTest::SetUp();
        config_ = std::make_unique<ScopedEnv>("XDG_CONFIG_HOME", (dir_.path() / "config").string());
        state_ = std::make_unique<ScopedEnv>("XDG_STATE_HOME", (dir_.path() / "state").string());
    }

    // A client on the desktop, logged in to `peer`, its command field focused.
    std::shared_ptr<PeerConnection> loginClient(UiHarness& h, TlsTestPeer& peer) {
        if (!h.start()) return nullptr;
        GameTestAccess::trustAnchorsPath(h.game) = caPath_;
        auto conn = connect(h.game, peer);
        if (!conn) return nullptr;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (h.game.getClientGameState() != IN_LOBBY && std::chrono::steady_clock::now() < deadline) h.frame();
        h.frames(2);
        ImGuiWindow* cmd = UiHarness::findWindow("cmd.exe");
        if (!cmd || !h.clickItem(cmd, UiHarness::idIn(cmd, "##Input"))) return nullptr;
        return conn;
    }
    static void submit(UiHarness& h, const std::string& line) {
        h.typeText(line);
        h.pressKey(SDLK_RETURN, SDL_SCANCODE_RETURN);
    }
    // Frames until the peer's payloads have been applied (and automation has answered them).
    static void receiveRows(UiHarness& h, PeerConnection& conn, const std::vector<std::string>& frames) {
        const uint64_t before = GameTestAccess::commandLine(h.game).transcript().addedCount();
        ASSERT_TRUE(conn.send(frames));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (GameTestAccess::commandLine(h.game).transcript().addedCount() < before + frames.size() &&
               std::chrono::steady_clock::now() < deadline)
            h.frame();
        h.frame();
    }

    std::unique_ptr<ScopedEnv> config_, state_;
};

TEST_F(AutomationClientTest, AliasesTriggersLuaAndTheirLimitsAsAPlayerUsesThem) {
    TlsTestPeer peer(peerOptions(pki_.server));
    UiHarness h("127.0.0.1", peer.port());
    auto conn = loginClient(h, peer);
    ASSERT_NE(conn, nullptr);

    // An alias sends both commands.
    submit(h, "#alias {lk} {look;scan}");
    submit(h, "lk");
    EXPECT_EQ(conn->readFrame(), command("look"));
    EXPECT_EQ(conn->readFrame(), command("scan"));

    // A trigger on the server's answer.
    submit(h, "#trigger {You are at [A-Za-z ]+ in ([A-Za-z]+)} {say here %1}");
    submit(h, "look");
    EXPECT_EQ(conn->readFrame(), command("look"));
    receiveRows(h, *conn, {ack("look", "You are at Nodeia Gate in Nodeia, at (0, 0). A gate.")});
    EXPECT_EQ(conn->readFrame(), command("chat_message", {"here Nodeia"}));

    // Lua sends; os and io do nothing but report.
    submit(h, "#lua orbitra.send('who')");
    EXPECT_EQ(conn->readFrame(), command("who"));
    submit(h, "#lua os.execute('touch /tmp/orbitra-automation-pwned')");
    submit(h, "#lua io.open('/etc/passwd')");
    EXPECT_NE(h.text().find("#lua failed"), std::string::npos) << h.text();

    // An alias that calls itself sends nothing; a script that never ends is stopped; the client
    // still sends what the player types.
    submit(h, "#alias {rec} {rec}");
    submit(h, "rec");
    submit(h, "#lua while true do end");
    submit(h, "scan");
    EXPECT_EQ(conn->readFrame(), command("scan"));
    EXPECT_NE(h.text().find("goes more than 10 aliases deep"), std::string::npos) << h.text();
    EXPECT_NE(h.text().find("ran longer than 100 ms"), std::string::npos) << h.text();

    // A gag hides a row from cmd.exe; the transcript keeps it, marked. (chat.log, which would show
    // the chat rows too, stays closed.)
    h.game.settings().chat_open_on_chat = false;
    h.game.applySettings();
    submit(h, "#gag {^Bob: psst}");
    receiveRows(h, *conn, {chat("Bob", "psst secret"), chat("Bob", "hello all")});
    EXPECT_EQ(h.text().find("psst secret"), std::string::npos) << h.text();
    EXPECT_NE(h.text().find("hello all"), std::string::npos) << h.text();
    const auto& rows = GameTestAccess::commandLine(h.game).transcript().rows();
    ASSERT_GE(rows.size(), 2u);
    EXPECT_EQ(rows[rows.size() - 2].text, "Bob: psst secret");
    EXPECT_TRUE(rows[rows.size() - 2].gagged);

    // Never on the player's own lines: a trigger on "dig" does not fire on the typed "dig".
    submit(h, "#trigger {dig} {say dug}");
    submit(h, "dig");
    EXPECT_EQ(conn->readFrame(), command("dig"));
    EXPECT_EQ(conn->readFrame(std::chrono::milliseconds(300)), std::nullopt);
}

// One-line scripts that once wedged or ended the client: each is stopped or refused, the window goes
// on drawing (the row that reports it appears in the pixels), and the next typed command is sent.
TEST_F(AutomationClientTest, HostileOneLinersLeaveTheClientDrawingAndSending) {
    TlsTestPeer peer(peerOptions(pki_.server));
    UiHarness h("127.0.0.1", peer.port());
    auto conn = loginClient(h, peer);
    ASSERT_NE(conn, nullptr);
    const struct {
        const char* line;
        const char* row;  // shown afterwards
    } cases[] = {
        {"#lua while true do load(function() while true do end end) end", "text only"},
        {"#lua table.move({},1,1e15,1)", "ran longer than 100 ms"},
        {"#lua orbitra.send('#reload') orbitra.echo('reload asked')", "reload asked"},
        {"#lua table.insert(setmetatable({}, {__len = function() return 1e15 end}), 1, 'x')", "ran longer than 100 ms"},
        {"#lua local s = string.rep('a', 1000) while true do s:find('a*b') end", "ran longer than 100 ms"},
        {"#lua string.find = nil", "cannot be changed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        h.frames(2);
        const Pixels before = h.readPixels();
        submit(h, c.line);
        submit(h, "scan");
        EXPECT_EQ(conn->readFrame(), command("scan"));
        h.frames(2);
        EXPECT_NE(h.text().find(c.row), std::string::npos) << h.text();
        EXPECT_FALSE(h.readPixels() == before);
    }
    // The scripts were loaded again once the asking call had ended; Lua still runs.
    submit(h, "#lua orbitra.send('who')");
    EXPECT_EQ(conn->readFrame(), command("who"));
}

TEST_F(AutomationClientTest, ATriggerFeedingItselfThroughTheChatIsStopped) {
    TlsTestPeer peer(peerOptions(pki_.server));
    UiHarness h("127.0.0.1", peer.port());
    auto conn = loginClient(h, peer);
    ASSERT_NE(conn, nullptr);
    submit(h, "#trigger {loop-(\\d+)} {say loop-%1}");
    submit(h, "say loop-1");
    // The peer broadcasts every chat line back, as the server does.
    int sends = 0;
    while (auto payload = conn->readFrame(std::chrono::seconds(2))) {
        if (*payload != command("chat_message", {"loop-1"})) continue;
        ++sends;
        receiveRows(h, *conn, {chat("pilot", "loop-1")});
        ASSERT_LT(sends, 100);
    }
    EXPECT_GE(sends, 2);
    EXPECT_LE(sends, 25);
    EXPECT_NE(h.text().find("stopped: it fired"), std::string::npos) << h.text();
}

TEST_F(AutomationClientTest, RulesAndScriptsComeBackAfterARestart) {
    {
        TlsTestPeer peer(peerOptions(pki_.server));
        UiHarness h("127.0.0.1", peer.port());
        auto conn = loginClient(h, peer);
        ASSERT_NE(conn, nullptr);
        submit(h, "#alias {lk} {look;scan}");
    }
    std::filesystem::create_directories(dir_.path() / "config" / "orbitra" / "scripts");
    dir_.write("config/orbitra/scripts/trip.lua", "orbitra.alias('trip', function(args) orbitra.send('warp ' .. args) end)\n");
    TlsTestPeer peer(peerOptions(pki_.server));
    UiHarness h("127.0.0.1", peer.port());
    auto conn = loginClient(h, peer);
    ASSERT_NE(conn, nullptr);
    submit(h, "lk");
    EXPECT_EQ(conn->readFrame(), command("look"));
    EXPECT_EQ(conn->readFrame(), command("scan"));
    submit(h, "trip Nodeia Belt");
    EXPECT_EQ(conn->readFrame(), command("warp", {"Nodeia", "Belt"}));
}

// One ordered stream of rows: what a trigger shows (a #trigger's #echo, a Lua trigger's echo, a
// trigger on a chat line) comes right after the row that fired it; a gag and a highlight reach the
// client's own rows (its "Command sent." echoes) exactly as automation.db's tester says they match.
TEST_F(AutomationClientTest, ATriggersOutputFollowsItsRowAndGagsReachTheClientsOwnRows) {
    TlsTestPeer peer(peerOptions(pki_.server));
    UiHarness h("127.0.0.1", peer.port());
    auto conn = loginClient(h, peer);
    ASSERT_NE(conn, nullptr);
    h.game.settings().chat_open_on_chat = false;
    h.game.applySettings();
    submit(h, "#trigger {^Jumped to} {#echo arrived}");
    submit(h, "#lua orbitra.trigger('Scan of', function() orbitra.echo('scanned') end)");
    submit(h, "#trigger {^Bob: hi} {#echo greeted}");
    receiveRows(h, *conn, {ack("jump", "Jumped to Sol. You are at Gate."), ack("scan", "Scan of Sol: nothing."), chat("Bob", "hi all")});
    std::vector<std::string> texts;
    for (const auto& row : GameTestAccess::commandLine(h.game).transcript().rows()) texts.push_back(row.text);
    const auto after = [&texts](const std::string& row) -> std::string {
        const auto it = std::find(texts.begin(), texts.end(), row);
        if (it == texts.end() || it + 1 == texts.end()) return "(no row after " + row + ")";
        return *(it + 1);
    };
    EXPECT_EQ(after("[*]: [jump]: Jumped to Sol. You are at Gate."), "Echo: arrived");
    EXPECT_EQ(after("[*]: [scan]: Scan of Sol: nothing."), "Echo: scanned");
    EXPECT_EQ(after("Bob: hi all"), "Echo: greeted");

    // The gag on the client's echo rows, and a highlight on its own "Command sent." rows.
    submit(h, "#gag {: Command sent\\.$}");
    submit(h, "#highlight {^Client:} {red}");
    const std::string echoRow = ">look: Command sent.";
    // What the tester shows for that row: the gag matches it.
    bool testerMatches = false;
    for (const auto& rule : h.game.automation().engine().rules())
        if (rule->kind == ROZUdeduz::Automation::RuleKind::Gag && rule->pattern)
            testerMatches = rule->pattern->matchRow(echoRow) == ROZUdeduz::Automation::Pattern::Result::Match;
    ASSERT_TRUE(testerMatches);
    submit(h, "look");
    EXPECT_EQ(conn->readFrame(), command("look"));
    h.frames(2);
    const auto& rows = GameTestAccess::commandLine(h.game).transcript().rows();
    const auto echo = std::find_if(rows.rbegin(), rows.rend(), [&](const auto& row) { return row.text == echoRow; });
    ASSERT_NE(echo, rows.rend());
    EXPECT_TRUE(echo->gagged);
    for (const auto& entry : GameTestAccess::commandLine(h.game).getCommandHistory()) EXPECT_NE(entry.output, echoRow);
    GameTestAccess::commandLine(h.game).addLogEntry("Client", "No units selected for command: move");
    ASSERT_FALSE(GameTestAccess::commandLine(h.game).getCommandHistory().empty());
    EXPECT_EQ(GameTestAccess::commandLine(h.game).getCommandHistory().back().colour, std::optional<uint32_t>(0xff5050));
}

TEST_F(AutomationClientTest, AutomationDbShowsWhyATriggerDoesNotFire) {
    TlsTestPeer peer(peerOptions(pki_.server));
    UiHarness h("127.0.0.1", peer.port());
    auto conn = loginClient(h, peer);
    ASSERT_NE(conn, nullptr);
    submit(h, "#trigger {^\\[\\*\\]: \\[mine\\]: You mined (\\d+)} {say got %1}");
    submit(h, "#trigger {You mined} {#echo mined}");
    receiveRows(h, *conn, {ack("mine", "Mined 5 ore. Mining experience: 3.")});
    ASSERT_TRUE(h.chooseMenuItem("Applications", "automation.db"));
    h.frames(2);
    ASSERT_TRUE(UiHarness::isOpen("automation.db"));
    const std::string& shown = h.text();
    EXPECT_NE(shown.find("Triggers (2)"), std::string::npos) << shown;
    EXPECT_NE(shown.find("never"), std::string::npos) << shown;
    // The last server row tried against the patterns: neither matches it (the server says "Mined").
    ImGuiWindow* window = UiHarness::findWindow("automation.db");
    ASSERT_TRUE(h.clickItem(window, UiHarness::idIn(window, "##TryRow")));
    h.typeText("[*]: [mine]: Mined 5 ore. Mining experience: 3.");
    h.frames(2);
    EXPECT_NE(h.text().find("no match"), std::string::npos) << h.text();
    EXPECT_EQ(h.text().find("matches"), std::string::npos) << h.text();
}

}  // namespace
}  // namespace orbitra_test
