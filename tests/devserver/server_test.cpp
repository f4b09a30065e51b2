// The development server over real TLS connections: logins, answers, chat, kicks, and clients that
// send garbage, stall or never read, none of which may stop the others from playing.
#include <gtest/gtest.h>

#include "DevServerTestSupport.h"

namespace {

using namespace devserver_test;
using namespace ROZUdeduz::Network;
using ROZUdeduz::DevServer::ServerOptions;
using ROZUdeduz::DevServer::WorldSettings;

// The bystander is still answered.
void expectServed(TestClient& client) {
    // An ASSERT that fails in here leaves only this helper, so the calling test runs on with the
    // failure recorded. The name is compared as well, so a stray acknowledgement of another
    // command does not count as the answer.
    ASSERT_TRUE(client.command("look"));
    const auto ack = client.read<CommandAckMsg>(NetworkMsgType::S2C_COMMAND_ACK);
    ASSERT_TRUE(ack) << "the server stopped answering others";
    EXPECT_EQ(ack->original_command_name, "look");
    EXPECT_TRUE(ack->success);
}

TEST(Server, LoginOverTlsSendsTheWholeWorldInOrder) {
    RunningServer server;
    TestClient client(server.certificate());
    ASSERT_TRUE(client.connect(server.port()));
    ASSERT_TRUE(client.login("alice", "whatever"));
    // The order is part of what is tested: payload i must have type expected[i], and the decoding
    // further down picks payloads by the same index, 0 for the id, 1 for the welcome, 2 for the
    // map and 5 for the player.
    const std::vector<NetworkMsgType> expected = {NetworkMsgType::S2C_ASSIGN_PLAYER_ID, NetworkMsgType::S2C_LOBBY_WELCOME,
                                                  NetworkMsgType::S2C_MAP_DATA,         NetworkMsgType::S2C_SYSTEM_DATA,
                                                  NetworkMsgType::S2C_SITE_DATA,        NetworkMsgType::S2C_PLAYER_INFO};
    std::vector<std::string> payloads;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        auto payload = client.readPayload();
        // This has to be an ASSERT, because the optional is dereferenced on the next lines.
        ASSERT_TRUE(payload);
        EXPECT_EQ(typeOf(*payload), expected[i]) << i;
        payloads.push_back(*payload);
    }
    // The id from the first message ties the rest together: the welcome must repeat it, and the
    // log names the connection by it.
    const int32_t id = decode<AssignPlayerIdMsg>(payloads[0]).playerId;
    EXPECT_EQ(decode<LobbyWelcomeMsg>(payloads[1]).your_id, id);
    EXPECT_EQ(decode<MapDataPayload>(payloads[2]).systems.size(), 12u);
    const auto me = decode<PlayerNetInfo>(payloads[5]);
    EXPECT_TRUE(me.you);
    EXPECT_EQ(me.name, "alice");
    EXPECT_GE(me.site_entities.size(), 2u) << "ships at the starting gate";
    EXPECT_TRUE(server.waitForLog("Server: Connection #" + std::to_string(id) + " logged in as 'alice'."));
    // This search comes after the wait for the login line, so the log already covers the handling
    // of the password. Searched any earlier, it could pass simply because nothing had been written
    // yet.
    EXPECT_EQ(server.log().find("whatever"), std::string::npos) << "passwords are never logged";
}

TEST(Server, CommandsAreAnsweredInTheOrderSent) {
    RunningServer server;
    auto client = server.player("alice");
    ASSERT_TRUE(client);
    std::string batch;
    // All 31 frames go out in a single send, so the server has to cut them apart itself. Each
    // command carries its own index as the first coordinate, which makes a swapped or lost answer
    // visible: the eighth answer must begin with "Now at (7, 5)".
    for (int i = 0; i < 30; ++i) batch += frame(commandPayload("fly", {std::to_string(i), "5"}));
    // The last command is one that fails, to show that a refusal waits its turn behind the
    // successes before it.
    batch += frame(commandPayload("jump", {"Nowhere"}));
    ASSERT_TRUE(client->sendRaw(batch));
    for (int i = 0; i < 30; ++i) {
        const auto ack = client->read<CommandAckMsg>(NetworkMsgType::S2C_COMMAND_ACK);
        ASSERT_TRUE(ack);
        EXPECT_TRUE(ack->success);
        // rfind with position 0 can match only at the start, so this is a prefix test; whatever
        // follows the coordinates is left open.
        EXPECT_EQ(ack->status_message.rfind("Now at (" + std::to_string(i) + ", 5)", 0), 0u) << ack->status_message;
    }
    const auto refused = client->read<CommandAckMsg>(NetworkMsgType::S2C_COMMAND_ACK);
    ASSERT_TRUE(refused);
    EXPECT_FALSE(refused->success);
    EXPECT_NE(refused->status_message.find("There is no system called 'Nowhere'."), std::string::npos);
    EXPECT_TRUE(server.waitForLog("command 'jump Nowhere': refused - There is no system called 'Nowhere'."));
}

