#pragma once

// The Lua 5.4 state scripts run in. It holds only the base library (without dofile, loadfile,
// collectgarbage's controls, and with `load` taking text only), string (without dump), table, math,
// utf8, coroutine, an `os` with time, clock, date and difftime, and the `orbitra` table; there is no
// io, package, require or debug, so a script reaches no file, program or network. Every call from
// the client runs under a budget: an instruction-count hook that also watches the wall clock, and a
// memory cap kept by the state's allocator. A call that goes over is stopped (pcall cannot catch
// it) and reported as over budget; the state stays usable.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct lua_State;

namespace ROZUdeduz::Automation {

class Engine;

class LuaSandbox {
public:
    struct Limits {
        std::size_t memoryBytes = std::size_t{64} << 20;
        double seconds = 0.1;
        uint64_t instructions = 200'000'000;
    };
    struct Outcome {
        bool ok = true;
        bool overBudget = false;  // time, instructions or memory
        std::string error;        // with the script's name and line when known
    };

    explicit LuaSandbox(Engine& engine);
    LuaSandbox(Engine& engine, Limits limits);
    ~LuaSandbox();
    LuaSandbox(const LuaSandbox&) = delete;
    LuaSandbox& operator=(const LuaSandbox&) = delete;

    bool usable() const { return L_ != nullptr; }

    // Runs a chunk of Lua text; `chunkName` names it in messages ("@mine.lua", "=#lua").
    Outcome runChunk(const std::string& code, const std::string& chunkName);
    // Calls a function kept with a reference: an alias (its arguments as one text and as words), a
    // trigger (the row and its captures, [0] the whole match), a timer, an event (its value).
    Outcome callAlias(int ref, const std::string& args);
    Outcome callTrigger(int ref, const std::string& row, const std::vector<std::string>& groups);
    Outcome callPlain(int ref);
    Outcome callEvent(int ref, const std::string& value, const std::string& previous);
    void release(int ref);

    std::size_t memoryUsed() const { return used_; }
    const Limits& limits() const { return limits_; }

    // ---- for the hooks and library functions (C callbacks)
    static LuaSandbox& of(lua_State* L);
    Engine& engine() { return engine_; }
    bool aborting() const { return aborting_; }
    [[noreturn]] void raise(lua_State* L);  // raises the abort message
    void checkBudget(lua_State* L);
    void setPushing(bool pushing) { pushing_ = pushing; }

private:
    static void* allocate(void* ud, void* ptr, std::size_t osize, std::size_t nsize);
    void openLibraries();
    Outcome call(int nargs);

    Engine& engine_;
    Limits limits_;
    lua_State* L_ = nullptr;
    std::size_t used_ = 0;
    int depth_ = 0;  // nested calls (a script sending through an alias of another script)
    bool aborting_ = false;
    bool memoryExceeded_ = false;
    bool pushing_ = false;  // the client pushes a call's arguments: never refused
    std::string abortMessage_;
    char where_[300] = {0};  // "file:line: " where the hook last saw the script
    uint64_t instructions_ = 0;
    std::chrono::steady_clock::time_point started_;
};

}  // namespace ROZUdeduz::Automation
