// Keys that arrive in a burst (a fast typist's rollover, key auto-repeat, a macro or dictation
// tool) are all applied, in order, by the real master loop: each burst is posted between two
// frames while the loop runs, and what it leaves behind (the lines sent, the field's text, the
// picture of "cmd.exe") must be what the same keys leave when they come one per frame.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "UI/CommandField.h"
#include "UI/DesktopState.h"
#include "ui/UiHarness.h"

namespace {

using namespace orbitra_test;
using namespace ROZUdeduz;
using namespace std::chrono_literals;

// One event of a burst, pushed into SDL's queue.
using Push = std::function<void(UiHarness&)>;

struct Keys {
    std::vector<Push> events;

    Keys& key(SDL_Keycode key, SDL_Scancode scancode, SDL_Keymod mod = SDL_KMOD_NONE) {
        events.push_back([=](UiHarness& h) { h.pushKey(true, key, scancode, mod); });
        events.push_back([=](UiHarness& h) { h.pushKey(false, key, scancode, mod); });
        return *this;
    }
    // Lower-case letters and spaces, each as a player's key press: down, the character, up.
    Keys& type(const std::string& text, int autoRepeats = 0) {
        for (char c : text) {
            const bool space = c == ' ';
            const SDL_Keycode key = space ? SDLK_SPACE : static_cast<SDL_Keycode>(c);
            const SDL_Scancode code = space ? SDL_SCANCODE_SPACE : static_cast<SDL_Scancode>(SDL_SCANCODE_A + (c - 'a'));
            const std::string ch(1, c);
            events.push_back([=](UiHarness& h) { h.pushKey(true, key, code); });
            events.push_back([=](UiHarness& h) { h.pushText(ch); });
            for (int i = 0; i < autoRepeats; ++i) {
                events.push_back([=](UiHarness& h) { h.pushKey(true, key, code, SDL_KMOD_NONE, true); });
                events.push_back([=](UiHarness& h) { h.pushText(ch); });
            }
            events.push_back([=](UiHarness& h) { h.pushKey(false, key, code); });
        }
        return *this;
    }
    Keys& enter() { return key(SDLK_RETURN, SDL_SCANCODE_RETURN); }
    Keys& ctrl(SDL_Keycode key, SDL_Scancode scancode) {
        events.push_back([](UiHarness& h) { h.pushKey(true, SDLK_LCTRL, SDL_SCANCODE_LCTRL, SDL_KMOD_LCTRL); });
        this->key(key, scancode, SDL_KMOD_LCTRL);
        events.push_back([](UiHarness& h) { h.pushKey(false, SDLK_LCTRL, SDL_SCANCODE_LCTRL); });
        return *this;
    }
};

struct Outcome {
    std::vector<std::string> sent;  // the lines submitted, in order
    std::vector<std::string> rows;  // the command log: what came of them
    std::string field;
    Pixels window;  // "cmd.exe" as shown
};

void prepare(UiHarness& h) {
    ASSERT_TRUE(h.start());
    ROZUdeduz::UI::render_scene = false;                // no radar: nothing else moves
    ImGui::GetIO().ConfigInputTextCursorBlink = false;  // the caret's phase would depend on the clock
}

Outcome outcomeOf(UiHarness& h) {
    Outcome out;
    const auto& lines = GameTestAccess::commandLine(h.game).history().lines();
    out.sent.assign(lines.begin(), lines.end());
    for (const auto& row : GameTestAccess::commandLine(h.game).getCommandHistory()) out.rows.push_back(row.command + ": " + row.output);
    out.field = ROZUdeduz::UI::cmdinput;
    if (ImGuiWindow* cmd = UiHarness::findWindow("cmd.exe")) out.window = h.readPixels(cmd->Rect());
    return out;
}

// The reference: the desktop, the keyboard in "cmd.exe" (as a name from a map gives it), then one
// event per frame.
void runOnePerFrame(UiHarness& h, const Keys& keys) {
    prepare(h);
    if (::testing::Test::HasFatalFailure()) return;
    h.game.transitionToState(Core::IN_LOBBY);
    h.frame();
    ROZUdeduz::UI::requestCommandInsert("");
    h.frames(3);
    // Frames of the UI alone (the picture is drawn by the last two): a thousand keys stay cheap.
    for (const Push& push : keys.events) {
        push(h);
        ASSERT_TRUE(GameTestAccess::input(h.game).processInput(h.game, h.window, GameTestAccess::commandLine(h.game)));
        GameTestAccess::mainStep(h.game);
        GameTestAccess::buildUiFrame(h.game);
    }
    h.frames(2);
}

Outcome onePerFrame(const Keys& keys) {
    UiHarness h;
    runOnePerFrame(h, keys);
    return outcomeOf(h);
}

// The master loop itself: once the desktop has settled with the keyboard in "cmd.exe", the whole
// burst is posted between two frames; the loop is asked to quit once SDL and the UI library hold
// none of it any more (or after a generous time, when the loop has stopped applying it).
Outcome asOneBurst(const Keys& keys) {
    UiHarness h;
    prepare(h);
    struct Script {
        UiHarness* h;
        const Keys* keys;
        int frames = 0;
        bool posted = false;
        int applied = 0;  // the frame in which the whole burst had been applied
        bool quitAsked = false;
    } script{&h, &keys};
    ImGuiContextHook hook;
    hook.Type = ImGuiContextHookType_EndFramePost;
    hook.UserData = &script;
    hook.Callback = [](ImGuiContext*, ImGuiContextHook* self) {
        auto& s = *static_cast<Script*>(self->UserData);
        ++s.frames;
        // The loop's first frame is the login screen; the state change draws a few frames more,
        // in which the keyboard goes to "cmd.exe" before the burst comes.
        if (s.frames == 1) {
            s.h->game.transitionToState(Core::IN_LOBBY);
        } else if (s.frames == 2) {
            ROZUdeduz::UI::requestCommandInsert("");
        } else if (!s.posted && s.frames == Core::FrameScheduler::SETTLE_FRAMES + 2) {
            for (const Push& push : s.keys->events) push(*s.h);
            s.posted = true;
        } else if (s.posted && !s.applied && !SDL_HasEvents(SDL_EVENT_KEY_DOWN, SDL_EVENT_TEXT_INPUT) && !UiHarness::inputQueued()) {
            s.applied = s.frames;
        } else if (s.applied && !s.quitAsked && s.frames >= s.applied + 2) {
            // The frames the loop draws after input let the log settle at its bottom, as the
            // reference's last frames do.
            SDL_Event quit{};
            quit.type = SDL_EVENT_QUIT;
            SDL_PushEvent(&quit);
            s.quitAsked = true;
        }
    };
    const ImGuiID hookId = ImGui::AddContextHook(GImGui, &hook);
    std::promise<void> ended;
    std::thread watchdog([done = ended.get_future()] {
        if (done.wait_for(60s) == std::future_status::timeout) {
            SDL_Event quit{};
            quit.type = SDL_EVENT_QUIT;
            SDL_PushEvent(&quit);
        }
    });
    GameTestAccess::clientMasterLoop(h.game);
    ended.set_value();
    watchdog.join();
    ImGui::RemoveContextHook(GImGui, hookId);
    EXPECT_TRUE(script.quitAsked) << "the loop stopped applying the burst";
    return outcomeOf(h);
}

TEST(InputBurst, EveryKeyOfABurstIsAppliedInOrderAsWhenTheyComeOnePerFrame) {
    Keys thousand;  // 1,000 key presses: twenty lines of 49 letters and spaces, each sent
    for (int line = 0; line < 20; ++line) {
        std::string text;
        for (int i = 0; i < 49; ++i) text += i % 7 == 6 ? ' ' : static_cast<char>('a' + (line + i) % 26);
        thousand.type(text).enter();
    }
    const struct {
        const char* name;
        Keys keys;
    } cases[] = {
        {"a thousand keys", thousand},
        {"select all and delete, then a new line",
         Keys{}.type("abc").ctrl(SDLK_A, SDL_SCANCODE_A).key(SDLK_DELETE, SDL_SCANCODE_DELETE).type("xyz").enter()},
        {"a reverse search sent", Keys{}.type("look").enter().type("scan far").enter().ctrl(SDLK_R, SDL_SCANCODE_R).type("loo").enter()},
        {"Enter in the middle of the burst", Keys{}.type("look").enter().type("scan")},
        {"a held key repeating", Keys{}.type("say ").type("x", 12).enter()},
    };
    for (const auto& c : cases) {
        const Outcome reference = onePerFrame(c.keys);
        const Outcome burst = asOneBurst(c.keys);
        EXPECT_FALSE(reference.sent.empty() && reference.field.empty()) << c.name;
        EXPECT_EQ(burst.sent, reference.sent) << c.name;
        EXPECT_EQ(burst.rows, reference.rows) << c.name;
        EXPECT_EQ(burst.field, reference.field) << c.name;
        EXPECT_TRUE(burst.window == reference.window) << c.name;
    }
}

}  // namespace