TEST(Server, ChatReachesEveryConnectedPlayer) {
    RunningServer server;
    auto alice = server.player("alice");
    auto bob = server.player("bob");
    // Both players must be logged in before the chat is sent, or bob could miss the broadcast and
    // the read below would fail.
    ASSERT_TRUE(alice && bob);
    ASSERT_TRUE(alice->command("chat_message", {"hello bob"}));
    // The sender is in the list too: alice gets her own line back from the server as a broadcast.
    for (TestClient* client : {alice.get(), bob.get()}) {
        const auto chat = client->read<ServerChatBroadcastMsg>(NetworkMsgType::S2C_CHAT_BROADCAST);
        ASSERT_TRUE(chat);
        EXPECT_EQ(chat->sender_name, "alice");
        EXPECT_EQ(chat->text, "hello bob");
    }
    EXPECT_TRUE(server.waitForLog("'alice' says: hello bob"));
}

TEST(Server, KickmeSendsTheKickThenClosesTheConnection) {
    RunningServer server;
    auto client = server.player("alice");
    ASSERT_TRUE(client);
    ASSERT_TRUE(client->command("kickme"));
    // The kick is read before the client closes its side, which proves that the message was
    // delivered and not lost with the connection.
    const auto kick = client->read<ClientKickedMsg>(NetworkMsgType::S2C_CLIENT_KICKED);
    ASSERT_TRUE(kick);
    EXPECT_EQ(kick->message, "Kicked at your own request.");
    client->closeTls();  // as the client does on a kick
    EXPECT_TRUE(server.waitForLog("closed: kicked (Kicked at your own request.)."));
}

TEST(Server, AnEmptyUserNameIsKickedWithTheReason) {
    RunningServer server;
    TestClient client(server.certificate());
    ASSERT_TRUE(client.connect(server.port()));
    // The login call has to succeed even for a name that the server turns down; the refusal
    // arrives afterwards as a kick message.
    ASSERT_TRUE(client.login(""));
    const auto kick = client.read<ClientKickedMsg>(NetworkMsgType::S2C_CLIENT_KICKED);
    ASSERT_TRUE(kick);
    EXPECT_EQ(kick->message, "A user name is required.");
    EXPECT_TRUE(client.waitClosed()) << "the server closes after the kick, even when the client does not";
    EXPECT_TRUE(server.waitForLog("login refused: A user name is required."));
    EXPECT_TRUE(server.waitForLog("closed: kicked (A user name is required.)."));
}

TEST(Server, APasswordCanBeRequiredAndIsNeverLogged) {
    WorldSettings settings;
    settings.password = "open-sesame";
    RunningServer server(RunningServer::testOptions(), settings);
    TestClient wrong(server.certificate());
    ASSERT_TRUE(wrong.connect(server.port()));
    // The wrong password is the right one plus one character, so a comparison that stopped at the
    // end of the expected password would let it through. Both contain "sesame", which lets one
    // search of the log at the end cover the refused and the accepted login.
    ASSERT_TRUE(wrong.login("mallory", "open-sesame!"));
    const auto kick = wrong.read<ClientKickedMsg>(NetworkMsgType::S2C_CLIENT_KICKED);
    ASSERT_TRUE(kick);
    EXPECT_EQ(kick->message, "Wrong password.");
    EXPECT_TRUE(wrong.waitClosed());

    // The returned client is a temporary and is gone at the end of this statement; the log line,
    // not the connection, is what the next step relies on.
    EXPECT_TRUE(server.player("alice", "open-sesame"));
    EXPECT_TRUE(server.waitForLog("logged in as 'alice'"));
    EXPECT_EQ(server.log().find("sesame"), std::string::npos);
}

