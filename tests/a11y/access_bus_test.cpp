// The session probe and the client where no accessibility bus answers: no bus at all, a bus address
// with nothing behind it, and a bus that accepts and never answers. The client starts, draws its
// screens as ever and publishes nothing; the probe gives up at its deadline.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <string>

#include "A11y/AccessGate.h"
#include "support/OutputCapture.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"
#include "ui/UiHarness.h"

namespace {

using namespace orbitra_test;
using ROZUdeduz::A11y::probeSession;

// A Unix socket that takes connections into its backlog and never says a word.
class SilentBus {
public:
    explicit SilentBus(const std::string& path) : fd_(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        path.copy(addr.sun_path, sizeof(addr.sun_path) - 1);
        ok_ = fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && listen(fd_, 8) == 0;
    }
    ~SilentBus() {
        if (fd_ >= 0) close(fd_);
    }
    bool ok() const { return ok_; }

private:
    int fd_;
    bool ok_ = false;
};

TEST(SessionProbe, GivesUpWhereNoBusAnswers) {
    TempDir dir;
    const std::string silentPath = (dir.path() / "silent").string();
    SilentBus silent(silentPath);
    ASSERT_TRUE(silent.ok());
    const struct {
        const char* label;
        std::string address;
        const char* problem;
    } cases[] = {
        {"no address", "", "no session bus"},
        {"nothing there", "unix:path=" + (dir.path() / "none").string(), ""},
        {"a bus that never answers", "unix:path=" + silentPath, "did not answer within 200 ms"},
    };
    for (const auto& c : cases) {
        ScopedEnv env("DBUS_SESSION_BUS_ADDRESS", c.address);
        const auto facts = probeSession(200);
        EXPECT_FALSE(facts.busAnswered) << c.label;
        EXPECT_FALSE(facts.enabled) << c.label;
        EXPECT_NE(facts.problem.find(c.problem), std::string::npos) << c.label << ": " << facts.problem;
    }
}

TEST(NoAccessibilityBus, TheClientStartsAndRunsAsBefore) {
    TempDir dir;
    SilentBus silent((dir.path() / "silent").string());
    ASSERT_TRUE(silent.ok());
    for (const std::string& address : {std::string(), "unix:path=" + (dir.path() / "silent").string()}) {
        ScopedEnv env("DBUS_SESSION_BUS_ADDRESS", address);
        OutputCapture capture;
        UiHarness h;
        ASSERT_TRUE(h.start());
        h.game.setAccessibility(true, false);  // even --a11y: there is no one to publish to
        ROZUdeduz::Core::GameTestAccess::beginAccessibility(h.game);
        EXPECT_FALSE(h.game.access().publishing()) << address;
        EXPECT_TRUE(capture.contains("Client Warning: Accessibility: not published")) << address;
        h.frames(3);
        EXPECT_TRUE(UiHarness::isOpen("Login")) << address;
        EXPECT_TRUE(h.game.access().published().key.empty());
    }
}

}  // namespace
