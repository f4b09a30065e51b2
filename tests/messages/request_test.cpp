// The login request and client commands, observed as frames on a real TLS peer over loopback.
#include <string>
#include <vector>

#include "network/NetworkTestSupport.h"

namespace orbitra_test {
namespace {

const std::string HEADER = "22 serialization::archive 20";
// The byte \x64 is type id 100 and \x65 below is 101. A frame read by the peer starts with this
// byte, directly followed by the archive. HEADER has to be defined above both, as globals in one
// source file are initialised in order.
const std::string LOGIN = std::string(1, '\x64') + HEADER;
const std::string COMMAND = std::string(1, '\x65') + HEADER;

std::vector<std::string> rows(Game& game) {
    std::vector<std::string> out;
    for (const auto& entry : GameTestAccess::commandLine(game).getCommandHistory()) out.push_back(entry.output);
    return out;
}

class RequestTest : public NetworkTest {
protected:
    // Logs in with the given credentials and returns the peer's end once the handshake is done.
    std::shared_ptr<PeerConnection> loginAs(Game& game, TlsTestPeer& peer, std::string user, std::string pass) {
        // The parameters are copies, so data() gives writable buffers that stay valid until this
        // function returns. The attempt has to start before accept, which waits for it; a failed
        // accept or handshake gives nullptr, which callers must check.
        game.clientInitiateConnection(user.data(), pass.data());
        auto conn = peer.accept();
        if (!conn || !conn->waitHandshake()) return nullptr;
        return conn;
    }
};

struct LoginCase {
    std::string user;
    std::string pass;
    std::string expected;
    // Prints the password's length instead of its text, so a password with a newline does not
    // break up the test report.
    friend void PrintTo(const LoginCase& c, std::ostream* os) { *os << c.user << "/" << c.pass.size() << " bytes"; }
};

class LoginRequest : public RequestTest, public ::testing::WithParamInterface<LoginCase> {};

TEST_P(LoginRequest, IsTheFirstFrameAndCarriesTheCredentialsUnchanged) {
    const LoginCase& c = GetParam();
    TlsTestPeer peer(peerOptions(pki_.server));
    auto game = makeGame("127.0.0.1", peer.port());
    auto conn = loginAs(*game, peer, c.user, c.pass);
    ASSERT_NE(conn, nullptr);
    // Comparing optionals lets a missing frame fail as an ordinary mismatch, with no dereference
    // of an empty value.
    EXPECT_EQ(conn->readFrame(), std::optional<std::string>(c.expected));
    game->client_process_incoming_messages();
    EXPECT_TRUE(rows(*game).empty());
    EXPECT_EQ(capture_.err(), "");
}

// Lengths count raw bytes: "pa ss\nword" is 10 with its space and newline, and " pilot " is 7, so
// its leading space follows the separator and shows as two. Any trimming would change these
// numbers.
INSTANTIATE_TEST_SUITE_P(Credentials, LoginRequest,
                         ::testing::Values(LoginCase{"abc", "", LOGIN + " 0 0 3 abc 0 \n"},
                                           LoginCase{"abc", "pa ss\nword", LOGIN + " 0 0 3 abc 10 pa ss\nword\n"},
                                           LoginCase{" pilot ", "12", LOGIN + " 0 0 7  pilot  2 12\n"}));

// The request is built when the attempt starts (the session sends its own copy); building it alone
// sends and logs nothing.
TEST_F(RequestTest, LoginRequestIsBuiltWithoutSendingOrLogging) {
    auto game = makeGame("127.0.0.1", 1);
    EXPECT_EQ(game->buildLoginRequest("abc", ""), std::optional<std::string>(LOGIN + " 0 0 3 abc 0 \n"));
    game->client_process_incoming_messages();
    EXPECT_TRUE(rows(*game).empty());
    EXPECT_TRUE(capture_.lines().empty());
}

// Commands while there is no session: whatever the name, the not-connected row comes first.
TEST_F(RequestTest, WithoutASessionEveryCommandGetsTheNotConnectedRow) {
    auto game = makeGame("127.0.0.1", 1);
    // With an open session, the empty name and the unit commands move and hlt are refused with
    // rows of their own. Here they must all give the same row, so the session check has to come
    // first.
    const std::vector<std::pair<std::string, std::vector<std::string>>> commands = {
        {"scan", {}}, {"", {}}, {"move", {"North"}}, {"hlt", {}}, {"chat_message", {"hi"}}};
    for (const auto& [name, args] : commands) game->client_package_and_send_command(name, args);
    EXPECT_EQ(rows(*game), std::vector<std::string>(commands.size(), "Error: Not connected to server. Cannot send command."));
    EXPECT_EQ(capture_.err(), "");
}

TEST_F(RequestTest, AfterTheServerClosedCommandsAreNotSent) {
    TlsTestPeer peer(peerOptions(pki_.server));
    auto game = makeGame("127.0.0.1", peer.port());
    auto conn = loginAs(*game, peer, "abc", "x");
    ASSERT_NE(conn, nullptr);
    // Reading the login first makes sure that the session was really in use before it is cut.
    ASSERT_TRUE(conn->readFrame());  // the login request
    conn->abort();
    // The client notices the closed connection asynchronously; sending before that could still
    // find the session open.
    ASSERT_TRUE(waitDisconnected(*game));
    game->client_package_and_send_command("scan", {});
    EXPECT_EQ(rows(*game), std::vector<std::string>{"Error: Not connected to server. Cannot send command."});
}

// With an open session: what each typed line puts on the wire and in the command log.
struct LineCase {
    const char* line;
    std::string row;
    std::string sent;  // empty: nothing may be sent
    friend void PrintTo(const LineCase& c, std::ostream* os) { *os << '"' << c.line << '"'; }
};

class TypedLine : public RequestTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(TypedLine, IsSentOrRefusedWithItsRow) {
    const LineCase& c = GetParam();
    TlsTestPeer peer(peerOptions(pki_.server));
    auto game = makeGame("127.0.0.1", peer.port());
    auto conn = loginAs(*game, peer, "abc", "x");
    ASSERT_NE(conn, nullptr);
    ASSERT_TRUE(conn->readFrame());  // the login request
    // The peer finishing its handshake does not mean that the client has its session open yet.
    // Without this wait, the line could get the not-connected row. The pointer may still be null,
    // so it is tested before is_open.
    ASSERT_TRUE(waitUntil([&] {
        auto session = GameTestAccess::currentSession(*game);
        return session && session->is_open();
    }));