TEST(Server, StoppingKicksThePlayersWithAReason) {
    RunningServer server;
    auto client = server.player("alice");
    ASSERT_TRUE(client);
    // The client has read nothing since its login when the server stops, so the kick must already
    // have been handed to the connection before it is closed. Only then can it still be read
    // afterwards.
    server.stop();
    const auto kick = client->read<ClientKickedMsg>(NetworkMsgType::S2C_CLIENT_KICKED);
    ASSERT_TRUE(kick);
    EXPECT_EQ(kick->message, "The server is shutting down.");
    EXPECT_TRUE(client->waitClosed());
}

TEST(Server, ConnectionsBeyondTheLimitAreRefused) {
    ServerOptions options = RunningServer::testOptions();
    // With a limit of one, alice alone fills the server and the next connection is already one too
    // many.
    options.maxConnections = 1;
    RunningServer server(options);
    auto alice = server.player("alice");
    ASSERT_TRUE(alice);
    TestClient extra(server.certificate());
    if (extra.connect(server.port())) {  // the handshake fails, or the connection ends right after it
        EXPECT_TRUE(extra.waitClosed());
    }
    EXPECT_TRUE(server.waitForLog("refused: too many connections."));
    expectServed(*alice);
}

// ---- Bad input: each case ends its own connection with a log line and nothing else.

struct BadInput {
    // Ends up as the last part of the gtest name, so it must be unique and made of letters, digits
    // or underscores.
    const char* name;
    bool loggedIn;       // send it after logging in
    std::string bytes;   // sent after the TLS handshake
    bool thenCloseTls;   // and then end the TLS session
    std::string reason;  // as logged: "closed: <reason>."
};

// Builds the four-byte length in front of a frame, highest byte first: 100 becomes 00 00 00 64 in
// hex, and 0x100000 becomes 00 10 00 00. The braces build the string from a list of characters, so
// prefix(0) is four zero bytes and not an empty string.
std::string prefix(uint32_t n) {
    return {static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8), static_cast<char>(n)};
}

class BadInputTest : public ::testing::TestWithParam<BadInput> {};

TEST_P(BadInputTest, DisconnectsThatClientOnlyWithALogLine) {
    ServerOptions options = RunningServer::testOptions();
    // The two limits are far apart so that the log shows which one fired. A player who stops in
    // the middle of a frame is dropped after 400 ms, while a client that does the same before
    // logging in is held to the 1500 ms login deadline.
    options.loginTimeout = 1500ms;
    options.frameTimeout = 400ms;
    RunningServer server(options);
    // The bystander joins before the offender, so its connection lives through the whole incident
    // and can be checked at the end.
    auto bystander = server.player("bystander");
    ASSERT_TRUE(bystander);

    const BadInput& c = GetParam();
    // A case for a logged-in player gets a ready client; otherwise the client is only constructed
    // here and connected below, without a login.
    auto client = c.loggedIn ? server.player("offender") : std::make_unique<TestClient>(server.certificate());
    ASSERT_TRUE(client);
    if (!c.loggedIn) {
        ASSERT_TRUE(client->connect(server.port()));
    }
    ASSERT_TRUE(client->sendRaw(c.bytes));
    if (c.thenCloseTls) client->closeTls();
    // The final full stop belongs to the match: without it, "invalid frame length 0" would also
    // accept a longer number that starts with 0.
    EXPECT_TRUE(server.waitForLog("closed: " + c.reason + ".")) << server.log();
    if (!c.thenCloseTls) {
        EXPECT_TRUE(client->waitClosed());
    }
    expectServed(*bystander);
    // Bad input has to end in the ordinary closing line; an error line of the server would mean
    // that it was treated as a failure of the server itself.
    EXPECT_EQ(server.log().find("Server Error"), std::string::npos);
}

