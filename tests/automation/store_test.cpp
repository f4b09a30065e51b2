// automation.toml: the round trip, one warning per bad rule with the good ones kept, a file that
// does not parse kept aside, and the file with bad rules copied aside before it is replaced.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "Automation/AutomationStore.h"
#include "AutomationTestSupport.h"
#include "support/OutputCapture.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;
using namespace ROZUdeduz::Automation;
using orbitra_test::EngineRig;

namespace {

TEST(AutomationStore, LivesInTheConfigFolder) {
    orbitra_test::TempDir dir;
    orbitra_test::ScopedEnv config("XDG_CONFIG_HOME", dir.path().string());
    EXPECT_EQ(AutomationStore::defaultFile(), dir.path() / "orbitra" / "automation.toml");
}

TEST(AutomationStore, RulesSurviveARestart) {
    orbitra_test::TempDir dir;
    const fs::path file = dir.path() / "orbitra" / "automation.toml";
    {
        EngineRig rig;
        AutomationStore store(file);
        rig.type("#alias {lk} {look;scan}");
        rig.type("#trigger {You are at [A-Za-z ]+ in ([A-Za-z]+)} {say here %1}");
        rig.type("#highlight {ore} {#ff8000}");
        rig.type("#gag {^spam \"quoted\" \\\\}");
        rig.type("#timer {m} {2.5} {mine}");
        std::string reason;
        ASSERT_TRUE(store.save(rig.engine.exportRules(), reason)) << reason;
    }
    EngineRig rig;
    AutomationStore store(file);
    orbitra_test::OutputCapture capture;
    store.loadInto(rig.engine);
    EXPECT_TRUE(warnings(capture).empty());
    ASSERT_EQ(rig.engine.exportRules().size(), 5u);
    rig.type("lk");
    EXPECT_EQ(rig.sent, (std::vector<std::string>{"look", "scan"}));
    EXPECT_TRUE(rig.engine.serverRow("spam \"quoted\" \\").gagged);
    EXPECT_EQ(rig.engine.serverRow("ore").colour, 0xff8000u);
    for (const auto& rule : rig.engine.rules()) {
        if (rule->kind == RuleKind::Timer) {
            EXPECT_DOUBLE_EQ(rule->seconds, 2.5);
        }
    }
    EXPECT_TRUE(rig.rows.empty());  // loading says nothing in the log
}

TEST(AutomationStore, BadRulesGiveOneWarningEachAndTheGoodOnesStay) {
    orbitra_test::TempDir dir;
    const std::string path = dir.write("automation.toml",
                                       "[[alias]]\nname = \"lk\"\ncommands = \"look\"\n"
                                       "[[alias]]\nname = 5\ncommands = \"x\"\n"
                                       "[[trigger]]\npattern = \"(\"\ncommands = \"x\"\n"
                                       "[[highlight]]\npattern = \"ore\"\ncolour = \"rainbow\"\n"
                                       "[[timer]]\nname = \"t\"\nseconds = 0.1\ncommands = \"mine\"\n"
                                       "[[gag]]\npattern = \"spam\"\nenabled = \"yes\"\n"
                                       "[[wizard]]\nname = \"x\"\n");
    EngineRig rig;
    AutomationStore store(path);
    orbitra_test::OutputCapture capture;
    store.loadInto(rig.engine);
    const auto found = warnings(capture);
    EXPECT_EQ(found.size(), 6u);
    for (const auto& w : found) EXPECT_NE(w.find("automation.toml:"), std::string::npos) << w;
    ASSERT_EQ(rig.engine.exportRules().size(), 1u);
    EXPECT_EQ(rig.engine.exportRules()[0].name, "lk");
    // The first save keeps the old file aside.
    std::string reason;
    ASSERT_TRUE(store.save(rig.engine.exportRules(), reason));
    EXPECT_TRUE(fs::exists(path + ".bad"));
}

TEST(AutomationStore, AFileThatDoesNotParseIsKeptAside) {
    orbitra_test::TempDir dir;
    const std::string path = dir.write("automation.toml", "[[alias]\nname = \n");
    EngineRig rig;
    AutomationStore store(path);
    orbitra_test::OutputCapture capture;
    store.loadInto(rig.engine);
    const auto found = warnings(capture);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_NE(found[0].find("automation.toml:1:"), std::string::npos) << found[0];
    EXPECT_TRUE(fs::exists(path + ".bad"));
    EXPECT_FALSE(fs::exists(path));
    EXPECT_TRUE(rig.engine.rules().empty());
}

// One size limit: rules that would make the file larger than the reader takes are not written
// (the file keeps the rules it had, and the next start loads them); the player is told once, and
// saving resumes once rules are removed.
TEST(AutomationStore, RulesOverTheSizeLimitAreNeverWritten) {
    orbitra_test::TempDir dir;
    const fs::path file = dir.path() / "orbitra" / "automation.toml";
    AutomationStore store(file);
    std::vector<std::string> reasons;
    // The rig's save callback counts; this one saves as the client does.
    ROZUdeduz::Automation::Engine engine(
        ROZUdeduz::Automation::Engine::Host{[](const std::string&) {},
                                            [&](const std::string& who, const std::string& text) { reasons.push_back(who + ": " + text); },
                                            [&] {
                                                std::string reason;
                                                if (!store.save(engine.exportRules(), reason)) reasons.push_back("not saved: " + reason);
                                            },
                                            {},
                                            {}},
        [] { return 0.0; });
    const std::string body(20000, 'x');
    int made = 0;
    for (; made < 200; ++made) {
        std::string typed = "#alias {a" + std::to_string(made) + "} {" + body + "}";
        engine.typed(typed);
        if (!reasons.empty() && reasons.back().find("over its limit") != std::string::npos) break;
    }
    ASSERT_LT(made, 200);
    EXPECT_GT(made, 40);
    std::error_code ec;
    EXPECT_LE(fs::file_size(file, ec), AutomationStore::FILE_MAX_BYTES);
    // One more rule: no second row about it, the file unchanged.
    const auto sizeBefore = fs::file_size(file, ec);
    const auto overRows = [&] {
        return std::count_if(reasons.begin(), reasons.end(),
                             [](const std::string& r) { return r.find("over its limit") != std::string::npos; });
    };
    EXPECT_EQ(overRows(), 1);
    std::string another = "#alias {another} {" + body + "}";
    engine.typed(another);
    EXPECT_EQ(overRows(), 1);
    EXPECT_EQ(fs::file_size(file, ec), sizeBefore);
    // The store refuses on its own too.
    std::string reason;
    EXPECT_FALSE(store.save(engine.exportRules(), reason));
    EXPECT_NE(reason.find("bytes"), std::string::npos) << reason;
    EXPECT_EQ(fs::file_size(file, ec), sizeBefore);
    // The next start loads the file with every rule it holds, and no warning.
    {
        EngineRig next;
        AutomationStore again(file);
        orbitra_test::OutputCapture capture;
        again.loadInto(next.engine);
        EXPECT_TRUE(warnings(capture).empty());
        EXPECT_EQ(next.engine.exportRules().size(), static_cast<std::size_t>(made));
    }
    // Removing rules brings it under the limit: saved again.
    for (int i = 0; i < 10; ++i) {
        std::string remove = "#unalias {a" + std::to_string(i) + "}";
        engine.typed(remove);
    }
    EngineRig last;
    AutomationStore third(file);
    third.loadInto(last.engine);
    EXPECT_EQ(last.engine.exportRules().size(), engine.exportRules().size());
}

}  // namespace
