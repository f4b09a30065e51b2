// A recording replayed on the headless desktop and driven as a player drives it: the "replay.exe"
// bar clicked with injected mouse events (pause, play, a speed, "Next command", the seek slider),
// and automation turned on for the replay, whose sends are shown and never reach a socket.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "SampleSession.h"
#include "network/TestPki.h"
#include "network/TlsTestPeer.h"
#include "support/OutputCapture.h"
#include "support/TempDir.h"
#include "ui/UiHarness.h"

namespace {

using namespace orbitra_test;
using ROZUdeduz::Replay::ReplayController;

// The index of the first row containing `text`, or -1.
long rowIndex(Game& game, const std::string& text) {
    const auto all = logRows(game);
    const auto it = std::find_if(all.begin(), all.end(), [&](const std::string& row) { return row.find(text) != std::string::npos; });
    return it == all.end() ? -1 : static_cast<long>(it - all.begin());
}

class ReplayDesktop : public ::testing::Test {
protected:
    void start(const std::string& bytes = replay_test::sampleSessionBytes()) {
        ASSERT_TRUE(h.start());
        h.game.startReplay(dir.write("pilot.orbrec", bytes));
        h.frames(2);
        ASSERT_TRUE(UiHarness::isOpen("replay.exe"));
    }
    ReplayController& replay() { return *h.game.replay(); }
    bool shows(const std::string& text) const { return h.text().find(text) != std::string::npos; }
    // Frames until `done` holds (a replay playing on the wall clock), at most 20 s.
    bool framesUntil(const std::function<bool()>& done) {
        return waitUntil(
            [&] {
                h.frame();
                return done();
            },
            std::chrono::seconds(20));
    }
    // Clicks the seek slider at `fraction` of its width.
    void clickSlider(float fraction) {
        const auto r = h.itemRect("replay.exe", "##replay time");
        ASSERT_TRUE(r.has_value());
        h.click(ImVec2(r->Min.x + 1.0f + (r->GetWidth() - 2.0f) * fraction, r->GetCenter().y));
    }
    void type(const std::string& line) {
        ImGuiWindow* cmd = UiHarness::findWindow("cmd.exe");
        ASSERT_NE(cmd, nullptr);
        if (GImGui->ActiveId != UiHarness::idIn(cmd, "##Input")) {
            ASSERT_TRUE(h.clickItem(cmd, UiHarness::idIn(cmd, "##Input")));
        }
        h.typeText(line);
        h.pressKey(SDLK_RETURN, SDL_SCANCODE_RETURN);
    }