    auto& commandLine = GameTestAccess::commandLine(*game);
    std::string name;
    const std::string line = c.line;
    // Fills name through its reference parameter and returns the arguments. interpretCommand also
    // takes the whole line, because a chat row shows the text as it was typed.
    const auto args = commandLine.parseFullCommand(line, name);
    commandLine.interpretCommand(name, args, line, game.get());
    // Checked before the marker goes out, as sending the marker adds a row too.
    EXPECT_EQ(rows(*game), std::vector<std::string>{c.row});

    // A marker sent afterwards shows whether anything went out before it.
    game->client_package_and_send_command("marker", {});
    const std::string marker = COMMAND + " 0 0 6 marker 0 0 0 0 0 0\n";
    // Frames arrive in the order sent. For a refused line the very next frame must be the marker;
    // otherwise the expected frame comes first and the marker directly after it, which rules out a
    // duplicate.
    if (!c.sent.empty()) {
        EXPECT_EQ(conn->readFrame(), std::optional<std::string>(c.sent));
    }
    EXPECT_EQ(conn->readFrame(), std::optional<std::string>(marker));
    EXPECT_EQ(capture_.err(), "");
}

// Names are lowercased while arguments keep their case, and runs of spaces separate like one. Unit
// commands match on the whole name, so "mover" and "halting" are sent. "say" and "s" both become
// chat_message with the words joined into one argument: "S   Hello     World  " sends "Hello
// World", 11 characters, while its row keeps the inner spacing and loses only the trailing spaces.
INSTANTIATE_TEST_SUITE_P(
    Lines, TypedLine,
    ::testing::Values(LineCase{"", "Error: Cannot send empty command.", ""}, LineCase{"   ", "Error: Cannot send empty command.", ""},
                      LineCase{"move", "Client: No units selected for command: move", ""},
                      LineCase{"Move North", "Client: No units selected for command: move", ""},
                      LineCase{"MOV 1 2", "Client: No units selected for command: mov", ""},
                      LineCase{"build", "Client: No units selected for command: build", ""},
                      LineCase{"bld x", "Client: No units selected for command: bld", ""},
                      LineCase{"attack", "Client: No units selected for command: attack", ""},
                      LineCase{"atk", "Client: No units selected for command: atk", ""},
                      LineCase{"halt", "Client: No units selected for command: halt", ""},
                      LineCase{"hlt", "Client: No units selected for command: hlt", ""},
                      LineCase{"mover", ">mover: Command sent.", COMMAND + " 0 0 5 mover 0 0 0 0 0 0\n"},
                      LineCase{"Halting now", ">halting now: Command sent.", COMMAND + " 0 0 7 halting 0 0 1 0 3 now 0 0\n"},
                      LineCase{"Scan  Sector   7G", ">scan Sector 7G: Command sent.", COMMAND + " 0 0 4 scan 0 0 2 0 6 Sector 2 7G 0 0\n"},
                      LineCase{"say hello there", ">say hello there: Command sent.",
                               COMMAND + " 0 0 12 chat_message 0 0 1 0 11 hello there 0 0\n"},
                      LineCase{"S   Hello     World  ", ">S   Hello     World: Command sent.",
                               COMMAND + " 0 0 12 chat_message 0 0 1 0 11 Hello World 0 0\n"}));

// Arguments that are empty words still count: the row drops only the final separator.
TEST_F(RequestTest, RowOfArgumentsThatAreEmptyWords) {
    TlsTestPeer peer(peerOptions(pki_.server));
    auto game = makeGame("127.0.0.1", peer.port());
    auto conn = loginAs(*game, peer, "abc", "x");
    ASSERT_NE(conn, nullptr);
    ASSERT_TRUE(conn->readFrame());
    ASSERT_TRUE(waitUntil([&] {
        auto session = GameTestAccess::currentSession(*game);
        return session && session->is_open();
    }));
    // Calls the sender directly, since typed lines collapse runs of spaces and yield no empty
    // words. The name and each argument are followed by a space and the last space is dropped:
    // "tag", "", "b", "" gives "tag  b " with two spaces before b and one after.
    game->client_package_and_send_command("tag", {"", "b", ""});
    EXPECT_EQ(rows(*game), std::vector<std::string>{">tag  b : Command sent."});
    // All three arguments are counted and sent, the empty ones as length 0 with no bytes.
    EXPECT_EQ(conn->readFrame(), std::optional<std::string>(COMMAND + " 0 0 3 tag 0 0 3 0 0  1 b 0  0 0\n"));
}

}  // namespace
}  // namespace orbitra_test
