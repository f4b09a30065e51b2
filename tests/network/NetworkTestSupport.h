#pragma once

// Fixture of the network tests: captured output, a test PKI whose CA is the client's trust
// anchor (written to a per-test temporary folder), Games built without SDL, and helpers to drive
// and observe a connection.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "Core/Game.h"
#include "TestPki.h"
#include "TlsTestPeer.h"
#include "shared/NetworkMessageTypes.h"
#include "shared/NetworkMessages.h"
#include "shared/TextArchive.h"
#include "support/GameTestAccess.h"
#include "support/OutputCapture.h"

namespace orbitra_test {

using ROZUdeduz::Core::Game;
using ROZUdeduz::Core::GameTestAccess;
using ROZUdeduz::Net::AsioSession;

inline bool startsWith(const std::string& s, const std::string& prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

class NetworkTest : public ::testing::Test {
protected:
    void SetUp() override { caPath_ = dir_.write("server.crt", pki_.ca.certPem()); }

    void TearDown() override {
        if (HasFailure()) {
            std::fprintf(stderr, "---- captured output\n");
            for (const auto& line : capture_.lines()) std::fprintf(stderr, "%s\n", line.c_str());
        }
    }

    std::unique_ptr<Game> makeGame(const std::string& host, uint16_t port) {
        auto game = std::make_unique<Game>(false, host, port);
        GameTestAccess::trustAnchorsPath(*game) = caPath_;
        return game;
    }

    static TlsTestPeer::Options peerOptions(const Identity& id) {
        TlsTestPeer::Options options;
        options.certPem = id.certPem();
        options.keyPem = id.keyPem();
        return options;
    }

    static void login(Game& game) {
        char user[] = "pilot";
        char pass[] = "secret";
        game.clientInitiateConnection(user, pass);
    }

    // The payload of the login request that login() makes the client send.
    static std::string loginPayload() {
        ROZUdeduz::Network::ClientLoginRequestMsg request;
        request.username = "pilot";
        request.password = "secret";
        return ROZUdeduz::Network::encodePayload(ROZUdeduz::Network::NetworkMsgType::C2S_LOGIN_REQUEST, request);
    }

    // Logs in, waits for the peer's side of the handshake and takes the login request, which is
    // the first frame; null on failure.
    static std::shared_ptr<PeerConnection> connect(Game& game, TlsTestPeer& peer) {
        login(game);
        auto conn = peer.accept();
        if (!conn || !conn->waitHandshake()) return nullptr;
        const auto first = conn->readFrame();
        EXPECT_EQ(first, std::optional<std::string>(loginPayload()));
        if (first != loginPayload()) return nullptr;
        return conn;
    }

    // What the main thread would drain from the inbound queue.
    static std::vector<std::string> takeInbound(Game& game) { return GameTestAccess::takeInbound(game); }

    // Drains the inbound queue until `count` payloads have come, or the timeout.
    static std::vector<std::string> receive(Game& game, std::size_t count, std::chrono::milliseconds timeout = 20s) {
        std::vector<std::string> got;
        waitUntil(
            [&] {
                for (auto& p : takeInbound(game)) got.push_back(std::move(p));
                return got.size() >= count;
            },
            timeout);
        return got;
    }

    // Waits until the Game (taking what its connection saw, as each frame does) is disconnected with a reason.
    static bool waitDisconnected(Game& game) {
        return waitUntil([&] {
            GameTestAccess::poll(game);
            return game.getClientGameState() == ROZUdeduz::Core::DISCONNECTED && !game.getDisconnectMessage().empty();
        });
    }

    // Runs a marker through the network thread's queue: everything posted before has run.
    static bool drainNetworkQueue(Game& game) {
        auto ran = std::make_shared<std::promise<void>>();
        auto done = ran->get_future();
        boost::asio::post(GameTestAccess::io(game), [ran] { ran->set_value(); });
        return done.wait_for(10s) == std::future_status::ready;
    }

    // Lines (both streams) equal to `line`.
    std::size_t countLines(const std::string& line) const {
        std::size_t n = 0;
        for (const auto& l : capture_.lines()) n += l == line;
        return n;
    }

    // True when every entry is the prefix of a captured line, in this order.
    ::testing::AssertionResult linesInOrder(const std::vector<std::string>& prefixes, std::size_t from = 0) const {
        const auto lines = capture_.lines();
        std::size_t i = from;
        for (const auto& prefix : prefixes) {
            while (i < lines.size() && !startsWith(lines[i], prefix)) ++i;
            if (i == lines.size()) return ::testing::AssertionFailure() << "no line \"" << prefix << "\" in order";
            ++i;
        }
        return ::testing::AssertionSuccess();
    }

    // Captured first: it outlives every Game of a test, whose threads log until joined.
    OutputCapture capture_;
    TestPki pki_;
    TempDir dir_;
    std::string caPath_;
};

}  // namespace orbitra_test