    OutputCapture output;
    TempDir dir;
    UiHarness h;
};

TEST_F(ReplayDesktop, TheBarPausesStepsChangesSpeedPlaysAndSeeks) {
    start();
    EXPECT_TRUE(replay().playing()) << "a replay plays from its start";
    EXPECT_EQ(h.game.myPlayer.system, "System-0");
    EXPECT_TRUE(shows("Welcome, pilot!"));

    ASSERT_TRUE(h.clickItem("replay.exe", "Pause"));
    EXPECT_FALSE(replay().playing());
    const uint64_t paused = replay().currentTimeMs();
    EXPECT_LT(paused, replay_test::SAMPLE_LOOK_MS);
    h.frames(3);
    EXPECT_EQ(replay().currentTimeMs(), paused) << "the session's clock stands still while paused";

    ASSERT_TRUE(h.clickItem("replay.exe", "Next command"));
    h.frame();
    EXPECT_EQ(replay().currentTimeMs(), replay_test::SAMPLE_LOOK_MS);
    EXPECT_FALSE(replay().playing());
    EXPECT_GE(rowIndex(h.game, ">look: Command sent."), 0);
    EXPECT_LT(rowIndex(h.game, "You see the Outpost."), 0) << "the answer comes after the command";
    EXPECT_TRUE(shows(">look: Command sent.")) << h.text();
    EXPECT_TRUE(shows("0:20 / 0:50")) << h.text();

    ASSERT_TRUE(h.clickItem("replay.exe", "Speed"));
    h.frame();
    ASSERT_TRUE(h.clickItem("##Combo_00", "16x"));
    h.frame();
    EXPECT_EQ(replay().speed(), 16.0);
    EXPECT_FALSE(replay().asFastAsPossible());

    ASSERT_TRUE(h.clickItem("replay.exe", "Play"));
    EXPECT_TRUE(replay().playing());
    ASSERT_TRUE(framesUntil([&] { return replay().atEnd(); })) << replay().currentTimeMs();
    h.frames(2);
    EXPECT_FALSE(replay().playing()) << "paused at the end";
    EXPECT_EQ(replay().currentTimeMs(), replay_test::SAMPLE_END_MS);
    EXPECT_EQ(h.game.myPlayer.system, "System-1");
    EXPECT_GE(rowIndex(h.game, "Jumped to System-1."), 0);
    EXPECT_TRUE(shows("Jumped to System-1."));
    EXPECT_TRUE(shows("[ Play ]"));

    // The slider's far left: the session's start again, rebuilt.
    clickSlider(0.0f);
    EXPECT_EQ(replay().currentTimeMs(), 0u);
    EXPECT_FALSE(replay().playing());
    EXPECT_EQ(h.game.myPlayer.system, "System-0");
    EXPECT_LT(rowIndex(h.game, "Jumped to System-1."), 0);
    EXPECT_LT(rowIndex(h.game, ">look: Command sent."), 0);

    // Nine tenths along: after the scan's answer, before the jump.
    clickSlider(0.9f);
    EXPECT_GT(replay().currentTimeMs(), replay_test::SAMPLE_SCAN_MS + 100);
    EXPECT_LT(replay().currentTimeMs(), replay_test::SAMPLE_JUMP_MS);
    EXPECT_EQ(h.game.myPlayer.system, "System-0");
    EXPECT_GE(rowIndex(h.game, "Scan found 2 objects."), 0);
    EXPECT_LT(rowIndex(h.game, "Jumped to System-1."), 0);
    ASSERT_EQ(h.game.chat().log().rows().size(), 1u);
    EXPECT_EQ(h.game.chat().log().rows().front().text, "Scan the belt, pilot.");
    // A replayed chat line naming the player is a mention, as it was live.
    EXPECT_TRUE(h.game.chat().log().rows().front().mention);
    const long chatRow = rowIndex(h.game, "Scan the belt, pilot.");
    ASSERT_GE(chatRow, 0);
    EXPECT_TRUE(GameTestAccess::commandLine(h.game).getCommandHistory()[static_cast<std::size_t>(chatRow)].mention);
    h.frame();
    EXPECT_TRUE(shows("Scan found 2 objects."));
}

TEST_F(ReplayDesktop, AutomationTurnedOnShowsItsSendsAndNothingReachesASocket) {
    // The recording names a server that is really listening: nothing of the replay may reach it.
    const TestPki pki;
    TlsTestPeer::Options options;
    options.certPem = pki.server.certPem();
    options.keyPem = pki.server.keyPem();
    TlsTestPeer peer(options);
    start(replay_test::sampleSessionBytes("127.0.0.1", peer.port()));
    ASSERT_TRUE(h.clickItem("replay.exe", "Pause"));
    type("#trigger {^Scan found} {scan deeper}");
    ASSERT_TRUE(h.game.automation().engine().paused()) << "automation is off in a replay until turned on";

    // Off: the trigger's row passes by without firing.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(h.clickItem("replay.exe", "Next command"));
    h.frames(2);
    ASSERT_GE(rowIndex(h.game, "Scan found 2 objects."), 0);
    EXPECT_LT(rowIndex(h.game, "Not sent: this is a replay."), 0);

    // On, from the start again.
    clickSlider(0.0f);
    ASSERT_TRUE(h.clickItem("replay.exe", "Automation"));
    EXPECT_FALSE(h.game.automation().engine().paused());
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(h.clickItem("replay.exe", "Next command"));
    h.frames(2);
    const long scanned = rowIndex(h.game, "Scan found 2 objects.");
    const long refused = rowIndex(h.game, ">scan deeper: Not sent: this is a replay.");
    ASSERT_GE(scanned, 0);
    ASSERT_GE(refused, 0) << ::testing::PrintToString(logRows(h.game));
    EXPECT_GT(refused, scanned) << "the trigger's send follows the row that fired it";
    const auto all = logRows(h.game);
    EXPECT_EQ(std::count_if(all.begin(), all.end(), [](const std::string& r) { return r.find("Not sent:") != std::string::npos; }), 1);
    EXPECT_TRUE(shows("Not sent: this is a replay."));

    EXPECT_EQ(GameTestAccess::currentSession(h.game), nullptr);
    EXPECT_FALSE(GameTestAccess::connection(h.game).isOpen());
    EXPECT_EQ(peer.acceptedCount(), 0u);
}

}  // namespace
