// The real orbitra binary in a real X window (Xvfb), driven with xdotool against the local
// development server: log in, see the desktop, run a command and see its acknowledgement, log out,
// press "Ok" and be back at the login screen; then log in again and leave with "exit.cmd".
// Every step leaves a screenshot in <build>/e2e-artifacts/.
//
// Where to click is taken from the client's own layout: a headless Game in this process lays out
// the same screens at the same window size, and the widgets' rectangles are read from it.
#include <SDL3_image/SDL_image.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <regex>
#include <string>

#include "support/ChildProcess.h"
#include "ui/UiHarness.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace orbitra_test;
using ROZUdeduz::Core::DISCONNECTED;
using ROZUdeduz::Core::IN_LOBBY;

namespace {

// Widget centres in window coordinates, from the headless layout of the same screens.
struct Layout {
    ImVec2 username, password, login;
    ImVec2 cmdInput;
    ImVec2 mainMenu, logoutItem, exitItem;
    ImVec2 logoutYes, exitYes;
    ImVec2 disconnectedOk;
};

bool centreOf(UiHarness& h, ImGuiWindow* w, ImGuiID id, ImVec2& out) {
    const auto r = h.itemRect(w, id);
    if (r) out = r->GetCenter();
    return r.has_value();
}
bool centreOf(UiHarness& h, const char* window, const char* label, ImVec2& out) {
    ImGuiWindow* w = UiHarness::findWindow(window);
    return w && centreOf(h, w, UiHarness::idIn(w, label), out);
}

bool measureLayout(Layout& l) {
    UiHarness h;
    if (!h.start()) return false;
    h.frames(2);
    bool ok = centreOf(h, "Login", "##Username", l.username) && centreOf(h, "Login", "##Password", l.password) &&
              centreOf(h, "Login", "Login", l.login);
    h.game.transitionToState(IN_LOBBY);
    h.frames(2);
    ok = ok && centreOf(h, "cmd.exe", "##Input", l.cmdInput) &&
         centreOf(h, UiHarness::findWindow("##MainMenuBar"), UiHarness::menuId("Main"), l.mainMenu);
    h.click(l.mainMenu);
    ok = ok && centreOf(h, "###Menu_00", "logout.cmd", l.logoutItem) && centreOf(h, "###Menu_00", "exit.cmd", l.exitItem);
    h.click(l.logoutItem);
    ok = ok && centreOf(h, "Logout?", "Yes", l.logoutYes);
    h.click(l.logoutYes);
    h.frame();
    ok = ok && h.game.getClientGameState() == DISCONNECTED && centreOf(h, "Disconnected", "Ok", l.disconnectedOk);
    ok = ok && h.game.getDisconnectMessage() == "Logged Out!";
    h.game.transitionToState(IN_LOBBY);
    h.frames(2);
    h.click(l.mainMenu);
    h.click(l.exitItem);
    ok = ok && centreOf(h, "Exit to Desktop?", "Yes", l.exitYes);
    return ok;
}

// Runs a short helper program to its end.
int runTool(const std::string& program, const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
            std::string* out = nullptr) {
    ChildProcess p(program, args, env);
    const int status = p.wait(30s);
    if (out) *out = p.out();
    return status;
}

class LoginE2E : public ::testing::Test {
protected:
    void SetUp() override {
        artifacts_ = fs::path(ORBITRA_BUILD_DIR) / "e2e-artifacts";
        run_ = fs::path(ORBITRA_BUILD_DIR) / ("e2e-run-" + std::to_string(getpid()));
        fs::remove_all(artifacts_);
        fs::create_directories(artifacts_);
        fs::remove_all(run_);
        fs::create_directories(run_);
        fs::create_directory_symlink(fs::path(ORBITRA_BUILD_DIR) / "assets", run_ / "assets");

        // A display of our own: Xvfb picks a free number and writes it on its standard output.
        xvfb_ = std::make_unique<ChildProcess>(
            ORBITRA_XVFB, std::vector<std::string>{"-displayfd", "1", "-screen", "0", "1280x720x24", "-nolisten", "tcp"});
        // Its standard error may hold lines first (the display numbers other servers hold).
        ASSERT_TRUE(xvfb_->waitForStdout("\n", 30s)) << xvfb_->err();
        display_ = ":" + std::to_string(std::stoi(xvfb_->out()));
        x_ = {{"DISPLAY", display_}};

        server_ = std::make_unique<ChildProcess>(
            ORBITRA_DEVSERVER, std::vector<std::string>{"--port", "0", "--cert-out", (run_ / "server.crt").string(), "--data",
                                                        (run_ / "server-data").string()});
        ASSERT_TRUE(server_->waitForOutput("Server: Listening on ", 30s)) << server_->out() << server_->err();
        std::smatch m;
        const std::string out = server_->out();
        ASSERT_TRUE(std::regex_search(out, m, std::regex("Listening on [^\\n]*:([0-9]+)")));
        port_ = m[1];
    }

