// The voice through the real libspeechd, against a test server that speaks SSIP on a Unix socket.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Speech/SpeechOutput.h"
#include "speech/SsipTestServer.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

namespace {

using orbitra_test::ScopedEnv;
using orbitra_test::SsipTestServer;
using orbitra_test::TempDir;
using ROZUdeduz::Speech::SpeechOutput;

// Waits until the worker has done everything queued.
bool drained(const SpeechOutput& out) {
    // The deadline turns a worker that hangs into a failed test instead of an endless run.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // The text being handled still counts as pending, so zero means finished and not merely taken
    // from the queue.
    while (out.pending() > 0) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::yield();
    }
    return true;
}

TEST(SpeechOutput, SaysTextsInOrderWithTheChosenPriorities) {
    TempDir dir;
    SsipTestServer server(dir.path());
    ASSERT_TRUE(server.ok());
    // Has to be set before open(), since libspeechd finds its server through this variable. Being
    // declared before the output, it also outlives it.
    ScopedEnv address("SPEECHD_ADDRESS", server.address());
    SpeechOutput out;
    // The rate given here reaches the server ahead of any text, as the first expected event.
    out.open(30);
    out.say("first", false, false);
    out.say("second\nline", false, false);
    // SSIP ends a message with a line holding a single dot, so a leading dot needs escaping on the
    // way; the server must still receive the text unchanged.
    out.say(".dotted", false, false);
    // The second argument puts a cancel before the text. The third raises the priority from
    // message to important, as "kicked" shows.
    out.say("now", true, false);
    out.say("kicked", true, true);
    ASSERT_TRUE(server.waitForSpoken(5)) << server.events().size();
    ASSERT_TRUE(drained(out));
    EXPECT_TRUE(out.connected());
    const std::vector<std::string> expected{
        "rate 30", "say message: first",   "say message: second\nline", "say message: .dotted", "cancel", "say message: now",
        "cancel",  "say important: kicked"};
    EXPECT_EQ(server.events(), expected);
    EXPECT_TRUE(out.takeReports().empty());
    out.stop();
    // Waiting for this later event proves that the cancel from stop() has arrived too. With eight
    // events expected before, that cancel sits at index 8.
    out.setRate(-40);
    ASSERT_TRUE(server.waitFor([](const auto& e) { return e.back() == "rate -40"; }));
    EXPECT_EQ(server.events()[expected.size()], "cancel");
}

TEST(SpeechOutput, NoServerIsReportedOnceAndNothingElseHappens) {
    TempDir dir;
    // Nothing listens at this path, so connecting fails.
    ScopedEnv address("SPEECHD_ADDRESS", "unix_socket:" + (dir.path() / "none.sock").string());
    SpeechOutput out;
    out.open(0);
    out.say("lost", false, false);
    // A text that cannot be spoken still leaves the queue; otherwise this wait would time out.
    ASSERT_TRUE(drained(out));
    const std::vector<std::string> reports = out.takeReports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_TRUE(reports[0].starts_with("No speech server: ")) << reports[0];
    EXPECT_FALSE(out.connected());
}

TEST(SpeechOutput, AServerThatGoesAwayIsReported) {
    TempDir dir;
    auto server = std::make_unique<SsipTestServer>(dir.path());
    ScopedEnv address("SPEECHD_ADDRESS", server->address());
    SpeechOutput out;
    out.open(0);
    out.say("one", false, false);
    ASSERT_TRUE(server->waitForSpoken(1));
    // Makes sure "one" is completely done, so that the loss of the server can only affect the next
    // text.
    ASSERT_TRUE(drained(out));
    server.reset();
    // Sending again is what brings the worker up against the closed connection.
    out.say("two", false, false);
    ASSERT_TRUE(drained(out));
    const std::vector<std::string> reports = out.takeReports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("went away"), std::string::npos);
    EXPECT_FALSE(out.connected());
}

