#pragma once

// The Lua 5.4 state scripts run in. It holds only the base library (without dofile, loadfile,
// collectgarbage's controls, and with `load` taking a text only), string (without dump), table,
// math, utf8, coroutine, an `os` with time, clock, date and difftime, and the `orbitra` table; there
// is no io, package, require or debug, so a script reaches no file, program or network.
//
// Each script (a file, or the #lua lines together) runs in its own environment: its globals are its
// own, the names it may read besides them are an allow-list, and reading any other name is an error.
// The shared tables (string, table, math, utf8, coroutine, os, orbitra) and the strings' metatable
// are read-only, so one script cannot change what another calls.
//
// Every call from the client runs under a budget: an instruction-count hook that also watches the
// wall clock, a memory cap kept by the state's allocator, and a cap on the bytes of rows and
// commands it hands out. The library functions that loop or allocate in C, where the hook never
// runs, are priced before they run (LuaCost.h) or rewritten to look at the budget as they go, and
// the clock is read after each of them. A call that goes over is stopped (pcall cannot catch it) and
// reported as over budget; the state stays usable.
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
        std::size_t outputBytes = std::size_t{1} << 20;  // rows and commands, each counted with ROW_OVERHEAD
    };
    // One row a script shows (echo, print) or text it speaks: longer ones are cut to this.
    static constexpr std::size_t TEXT_MAX_BYTES = 4096;
    static constexpr std::size_t ROW_OVERHEAD = 64;
    // The texts orbitra.match searches.
    static constexpr std::size_t MATCH_SUBJECT_MAX_BYTES = std::size_t{1} << 20;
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

    // Runs a chunk of Lua text in the environment of `script` (made at its first chunk); `chunkName`
    // names it in messages ("@mine.lua", "=#lua").
    Outcome runChunk(const std::string& code, const std::string& chunkName, const std::string& script);
    // Calls a function kept with a reference: an alias (its arguments as one text and as words), a
    // trigger (the row and its captures, [0] the whole match), a timer, an event (its value).
    Outcome callAlias(int ref, const std::string& args);
    Outcome callTrigger(int ref, const std::string& row, const std::vector<std::string>& groups);
    Outcome callPlain(int ref);
    Outcome callEvent(int ref, const std::string& value, const std::string& previous);
    void release(int ref);

    std::size_t memoryUsed() const { return used_; }
    // Whether a call of a script is running (the client calls in only when none is, or from within one).
    bool running() const { return depth_ > 0; }
    const Limits& limits() const { return limits_; }

    // ---- for the hooks and library functions (C callbacks)
    static LuaSandbox& of(lua_State* L);
    Engine& engine() { return engine_; }
    bool aborting() const { return aborting_; }
    [[noreturn]] void raise(lua_State* L);  // raises the abort message
    void checkBudget(lua_State* L);
    // After a library function returned (or between its steps): the clock, and an abort.
    void afterLibraryCall(lua_State* L);
    // Counts `bytes` of a row or command against the call's cap; raises when it is spent.
    void chargeOutput(lua_State* L, std::size_t bytes);
    // The same without raising: false when the cap is spent (the call is then stopped).
    bool countOutput(std::size_t bytes);
    // Whether `bytes` more fit under the memory cap; when not, the call is aborted (the caller raises
    // once its own objects are gone).
    bool claimMemory(std::size_t bytes);
    void setPushing(bool pushing) { pushing_ = pushing; }
    // Pushes the environment of `script`, made when missing.
    void pushEnvironment(lua_State* L, const std::string& script);

private:
    static void* allocate(void* ud, void* ptr, std::size_t osize, std::size_t nsize);
    void openLibraries();
    void protectSharedTables();
    Outcome call(int nargs);
    // Marks the call as stopped with `message` (with where the script was); the caller raises.
    void stop(lua_State* L, const std::string& message);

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
    std::size_t output_ = 0;
    std::size_t largeBytes_ = 0;  // bytes of large blocks since the clock was last read for them
    std::chrono::steady_clock::time_point started_;
};

}  // namespace ROZUdeduz::Automation