    void TearDown() override {
        if (client_) client_->signal(SIGKILL);
        client_.reset();
        if (server_) server_->signal(SIGTERM);
        if (server_) server_->wait(10s);
        server_.reset();
        if (xvfb_) xvfb_->signal(SIGTERM);
        if (xvfb_) xvfb_->wait(10s);
        xvfb_.reset();
        fs::remove_all(run_);
    }

    void startClient() {
        client_ = std::make_unique<ChildProcess>(
            ORBITRA_CLIENT, std::vector<std::string>{"--connect", "127.0.0.1", "--port", port_},
            std::map<std::string, std::string>{
                {"DISPLAY", display_}, {"SDL_VIDEODRIVER", "x11"}, {"SDL_RENDER_DRIVER", "software"}, {"SDL_AUDIO_DRIVER", "dummy"}},
            run_.string());
        ASSERT_TRUE(client_->waitForOutput("Client master loop started.", 30s)) << client_->out() << client_->err();
        std::string found;
        ASSERT_EQ(runTool(ORBITRA_XDOTOOL, {"search", "--sync", "--name", "^Orbitra$"}, x_, &found), 0);
        window_ = found.substr(0, found.find('\n'));
        ASSERT_FALSE(window_.empty());
        ASSERT_EQ(xdo({"windowfocus", "--sync", window_}), 0);
    }

    int xdo(const std::vector<std::string>& args) { return runTool(ORBITRA_XDOTOOL, args, x_); }
    void clickAt(ImVec2 p) {
        ASSERT_EQ(
            xdo({"mousemove", "--window", window_, "--sync", std::to_string(static_cast<int>(p.x)), std::to_string(static_cast<int>(p.y))}),
            0);
        ASSERT_EQ(xdo({"click", "1"}), 0);
    }
    void type(const std::string& text) { ASSERT_EQ(xdo({"type", "--delay", "30", text}), 0); }
    void key(const std::string& name) { ASSERT_EQ(xdo({"key", name}), 0); }
    // Parks the mouse where it hovers nothing, so screenshots of the same screen are comparable.
    void parkMouse() { ASSERT_EQ(xdo({"mousemove", "--window", window_, "--sync", "640", "200"}), 0); }

    // Screenshots of the whole display, taken until the picture shows what a step waits for. The
    // client reports nothing per frame, so the pictures themselves tell when a frame was presented.
    std::string shot(const fs::path& file) {
        EXPECT_EQ(runTool(ORBITRA_IMPORT, {"-display", display_, "-window", "root", file.string()}, {}), 0);
        return pixelsOf(file);
    }
    template <class Done>
    std::string screenshotUntil(const std::string& name, Done done, std::chrono::seconds timeout = 30s) {
        const fs::path file = artifacts_ / (name + ".png");
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        std::string previous = shot(file), now;
        while (std::chrono::steady_clock::now() < deadline) {
            now = shot(file);
            if (!now.empty() && done(previous, now)) return now;
            previous = now;
        }
        ADD_FAILURE() << "the screen of step " << name << " did not appear";
        return now;
    }
    // A screen without animation (login, disconnected): the same picture twice in a row. The
    // desktop never qualifies, its radar sweep moves.
    std::string stillScreen(const std::string& name) {
        return screenshotUntil(name, [](const std::string& a, const std::string& b) { return a == b; });
    }
    // The animated desktop as it is after what was just done: the picture has changed twice since
    // the first look, so the last frame began after the step's input had arrived.
    std::string liveDesktop(const std::string& name) {
        int changes = 0;
        return screenshotUntil(name, [&](const std::string& a, const std::string& b) { return a != b && ++changes == 2; });
    }
    static std::string pixelsOf(const fs::path& png) {
        SDL_Surface* s = IMG_Load(png.string().c_str());
        if (!s) return {};
        SDL_Surface* c = SDL_ConvertSurface(s, SDL_PIXELFORMAT_RGBA32);
        SDL_DestroySurface(s);
        if (!c) return {};
        std::string bytes;
        for (int y = 0; y < c->h; ++y) bytes.append(static_cast<const char*>(c->pixels) + y * c->pitch, static_cast<std::size_t>(c->w) * 4);
        SDL_DestroySurface(c);
        return bytes;
    }