// The first payload byte is the message type, \x64 being 100 and \x65 being 101. Those literals
// are split before "22" because a hex escape takes in every hex digit that follows; "garbage"
// needs no split, as g is not one. The two zero bytes are given with their length, or the string
// would be empty. The cut frames announce 100 bytes and send 10 or 5.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadInputTest,
    ::testing::Values(BadInput{"ZeroLength", false, prefix(0), false, "invalid frame length 0"},
                      BadInput{"ZeroLengthWhilePlaying", true, prefix(0), false, "invalid frame length 0"},
                      BadInput{"OneMebibyte", false, prefix(0x100000), false, "invalid frame length 1048576"},
                      BadInput{"Huge", true, prefix(0xFFFFFFFF) + "xyz", false, "invalid frame length 4294967295"},
                      BadInput{"BrokenLogin", false, frame("\x64garbage"), false, "broken login request (input stream error)"},
                      BadInput{"WrongSignature", false,
                               frame("\x64"
                                     "22 serialization::archivX 20 0 0 1 a 0 "),
                               false, "broken login request (invalid signature)"},
                      BadInput{"TypeByteOnly", false, frame("\x64"), false, "broken login request (input stream error)"},
                      BadInput{"TruncatedCommand", true,
                               frame("\x65"
                                     "22 serialization::archive 20 0 0 4 lo"),
                               false, "broken command (input stream error)"},
                      BadInput{"NewerArchive", true,
                               frame("\x65"
                                     "22 serialization::archive 21 0 0 4 look 0 0 0 0 0"),
                               false, "broken command (unsupported version)"},
                      BadInput{"CommandBeforeLogin", false, frame(commandPayload("look")), false, "message type 101 before logging in"},
                      BadInput{"ServerMessageType", true, frame(std::string("\x07") + "22 serialization::archive 20 0 0 -1 0 "), false,
                               "unexpected message type 7"},
                      BadInput{"CutThenClosed", true, prefix(100) + "0123456789", true, "closed by the client in the middle of a frame"},
                      BadInput{"CutInsideTheLengthThenClosed", false, std::string("\0\0", 2), true,
                               "closed by the client in the middle of a frame"},
                      BadInput{"CutThenSilent", true, prefix(100) + "0123456789", false, "frame not completed within 400 ms"},
                      BadInput{"CutBeforeLoginThenSilent", false, prefix(100) + "01234", false, "no login within 1500 ms"}),
    [](const ::testing::TestParamInfo<BadInput>& info) { return std::string(info.param.name); });

TEST(Server, SilentClientsAreDroppedAtTheLoginDeadline) {
    ServerOptions options = RunningServer::testOptions();
    // Short enough to keep the test quick, yet the bystander must log in within it too.
    options.loginTimeout = 300ms;
    RunningServer server(options);
    auto bystander = server.player("bystander");
    ASSERT_TRUE(bystander);
    TestClient tcpOnly(server.certificate());
    ASSERT_TRUE(tcpOnly.connect(server.port(), false));  // never starts TLS
    TestClient tlsOnly(server.certificate());
    ASSERT_TRUE(tlsOnly.connect(server.port()));  // never logs in
    EXPECT_TRUE(tcpOnly.waitClosed());
    EXPECT_TRUE(tlsOnly.waitClosed());
    // The line is expected twice, once for the client that never started TLS and once for the one
    // that stopped after the handshake: finishing the handshake does not lift the deadline.
    EXPECT_TRUE(server.waitForLog("closed: no login within 300 ms.", 10s, 2)) << server.log();
    // The bystander connected before both dropped clients and has outlasted the 300 ms, so this
    // also shows that the deadline ends with the login.
    expectServed(*bystander);
}

TEST(Server, AClientThatNeverReadsIsDroppedBeforeItsQueueGrowsWithoutBound) {
    ServerOptions options = RunningServer::testOptions();
    // 64 * 1024 is the 65536 that the closing line must quote.
    options.maxQueuedBytes = 64 * 1024;
    RunningServer server(options);
    auto bystander = server.player("bystander");
    ASSERT_TRUE(bystander);

    TestClient sink(server.certificate(), 4096);  // a small receive window, and it never reads
    ASSERT_TRUE(sink.connect(server.port()));
    ASSERT_TRUE(sink.login("sink"));
    std::string batch;
    // Each command asks for an answer that the client leaves unread, so the replies first fill the
    // socket buffers and then the server's own queue.
    for (int i = 0; i < 200; ++i) batch += frame(commandPayload("look"));
    bool dropped = false;
    for (int round = 0; round < 2000 && !dropped; ++round) {
        // Either sign ends the loop: a send that fails or stalls for 5 s, or the closing line in
        // the log, looked up without waiting. The rounds are capped at 2000, so a server that
        // never drops the client cannot hang the test. The log check after the loop decides the
        // result.
        dropped = !sink.sendRaw(batch, 5s) || server.waitForLog("closed: not reading", 0ms);
    }
    EXPECT_TRUE(server.waitForLog("closed: not reading: more than 65536 bytes waiting to be sent."));
    expectServed(*bystander);
}

}  // namespace
