// A test fixture for playing the headless client against the development server binary
// (ORBITRA_DEVSERVER_PATH, compiled into the test): the server runs as a child process on a free
// loopback port with this test's data folder, the client's XDG folders are a temporary directory,
// and the client is stepped as the master loop steps it until what the test waits for happens.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Core/Game.h"
#include "network/TlsTestPeer.h"
#include "support/ChildProcess.h"
#include "support/GameTestAccess.h"
#include "support/OutputCapture.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

namespace orbitra_test {

class DevServerGame : public ::testing::Test {
protected:
    // Starts the server on `port` (0: any free one) with a universe of `systems` systems made from
    // `seed`, and reads the port it listens on from its log. The data folder stays the test's, so
    // a restart keeps the server's certificate and its players.
    void startServer(uint16_t port, int systems, int seed) {
        server_ = std::make_unique<ChildProcess>(
            ORBITRA_DEVSERVER_PATH,
            std::vector<std::string>{"--port", std::to_string(port), "--data", (dir_.path() / "data").string(), "--cert-out", certPath_,
                                     "--systems", std::to_string(systems), "--seed", std::to_string(seed)});
        ASSERT_TRUE(server_->started());
        const std::string listening = "Server: Listening on 127.0.0.1:";
        ASSERT_TRUE(server_->waitForOutput(listening)) << server_->out() << server_->err();
        const std::string out = server_->out();
        const std::size_t at = out.find(listening) + listening.size();
        port_ = static_cast<uint16_t>(std::stoi(out.substr(at, out.find('\n', at) - at)));
    }

    void TearDown() override {
        if (HasFailure()) {
            for (const auto& line : capture_.lines()) std::fprintf(stderr, "%s\n", line.c_str());
            if (server_) std::fprintf(stderr, "---- server\n%s%s", server_->out().c_str(), server_->err().c_str());
        }
    }

    // Steps the client (one frame's update, reconnects included) until `done` or `timeout`
    // (default: the fixture's `wait_`).
    bool runUntil(ROZUdeduz::Core::Game& game, const std::function<bool()>& done, std::chrono::milliseconds timeout = {}) const {
        return waitUntil(
            [&] {
                ROZUdeduz::Core::GameTestAccess::mainStep(game);
                return done();
            },
            timeout.count() > 0 ? timeout : wait_);
    }

    // The line as typed on the command line and entered.
    static void type(ROZUdeduz::Core::Game& game, const std::string& line) {
        auto& commandLine = ROZUdeduz::Core::GameTestAccess::commandLine(game);
        std::string name;
        const auto args = commandLine.parseFullCommand(line, name);
        commandLine.interpretCommand(name, args, line, &game);
    }

    // The transcript's rows, oldest first.
    static std::vector<std::string> transcriptRows(ROZUdeduz::Core::Game& game) {
        std::vector<std::string> out;
        for (const auto& row : ROZUdeduz::Core::GameTestAccess::commandLine(game).transcript().rows()) out.push_back(row.text);
        return out;
    }
    static std::size_t rowsStartingWith(ROZUdeduz::Core::Game& game, const std::string& prefix) {
        const auto all = transcriptRows(game);
        return static_cast<std::size_t>(
            std::count_if(all.begin(), all.end(), [&](const std::string& t) { return t.rfind(prefix, 0) == 0; }));
    }

    // A client logged in as `name` (no password), trusting the server's certificate, once it has
    // its player and the objects of its site.
    std::unique_ptr<ROZUdeduz::Core::Game> login(const char* name) {
        auto game = std::make_unique<ROZUdeduz::Core::Game>(false, "127.0.0.1", port_);
        ROZUdeduz::Core::GameTestAccess::trustAnchorsPath(*game) = certPath_;
        std::string user = name;
        char pass[] = "";
        game->clientInitiateConnection(user.data(), pass);
        EXPECT_TRUE(runUntil(*game, [&] { return game->myPlayer.name == name && !game->current_site.objects.empty(); }));
        return game;
    }

    std::chrono::milliseconds wait_ = std::chrono::seconds(10);
    OutputCapture capture_;
    TempDir dir_;
    ScopedEnv config_{"XDG_CONFIG_HOME", (dir_.path() / "config").string()};
    ScopedEnv state_{"XDG_STATE_HOME", (dir_.path() / "state").string()};
    ScopedEnv data_{"XDG_DATA_HOME", (dir_.path() / "share").string()};
    std::string certPath_ = (dir_.path() / "server.crt").string();
    std::unique_ptr<ChildProcess> server_;
    uint16_t port_ = 0;
};

}  // namespace orbitra_test