    // Polls the client's standard output for `text` written after `mark` (a length of the output).
    bool clientSaysAfter(std::size_t mark, const std::string& text, std::chrono::seconds timeout = 30s) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            if (client_->out().find(text, mark) != std::string::npos) return true;
            client_->waitForOutput("\x01never\x01", 50ms);  // wakes early on new output
        }
        return false;
    }
    std::size_t mark() const { return client_->out().size(); }

    void logIn(const std::string& idleLoginScreen);

    Layout layout_;
    fs::path artifacts_, run_;
    std::string display_, port_, window_;
    std::map<std::string, std::string> x_;
    std::unique_ptr<ChildProcess> xvfb_, server_, client_;
};

// Fills in the login window and presses Login. Each field is typed into only once the client
// shows it active (its picture differs from the idle login screen).
void LoginE2E::logIn(const std::string& idleLoginScreen) {
    const auto activeField = [&](const std::string&, const std::string& now) { return !now.empty() && now != idleLoginScreen; };
    clickAt(layout_.username);
    parkMouse();  // not hovering the field: only its being active changes the picture
    screenshotUntil("login-username-active", activeField, 10s);
    key("ctrl+a");  // the field may hold the remembered user name
    type("e2e_pilot");
    clickAt(layout_.password);
    type("secret");
    clickAt(layout_.login);
}

TEST_F(LoginE2E, LogInRunACommandLogOutAndExit) {
    ASSERT_TRUE(measureLayout(layout_));
    const Layout& at = layout_;
    startClient();
    if (HasFatalFailure()) return;
    const auto diagnostics = [&] { return "client stdout:\n" + client_->out() + "\nclient stderr:\n" + client_->err(); };

    parkMouse();
    const std::string loginScreen = stillScreen("01-login");
    ASSERT_FALSE(loginScreen.empty());

    // Log in and see the desktop.
    std::size_t m = mark();
    logIn(loginScreen);
    ASSERT_TRUE(clientSaysAfter(m, "Client: Transitioning to IN_LOBBY state.")) << diagnostics();
    ASSERT_TRUE(clientSaysAfter(m, "Client: LOBBY_WELCOME")) << diagnostics();
    parkMouse();
    const std::string desktop = liveDesktop("02-desktop");
    EXPECT_NE(desktop, loginScreen);

    // Commands typed into "cmd.exe": the field keeps the focus after Enter.
    m = mark();
    clickAt(at.cmdInput);
    type("help me");
    key("Return");
    type("scan");
    key("Return");
    ASSERT_TRUE(clientSaysAfter(m, "for 'scan' - Success: ")) << diagnostics();
    parkMouse();
    liveDesktop("03-command-acknowledged");

    // Log out, confirm, and press "Ok" on the disconnected screen.
    clickAt(at.mainMenu);
    clickAt(at.logoutItem);
    parkMouse();
    liveDesktop("04-logout-dialog");
    clickAt(at.logoutYes);
    parkMouse();
    const std::string loggedOut = stillScreen("05-logged-out");
    EXPECT_NE(loggedOut, loginScreen);
    clickAt(at.disconnectedOk);
    parkMouse();
    // Back at the login screen, with the remembered user name filled in (so not the first picture).
    screenshotUntil("06-back-at-login", [&](const std::string&, const std::string& now) { return !now.empty() && now != loggedOut; });
    const std::string backAtLogin = stillScreen("06-back-at-login-still");

    // Log in again and leave the program from the desktop: it ends with status 0.
    m = mark();
    logIn(backAtLogin);
    ASSERT_TRUE(clientSaysAfter(m, "Client: Transitioning to IN_LOBBY state.")) << diagnostics();
    clickAt(at.mainMenu);
    clickAt(at.exitItem);
    parkMouse();
    liveDesktop("07-exit-dialog");
    clickAt(at.exitYes);
    EXPECT_EQ(client_->wait(30s), 0) << diagnostics();
}

}  // namespace