TEST(SpeechOutput, NothingIsSentWhileClosed) {
    TempDir dir;
    SsipTestServer server(dir.path());
    ScopedEnv address("SPEECHD_ADDRESS", server.address());
    SpeechOutput out;
    out.say("unheard", false, false);
    // Checked without waiting: a text given before open() is refused at once, not kept for later.
    EXPECT_EQ(out.pending(), 0u);
    out.open(0);
    out.say("heard", false, false);
    ASSERT_TRUE(server.waitForSpoken(1));
    ASSERT_TRUE(drained(out));
    out.close();
    out.say("unheard again", false, false);
    ASSERT_TRUE(drained(out));
    // The exact list shows that neither text said while closed got through, and that opening did
    // not bring the first one back.
    EXPECT_EQ(server.spoken(), std::vector<std::string>{"heard"});
}

}  // namespace

namespace {

// A server that stops answering mid-text (as a hung or SIGSTOPped speech-dispatcher): the worker
// waits in the library's read for a reply that never comes. The owner still goes at once, and the
// queue stays bounded meanwhile.
TEST(SpeechOutput, AServerThatStopsAnsweringNeverHoldsUpTheOwner) {
    TempDir dir;
    SsipTestServer server(dir.path());
    ASSERT_TRUE(server.ok());
    // Set before anything is said, so that the very first text is the one left without a reply.
    server.stallAfterSpoken(1);
    ScopedEnv address("SPEECHD_ADDRESS", server.address());
    auto out = std::make_unique<SpeechOutput>();
    out->open(0);
    out->say("one", false, false);
    ASSERT_TRUE(server.waitForSpoken(1));
    ASSERT_TRUE(server.stalled());
    out->say("two", false, false);
    EXPECT_GE(out->pending(), 1u);  // "one" still waits for its reply
    const auto before = std::chrono::steady_clock::now();
    // Runs the destructor while the worker is stuck in its read; only this is timed.
    out.reset();
    const auto took = std::chrono::steady_clock::now() - before;
    // The extra 500 ms allow for scheduling on a busy machine.
    EXPECT_LT(took, SpeechOutput::EXIT_GRACE + std::chrono::milliseconds(500));
    // "two" was still queued at destruction and is discarded, not sent.
    EXPECT_EQ(server.spoken(), std::vector<std::string>{"one"});
}

TEST(SpeechOutput, TheQueueIsBoundedWhileTheServerIsSilentAndTheNewestTextsAreSaid) {
    TempDir dir;
    SsipTestServer server(dir.path());
    server.stallAfterSpoken(1);
    ScopedEnv address("SPEECHD_ADDRESS", server.address());
    SpeechOutput out;
    out.open(0);
    out.say("first", false, false);
    // The worker must already be holding "first" before the flood starts; if it were still queued,
    // it would count against the limit and the numbers below would shift.
    ASSERT_TRUE(server.waitForSpoken(1));
    constexpr int TEXTS = 1000;
    for (int i = 0; i < TEXTS; ++i) out.say("text " + std::to_string(i), false, false);
    // The one extra is "first", which is out of the queue but still waiting for its reply.
    EXPECT_LE(out.pending(), SpeechOutput::MAX_QUEUED + 1);
    // Each text beyond the limit pushes out the oldest queued one. With room for 100, say, texts 0
    // to 899 would be dropped and "text 900" would follow "first".
    EXPECT_EQ(out.dropped(), TEXTS - SpeechOutput::MAX_QUEUED);
    std::vector<std::string> reports = out.takeReports();
    // All the drops together give one report, not one each.
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("not keeping up"), std::string::npos) << reports[0];

    server.resume();
    ASSERT_TRUE(drained(out));
    const std::vector<std::string> spoken = server.spoken();
    ASSERT_EQ(spoken.size(), SpeechOutput::MAX_QUEUED + 1);
    EXPECT_EQ(spoken.front(), "first");
    EXPECT_EQ(spoken[1], "text " + std::to_string(TEXTS - SpeechOutput::MAX_QUEUED));
    EXPECT_EQ(spoken.back(), "text " + std::to_string(TEXTS - 1));
    EXPECT_TRUE(out.takeReports().empty());
    // A silent server is not treated as a lost one: after resuming, the same output carries on
    // without a further report.
    EXPECT_TRUE(out.connected());
}

}  // namespace
