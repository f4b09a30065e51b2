#include "Automation/LuaSandbox.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <lua.hpp>

#include "Automation/Engine.h"
#include "Automation/LuaCost.h"
#include "Automation/Pattern.h"
#include "Console/CommandText.h"
#include "Console/LineHistory.h"

namespace ROZUdeduz::Automation {

namespace {

constexpr int HOOK_EVERY = 1000;  // instructions between budget checks
// Allocations of at least LARGE_BLOCK_BYTES are counted; the clock is read after each further
// LARGE_BYTES_BETWEEN_CHECKS of them (four times the memory cap: a script that fills its memory
// and lets it go is told by the memory cap or the hook, one that refills it in a loop by this).
constexpr std::size_t LARGE_BLOCK_BYTES = std::size_t{64} << 10;
constexpr std::size_t LARGE_BYTES_BETWEEN_CHECKS = std::size_t{256} << 20;
constexpr const char* ORBITRA = "orbitra";

LuaSandbox* sandboxOf(lua_State* L) { return *static_cast<LuaSandbox**>(lua_getextraspace(L)); }

// Raises the abort message again when the call's budget is spent (after pcall, xpcall, coroutine.resume
// caught it), so that a script cannot carry on past its budget.
void reraiseIfAborting(lua_State* L) {
    if (sandboxOf(L)->aborting()) sandboxOf(L)->raise(L);
}

void budgetHook(lua_State* L, lua_Debug* ar) {
    (void)ar;
    sandboxOf(L)->checkBudget(L);
}

// pcall, xpcall and coroutine.resume: the original (upvalue 1), then the abort check.
int guarded(lua_State* L) {
    const int n = lua_gettop(L);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, n, LUA_MULTRET);
    reraiseIfAborting(L);
    return lua_gettop(L);
}

// ---- the library functions that work in C, where the budget hook never runs

constexpr lua_Integer STEPS_BETWEEN_CHECKS = 4096;  // element moves between looks at the clock
// Units per element, measured by the sandbox benchmark (a call at the cap stays near 20 ms).
constexpr double BYTE_UNITS = 4;            // string.upper, lower, reverse, pack; utf8.len, offset
constexpr double SORT_COMPARE_UNITS = 40;   // one comparison and its moves
constexpr double LOAD_BYTE_UNITS = 20;      // parsing a chunk
constexpr double RESULT_VALUE_UNITS = 250;  // one value returned (table.unpack, string.byte, utf8.codepoint)

// The refusal of a call priced over WORK_MAX, with its worst case in milliseconds.
int tooCostly(lua_State* L, const char* what, double units, bool pattern) {
    const int budget = static_cast<int>(sandboxOf(L)->limits().seconds * 1000);
    const int ms = static_cast<int>(std::min(units / 1e6, 1e6));
    if (pattern) {
        std::size_t length = 0;
        lua_tolstring(L, 1, &length);
        return luaL_error(L,
                          "%s: pattern too costly for a text of %d bytes (its worst case %s%d ms, a call has %d ms; anchor it with ^, "
                          "repeat fewer items, or use orbitra.match)",
                          what, static_cast<int>(length), ms >= 1000000 ? "over " : "", ms, budget);
    }
    return luaL_error(L, "%s: too costly for one call (its worst case %s%d ms, a call has %d ms)", what, ms >= 1000000 ? "over " : "", ms,
                      budget);
}

std::size_t stringArgBytes(lua_State* L) {
    std::size_t total = 0;
    for (int i = 1, n = lua_gettop(L); i <= n; ++i) {
        if (lua_type(L, i) != LUA_TSTRING) continue;
        std::size_t length = 0;
        lua_tolstring(L, i, &length);
        total += length;
    }
    return total;
}

// What a call of the wrapped function (upvalue 2 names how it is priced) may cost, from its
// arguments; only reads them.
enum class Price : int { None, Bytes, Values, Find, Pattern, PatternEverywhere, Format, Sort, Unpack, Load };

// The number of positions from i (argument 2, default 1) to j (argument 3, default i) of the text
// at argument 1, as string.byte and utf8.codepoint count them.
double rangeLength(lua_State* L) {
    if (lua_type(L, 1) != LUA_TSTRING) return 0;
    std::size_t length = 0;
    lua_tolstring(L, 1, &length);
    const double n = static_cast<double>(length);
    const auto position = [&](int arg, double fallback) {
        if (lua_type(L, arg) != LUA_TNUMBER) return fallback;
        const double v = static_cast<double>(lua_tonumber(L, arg));
        return v < 0 ? std::max(n + v + 1, 1.0) : std::max(v, 1.0);
    };
    const double i = position(2, 1);
    const double j = std::min(position(3, i), n);
    return j >= i ? j - i + 1 : 0;
}

double priceOf(lua_State* L, Price price) {
    const int args = lua_gettop(L);
    switch (price) {
        case Price::None: return 0;
        case Price::Bytes: return static_cast<double>(stringArgBytes(L)) * BYTE_UNITS + args;
        case Price::Values: return rangeLength(L) * RESULT_VALUE_UNITS + args;
        case Price::Find:
        case Price::Pattern:
        case Price::PatternEverywhere: {
            if (lua_type(L, 1) != LUA_TSTRING || lua_type(L, 2) != LUA_TSTRING) return 0;
            std::size_t subjectLength = 0;
            std::size_t patternLength = 0;
            lua_tolstring(L, 1, &subjectLength);
            const char* pattern = lua_tolstring(L, 2, &patternLength);
            if (price == Price::Find && lua_toboolean(L, 4)) return plainFindSteps(patternLength, subjectLength) * PATTERN_STEP_UNITS;
            double steps = patternSteps(std::string_view(pattern, patternLength), subjectLength, price == Price::PatternEverywhere);
            if (price == Price::Pattern && lua_type(L, 3) == LUA_TSTRING) {  // gsub's replacement, copied for each match
                std::size_t replacement = 0;
                lua_tolstring(L, 3, &replacement);
                steps += static_cast<double>(replacement) * static_cast<double>(subjectLength + 1) / PATTERN_STEP_UNITS;
            }
            return steps * PATTERN_STEP_UNITS;
        }
        case Price::Format: {
            if (lua_type(L, 1) != LUA_TSTRING) return 0;
            std::size_t formatLength = 0;
            const char* format = lua_tolstring(L, 1, &formatLength);
            return formatUnits(std::string_view(format, formatLength), stringArgBytes(L) - formatLength);
        }
        case Price::Sort: {
            if (lua_type(L, 1) != LUA_TTABLE) return 0;
            const double n = static_cast<double>(lua_rawlen(L, 1));
            return n * std::log2(n + 2) * SORT_COMPARE_UNITS;
        }
        case Price::Unpack: {
            if (lua_type(L, 1) != LUA_TTABLE) return 0;
            const double first = lua_type(L, 2) == LUA_TNUMBER ? static_cast<double>(lua_tonumber(L, 2)) : 1;
            const double last =
                lua_type(L, 3) == LUA_TNUMBER ? static_cast<double>(lua_tonumber(L, 3)) : static_cast<double>(lua_rawlen(L, 1));
            return last >= first ? (last - first + 1) * RESULT_VALUE_UNITS : 0;
        }
        case Price::Load: return static_cast<double>(stringArgBytes(L)) * LOAD_BYTE_UNITS;
    }
    return 0;
}

// Calls the function in upvalue 1 with this call's arguments and returns what it returns, with a
// look at the clock after it.
int callWrapped(lua_State* L) {
    const int n = lua_gettop(L);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, n, LUA_MULTRET);
    sandboxOf(L)->afterLibraryCall(L);
    return lua_gettop(L);
}

// A library function (upvalue 1) priced before it runs (upvalue 2: how, upvalue 3: its name).
int priced(lua_State* L) {
    const auto price = static_cast<Price>(lua_tointeger(L, lua_upvalueindex(2)));
    const double units = priceOf(L, price);
    if (units > WORK_MAX) {
        const bool pattern = price == Price::Find || price == Price::Pattern || price == Price::PatternEverywhere;
        return tooCostly(L, lua_tostring(L, lua_upvalueindex(3)), units, pattern);
    }
    return callWrapped(L);
}

// gmatch: priced as one pass over the subject; its iterator (callWrapped) looks at the clock after
// each step.

int pricedGmatch(lua_State* L) {
    priced(L);
    lua_settop(L, 1);  // the iterator
    lua_pushcclosure(L, callWrapped, 1);
    return 1;
}

// The table library's checks (as ltablib.c): a table, or a value whose metatable has the fields
// that the operation uses.
void checkTable(lua_State* L, int arg, bool read, bool write, bool length) {
    if (lua_type(L, arg) == LUA_TTABLE) return;
    int n = 1;
    const auto has = [&](const char* key) {
        lua_pushstring(L, key);
        ++n;
        return lua_rawget(L, -n) != LUA_TNIL;
    };
    if (lua_getmetatable(L, arg) && (!read || has("__index")) && (!write || has("__newindex")) && (!length || has("__len"))) {
        lua_pop(L, n);
        return;
    }
    luaL_checktype(L, arg, LUA_TTABLE);
}

lua_Integer lengthOf(lua_State* L, int arg, bool read, bool write) {
    checkTable(L, arg, read, write, true);
    return luaL_len(L, arg);
}

// Moves t[from] to t[to] for `count` elements upwards or downwards, looking at the budget as it goes
// (a __len may claim any length, and no Lua instruction runs between the moves).
void moveElements(lua_State* L, int source, lua_Integer from, int target, lua_Integer to, lua_Integer count, bool downwards) {
    for (lua_Integer k = 0; k < count; ++k) {
        const lua_Integer i = downwards ? count - 1 - k : k;
        lua_geti(L, source, from + i);
        lua_seti(L, target, to + i);
        if ((k + 1) % STEPS_BETWEEN_CHECKS == 0) sandboxOf(L)->afterLibraryCall(L);
    }
}

int tableInsert(lua_State* L) {
    const lua_Integer e = luaL_intop(+, lengthOf(L, 1, true, true), 1);  // the first empty element
    lua_Integer pos = e;
    switch (lua_gettop(L)) {
        case 2: break;
        case 3: {
            pos = luaL_checkinteger(L, 2);
            luaL_argcheck(L, static_cast<lua_Unsigned>(pos) - 1u < static_cast<lua_Unsigned>(e), 2, "position out of bounds");
            // t[i] = t[i - 1] for i from e down to pos + 1
            moveElements(L, 1, pos, 1, pos + 1, e - pos, true);
            break;
        }
        default: return luaL_error(L, "wrong number of arguments to 'insert'");
    }
    lua_seti(L, 1, pos);
    sandboxOf(L)->afterLibraryCall(L);
    return 0;
}

int tableRemove(lua_State* L) {
    const lua_Integer size = lengthOf(L, 1, true, true);
    lua_Integer pos = luaL_optinteger(L, 2, size);
    if (pos != size) luaL_argcheck(L, static_cast<lua_Unsigned>(pos) - 1u <= static_cast<lua_Unsigned>(size), 2, "position out of bounds");
    lua_geti(L, 1, pos);
    if (pos < size) {
        moveElements(L, 1, pos + 1, 1, pos, size - pos, false);
        pos = size;
    }
    lua_pushnil(L);
    lua_seti(L, 1, pos);
    sandboxOf(L)->afterLibraryCall(L);
    return 1;
}

int tableMove(lua_State* L) {
    const lua_Integer f = luaL_checkinteger(L, 2);
    const lua_Integer e = luaL_checkinteger(L, 3);
    const lua_Integer t = luaL_checkinteger(L, 4);
    const int tt = !lua_isnoneornil(L, 5) ? 5 : 1;
    checkTable(L, 1, true, false, false);
    checkTable(L, tt, false, true, false);
    if (e >= f) {
        luaL_argcheck(L, f > 0 || e < LUA_MAXINTEGER + f, 3, "too many elements to move");
        const lua_Integer n = e - f + 1;
        luaL_argcheck(L, t <= LUA_MAXINTEGER - n + 1, 4, "destination wrap around");
        const bool upwards = t > e || t <= f || (tt != 1 && !lua_compare(L, 1, tt, LUA_OPEQ));
        moveElements(L, 1, f, tt, t, n, !upwards);
    }
    lua_pushvalue(L, tt);
    sandboxOf(L)->afterLibraryCall(L);
    return 1;
}

int tableConcat(lua_State* L) {
    lua_Integer last = lengthOf(L, 1, true, false);
    std::size_t separatorLength = 0;
    const char* separator = luaL_optlstring(L, 2, "", &separatorLength);
    lua_Integer i = luaL_optinteger(L, 3, 1);
    last = luaL_optinteger(L, 4, last);
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    const auto add = [&](lua_Integer at) {
        lua_geti(L, 1, at);
        if (!lua_isstring(L, -1)) luaL_error(L, "invalid value (at index %I) in table for 'concat'", static_cast<LUAI_UACINT>(at));
        luaL_addvalue(&b);
    };
    for (lua_Integer k = 1; i < last; ++i, ++k) {
        add(i);
        luaL_addlstring(&b, separator, separatorLength);
        if (k % STEPS_BETWEEN_CHECKS == 0) sandboxOf(L)->afterLibraryCall(L);
    }
    if (i == last) add(i);
    luaL_pushresult(&b);
    sandboxOf(L)->afterLibraryCall(L);
    return 1;
}

// string.rep: built by doubling what is already copied (Lua's own copies piece by piece, and an
// empty text with an empty separator loops n times for nothing).
int stringRep(lua_State* L) {
    std::size_t length = 0;
    std::size_t separatorLength = 0;
    const char* text = luaL_checklstring(L, 1, &length);
    const lua_Integer n = luaL_checkinteger(L, 2);
    const char* separator = luaL_optlstring(L, 3, "", &separatorLength);
    if (n <= 0 || length + separatorLength == 0) {
        lua_pushliteral(L, "");
        return 1;
    }
    const std::size_t unit = length + separatorLength;
    if (unit < length || unit > static_cast<std::size_t>(INT_MAX) / static_cast<std::size_t>(n))
        return luaL_error(L, "resulting string too large");
    const std::size_t total = static_cast<std::size_t>(n) * unit - separatorLength;
    // Memory first (the text and its copy), then time: filling fresh pages costs about as much as
    // the bytes of string.upper.
    if (!sandboxOf(L)->claimMemory(2 * total)) sandboxOf(L)->raise(L);
    if (static_cast<double>(total) * BYTE_UNITS > WORK_MAX)
        return tooCostly(L, "string.rep", static_cast<double>(total) * BYTE_UNITS, false);
    luaL_Buffer b;
    char* out = luaL_buffinitsize(L, &b, total);
    std::memcpy(out, text, length);
    if (separatorLength > 0 && total > length) std::memcpy(out + length, separator, std::min(separatorLength, total - length));
    std::size_t filled = std::min(unit, total);
    while (filled < total) {
        const std::size_t chunk = std::min(filled, total - filled);
        std::memcpy(out + filled, out, chunk);
        filled += chunk;
    }
    luaL_pushresultsize(&b, total);
    sandboxOf(L)->afterLibraryCall(L);
    return 1;
}

// load: a text only (a reader function would run where an abort comes back as nil and a message),
// priced by its length; without an environment, the chunk gets the calling script's.
int scriptLoad(lua_State* L) {
    if (lua_type(L, 1) != LUA_TSTRING) return luaL_error(L, "load takes the chunk as a text only");
    const double units = priceOf(L, Price::Load);
    if (units > WORK_MAX) return tooCostly(L, "load", units, false);
    const bool ownEnvironment = !lua_isnone(L, 4);
    lua_settop(L, 4);
    lua_pushliteral(L, "t");
    lua_replace(L, 3);
    if (!ownEnvironment) {
        LuaSandbox& box = *sandboxOf(L);
        box.setPushing(true);
        box.pushEnvironment(L, box.engine().currentScript());
        box.setPushing(false);
        lua_replace(L, 4);
    }
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, 4, LUA_MULTRET);
    reraiseIfAborting(L);
    sandboxOf(L)->afterLibraryCall(L);
    return lua_gettop(L);
}

// setmetatable without finalizers: a __gc runs inside the collector, where no budget applies.
int noFinalizerSetmetatable(lua_State* L) {
    if (lua_type(L, 2) == LUA_TTABLE) {
        lua_pushliteral(L, "__gc");
        if (lua_rawget(L, 2) != LUA_TNIL) return luaL_error(L, "finalizers (__gc) are not available to scripts");
        lua_pop(L, 1);
    }
    lua_settop(L, 2);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, 2, 1);
    return 1;
}

// collectgarbage: only "count", "collect" and "step".
int limitedCollectgarbage(lua_State* L) {
    const char* option = luaL_optstring(L, 1, "collect");
    if (std::strcmp(option, "count") == 0) {
        lua_pushnumber(L, static_cast<lua_Number>(lua_gc(L, LUA_GCCOUNT, 0)) + lua_gc(L, LUA_GCCOUNTB, 0) / 1024.0);
        return 1;
    }
    if (std::strcmp(option, "collect") == 0 || std::strcmp(option, "step") == 0) {
        lua_gc(L, LUA_GCCOLLECT, 0);
        lua_pushinteger(L, 0);
        sandboxOf(L)->afterLibraryCall(L);
        return 1;
    }
    return luaL_error(L, "collectgarbage(\"%s\") is not available to scripts", option);
}

void keep(char (&buffer)[512], const std::string& message);

// ---- shared tables made read-only, and each script's environment

char READ_ONLY_KEY = 0;     // registry: weak-keyed set of the read-only proxies
char ENVIRONMENTS_KEY = 0;  // registry: script name -> its environment
char ALLOWED_KEY = 0;       // registry: the globals a script may read

int refuseChange(lua_State* L) {
    return luaL_error(L, "%s is shared by every script and cannot be changed", lua_tostring(L, lua_upvalueindex(1)));
}

// The proxy's iteration walks the real table (upvalue 1) without handing it out.
int readOnlyNext(lua_State* L) {
    lua_settop(L, 2);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_pushvalue(L, 2);
    if (lua_next(L, -2)) return 2;
    lua_pushnil(L);
    return 1;
}

int readOnlyPairs(lua_State* L) {
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_pushcclosure(L, readOnlyNext, 1);
    lua_pushvalue(L, 1);
    lua_pushnil(L);
    return 3;
}

// Pushes a read-only view of the table at `index`: reads go to it, writes and setmetatable fail,
// pairs walks it; the table itself is never reachable from a script.
void pushReadOnly(lua_State* L, int index, const char* name) {
    index = lua_absindex(L, index);
    lua_newtable(L);
    lua_createtable(L, 0, 4);
    lua_pushvalue(L, index);
    lua_setfield(L, -2, "__index");
    lua_pushstring(L, name);
    lua_pushcclosure(L, refuseChange, 1);
    lua_setfield(L, -2, "__newindex");
    lua_pushvalue(L, index);
    lua_pushcclosure(L, readOnlyPairs, 1);
    lua_setfield(L, -2, "__pairs");
    lua_pushstring(L, name);
    lua_setfield(L, -2, "__metatable");
    lua_setmetatable(L, -2);
    lua_rawgetp(L, LUA_REGISTRYINDEX, &READ_ONLY_KEY);
    lua_pushvalue(L, -2);
    lua_pushboolean(L, 1);
    lua_rawset(L, -3);
    lua_pop(L, 1);
}

bool isReadOnly(lua_State* L, int index) {
    if (lua_type(L, index) != LUA_TTABLE) return false;
    index = lua_absindex(L, index);
    lua_rawgetp(L, LUA_REGISTRYINDEX, &READ_ONLY_KEY);
    lua_pushvalue(L, index);
    const bool readOnly = lua_rawget(L, -2) != LUA_TNIL;
    lua_pop(L, 2);
    return readOnly;
}

// rawset: never into a shared table's view.
int guardedRawset(lua_State* L) {
    if (isReadOnly(L, 1)) return luaL_error(L, "a shared table cannot be changed");
    lua_settop(L, 3);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, 3, 1);
    return 1;
}

// An environment's __index: the allowed globals (upvalue 1); any other name is an error, so that a
// mistyped name says so instead of being nil.
int globalOrError(lua_State* L) {
    lua_pushvalue(L, 2);
    if (lua_rawget(L, lua_upvalueindex(1)) != LUA_TNIL) return 1;
    if (lua_type(L, 2) == LUA_TSTRING) return luaL_error(L, "unknown global '%s'", lua_tostring(L, 2));
    return luaL_error(L, "unknown global (a %s key)", luaL_typename(L, 2));
}

// orbitra.match(text, pattern): PCRE2 (the triggers' regular expressions) under the match limit;
// nil, or the whole match followed by the captures.
int orbitraMatch(lua_State* L) {
    std::size_t textLength = 0;
    std::size_t patternLength = 0;
    const char* text = luaL_checklstring(L, 1, &textLength);
    const char* patternText = luaL_checklstring(L, 2, &patternLength);
    if (textLength > LuaSandbox::MATCH_SUBJECT_MAX_BYTES)
        return luaL_error(L, "orbitra.match takes texts of at most %d bytes", static_cast<int>(LuaSandbox::MATCH_SUBJECT_MAX_BYTES));
    LuaSandbox& box = *sandboxOf(L);
    char message[512] = {0};
    int results = 0;
    bool overMemory = false;
    {
        std::string error;
        const std::shared_ptr<Pattern> pattern = Pattern::compile(std::string_view(patternText, patternLength), error);
        if (!pattern) {
            keep(message, "pattern refused: " + error);
        } else {
            std::vector<std::string> groups;
            if (pattern->match(std::string_view(text, textLength), &groups) == Pattern::Result::Match) {
                std::size_t last = 0;
                std::size_t bytes = 0;
                for (std::size_t i = 0; i < groups.size(); ++i) {
                    if (!groups[i].empty()) last = i;
                    bytes += groups[i].size() + 64;
                }
                // The captures count against the memory cap; once they fit, they are pushed while
                // objects of this frame are alive, so those allocations are never refused.
                if (!box.claimMemory(bytes)) {
                    overMemory = true;
                } else {
                    box.setPushing(true);
                    for (std::size_t i = 0; i <= last; ++i) lua_pushlstring(L, groups[i].data(), groups[i].size());
                    box.setPushing(false);
                    results = static_cast<int>(last) + 1;
                }
            } else {
                lua_pushnil(L);
                results = 1;
            }
        }
    }
    if (overMemory) box.raise(L);
    if (message[0]) return luaL_error(L, "%s", message);
    box.afterLibraryCall(L);
    return results;
}

// A text a script hands out (a row, a spoken text): counted against the call's cap, then cut to
// TEXT_MAX_BYTES on a character boundary.
std::string outgoing(const char* text, std::size_t length) {
    std::string out(text, length);
    if (out.size() > LuaSandbox::TEXT_MAX_BYTES) {
        out.resize(Console::utf8CutLength(out, LuaSandbox::TEXT_MAX_BYTES - 3));
        out += "...";
    }
    return out;
}

// print: the values, separated by tabs, as one row.
int print(lua_State* L) {
    const int n = lua_gettop(L);
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    for (int i = 1; i <= n; ++i) {
        if (i > 1) luaL_addchar(&b, '\t');
        luaL_tolstring(L, i, nullptr);
        luaL_addvalue(&b);
    }
    luaL_pushresult(&b);
    std::size_t length = 0;
    const char* text = lua_tolstring(L, -1, &length);
    sandboxOf(L)->chargeOutput(L, length);
    sandboxOf(L)->engine().scriptEcho(outgoing(text, length));
    return 0;
}

// ---- os: time, clock, date, difftime

int osTime(lua_State* L) {
    if (lua_isnoneornil(L, 1)) {
        lua_pushinteger(L, static_cast<lua_Integer>(std::time(nullptr)));
        return 1;
    }
    luaL_checktype(L, 1, LUA_TTABLE);
    const struct {
        const char* key;
        int fallback;  // -1: required
        int offset;
    } fields[] = {{"year", -1, 1900}, {"month", -1, 1}, {"day", -1, 0}, {"hour", 12, 0}, {"min", 0, 0}, {"sec", 0, 0}};
    int values[6] = {};
    for (int i = 0; i < 6; ++i) {
        const int type = lua_getfield(L, 1, fields[i].key);
        lua_Integer value = fields[i].fallback;
        if (type == LUA_TNUMBER && lua_isinteger(L, -1)) {
            value = lua_tointeger(L, -1);
        } else if (type != LUA_TNIL || fields[i].fallback < 0) {
            return luaL_error(L, "field '%s' missing or not a whole number in date table", fields[i].key);
        }
        lua_pop(L, 1);
        if (value < -1000000 || value > 1000000) return luaL_error(L, "field '%s' is out of bounds", fields[i].key);
        values[i] = static_cast<int>(value) - fields[i].offset;
    }
    std::tm tm{};
    tm.tm_year = values[0];
    tm.tm_mon = values[1];
    tm.tm_mday = values[2];
    tm.tm_hour = values[3];
    tm.tm_min = values[4];
    tm.tm_sec = values[5];
    tm.tm_isdst = -1;
    const std::time_t t = std::mktime(&tm);
    if (t == static_cast<std::time_t>(-1)) return luaL_error(L, "time result cannot be represented");
    lua_pushinteger(L, static_cast<lua_Integer>(t));
    return 1;
}

int osClock(lua_State* L) {
    lua_pushnumber(L, static_cast<lua_Number>(std::clock()) / CLOCKS_PER_SEC);
    return 1;
}

int osDifftime(lua_State* L) {
    lua_pushnumber(L, static_cast<lua_Number>(luaL_checkinteger(L, 1)) - static_cast<lua_Number>(luaL_optinteger(L, 2, 0)));
    return 1;
}

int osDate(lua_State* L) {
    std::size_t length = 0;
    const char* format = luaL_optlstring(L, 1, "%c", &length);
    const std::time_t t = lua_isnoneornil(L, 2) ? std::time(nullptr) : static_cast<std::time_t>(luaL_checkinteger(L, 2));
    if (length > 200) return luaL_error(L, "date format too long");
    bool utc = false;
    if (*format == '!') {
        utc = true;
        ++format;
        --length;
    }
    std::tm tm{};
    if (!(utc ? gmtime_r(&t, &tm) : localtime_r(&t, &tm))) return luaL_error(L, "date result cannot be represented");
    if (std::strcmp(format, "*t") == 0) {
        lua_createtable(L, 0, 9);
        const auto set = [&](const char* key, int value) {
            lua_pushinteger(L, value);
            lua_setfield(L, -2, key);
        };
        set("year", tm.tm_year + 1900);
        set("month", tm.tm_mon + 1);
        set("day", tm.tm_mday);
        set("hour", tm.tm_hour);
        set("min", tm.tm_min);
        set("sec", tm.tm_sec);
        set("yday", tm.tm_yday + 1);
        set("wday", tm.tm_wday + 1);
        lua_pushboolean(L, tm.tm_isdst > 0);
        lua_setfield(L, -2, "isdst");
        return 1;
    }
    // Only the conversions of C99 strftime without modifiers.
    static constexpr const char* ALLOWED = "aAbBcCdDeFgGhHIjmMnprRStTuUVwWxXyYzZ%";
    for (std::size_t i = 0; i < length; ++i) {
        if (format[i] != '%') continue;
        if (i + 1 >= length || !std::strchr(ALLOWED, format[i + 1])) return luaL_error(L, "invalid conversion in date format");
        ++i;
    }
    char out[512];
    const std::size_t written = std::strftime(out, sizeof out, format, &tm);
    lua_pushlstring(L, out, written);
    return 1;
}

// ---- orbitra

// Copies `message` into a fixed buffer so that the caller can raise it once its own objects are gone.
void keep(char (&buffer)[512], const std::string& message) { std::snprintf(buffer, sizeof buffer, "%s", message.c_str()); }

int orbitraSend(lua_State* L) {
    std::size_t length = 0;
    const char* text = luaL_checklstring(L, 1, &length);
    if (length > Console::COMMAND_MAX_BYTES)
        return luaL_error(L, "a command is at most %d bytes (this one has %d)", static_cast<int>(Console::COMMAND_MAX_BYTES),
                          static_cast<int>(length));
    // Counted by the engine as it sends (a send the rate limit refuses hands nothing out).
    sandboxOf(L)->engine().scriptSend(std::string(text, length));
    reraiseIfAborting(L);
    return 0;
}

int orbitraEcho(lua_State* L) {
    std::size_t length = 0;
    const char* text = luaL_tolstring(L, 1, &length);
    sandboxOf(L)->chargeOutput(L, length);
    sandboxOf(L)->engine().scriptEcho(outgoing(text, length));
    return 0;
}

int orbitraSpeak(lua_State* L) {
    std::size_t length = 0;
    const char* text = luaL_tolstring(L, 1, &length);
    sandboxOf(L)->chargeOutput(L, length);
    sandboxOf(L)->engine().scriptSpeak(outgoing(text, length));
    return 0;
}

// Makes a rule whose action is the function at `fnIndex`; pushes its handle. Raises on a bad rule.
int makeRule(lua_State* L, RuleKind kind, const char* name, const char* detail, double seconds, int fnIndex) {
    int ref = -1;
    if (fnIndex > 0) {
        luaL_checktype(L, fnIndex, LUA_TFUNCTION);
        lua_pushvalue(L, fnIndex);
        ref = luaL_ref(L, LUA_REGISTRYINDEX);
    }
    char message[512] = {0};
    uint64_t id = 0;
    {
        const std::optional<std::string> error =
            sandboxOf(L)->engine().addScriptRule(kind, name ? name : "", detail ? detail : "", seconds, ref, &id);
        if (error) keep(message, *error);
    }
    if (message[0]) {
        if (ref >= 0) luaL_unref(L, LUA_REGISTRYINDEX, ref);
        return luaL_error(L, "%s", message);
    }
    // The handle: { id = n, stop = function }, stop() or handle:stop() removes the rule.
    lua_createtable(L, 0, 2);
    lua_pushinteger(L, static_cast<lua_Integer>(id));
    lua_setfield(L, -2, "id");
    lua_pushinteger(L, static_cast<lua_Integer>(id));
    lua_pushcclosure(
        L,
        [](lua_State* S) -> int {
            sandboxOf(S)->engine().removeRule(static_cast<uint64_t>(lua_tointeger(S, lua_upvalueindex(1))));
            return 0;
        },
        1);
    lua_setfield(L, -2, "stop");
    return 1;
}

int orbitraAlias(lua_State* L) { return makeRule(L, RuleKind::Alias, luaL_checkstring(L, 1), nullptr, 0, 2); }
int orbitraTrigger(lua_State* L) { return makeRule(L, RuleKind::Trigger, luaL_checkstring(L, 1), nullptr, 0, 2); }
int orbitraHighlight(lua_State* L) { return makeRule(L, RuleKind::Highlight, luaL_checkstring(L, 1), luaL_checkstring(L, 2), 0, 0); }
int orbitraGag(lua_State* L) { return makeRule(L, RuleKind::Gag, luaL_checkstring(L, 1), nullptr, 0, 0); }
int orbitraTimer(lua_State* L) {
    const double seconds = static_cast<double>(luaL_checknumber(L, 1));
    return makeRule(L, RuleKind::Timer, nullptr, nullptr, seconds, 2);
}

int orbitraPlayer(lua_State* L) {
    const PlayerState& p = sandboxOf(L)->engine().player();
    lua_createtable(L, 0, 3 + static_cast<int>(p.counters.size()));
    lua_pushlstring(L, p.name.data(), p.name.size());
    lua_setfield(L, -2, "name");
    lua_pushlstring(L, p.system.data(), p.system.size());
    lua_setfield(L, -2, "system");
    lua_pushlstring(L, p.site.data(), p.site.size());
    lua_setfield(L, -2, "site");
    for (const auto& [key, value] : p.counters) {
        lua_pushinteger(L, static_cast<lua_Integer>(value));
        lua_setfield(L, -2, key.c_str());
    }
    return 1;
}

// orbitra.route(to): the systems of the fewest-jumps route from where the player is, each system
// jumped to in order (an empty table when the player is there); nil and the reason when there is none.
int orbitraRoute(lua_State* L) {
    std::size_t length = 0;
    const char* to = luaL_checklstring(L, 1, &length);
    if (length > Console::COMMAND_MAX_BYTES)
        return luaL_error(L, "a system's name is at most %d bytes", static_cast<int>(Console::COMMAND_MAX_BYTES));
    LuaSandbox& sandbox = *sandboxOf(L);
    const Engine::Trips& trips = sandbox.engine().trips();
    if (!trips.route) {
        lua_pushnil(L);
        lua_pushliteral(L, "trips are not available in this client");
        return 2;
    }
    char message[512] = {0};
    bool found = false;
    bool overMemory = false;
    {
        std::string error;
        if (const std::optional<std::vector<std::string>> route = trips.route(std::string(to, length), error)) {
            found = true;
            std::size_t bytes = 64;
            for (const std::string& system : *route) bytes += system.size() + 64;
            // The names count against the memory cap; once they fit, they are pushed while objects
            // of this frame are alive, so those allocations are never refused.
            if (!sandbox.claimMemory(bytes)) {
                overMemory = true;
            } else {
                sandbox.setPushing(true);
                lua_createtable(L, static_cast<int>(route->size()), 0);
                for (std::size_t i = 0; i < route->size(); ++i) {
                    lua_pushlstring(L, (*route)[i].data(), (*route)[i].size());
                    lua_rawseti(L, -2, static_cast<lua_Integer>(i + 1));
                }
                sandbox.setPushing(false);
            }
        } else {
            keep(message, error);
        }
    }
    if (overMemory) sandbox.raise(L);
    sandbox.afterLibraryCall(L);
    if (!found) {
        lua_pushnil(L);
        lua_pushstring(L, message);
        return 2;
    }
    return 1;
}

// orbitra.go(to): starts the autopilot's trip to a system; orbitra.go() continues the last one.
int orbitraGo(lua_State* L) {
    std::size_t length = 0;
    const char* to = luaL_optlstring(L, 1, "", &length);
    if (length > Console::COMMAND_MAX_BYTES)
        return luaL_error(L, "a system's name is at most %d bytes", static_cast<int>(Console::COMMAND_MAX_BYTES));
    const Engine::Trips& trips = sandboxOf(L)->engine().trips();
    if (!trips.go) return luaL_error(L, "trips are not available in this client");
    trips.go(std::string(to, length));
    reraiseIfAborting(L);
    return 0;
}

int orbitraStop(lua_State* L) {
    const Engine::Trips& trips = sandboxOf(L)->engine().trips();
    if (!trips.stop) return luaL_error(L, "trips are not available in this client");
    trips.stop();
    reraiseIfAborting(L);
    return 0;
}

int orbitraOn(lua_State* L) {
    const char* event = luaL_checkstring(L, 1);
    luaL_checktype(L, 2, LUA_TFUNCTION);
    static constexpr const char* EVENTS[] = {"connected", "disconnected", "system", "site", "arrived", "autopilot_stopped"};
    bool known = false;
    for (const char* e : EVENTS) known = known || std::strcmp(e, event) == 0;
    if (!known) return luaL_error(L, "unknown event '%s' (connected, disconnected, system, site, arrived, autopilot_stopped)", event);
    lua_pushvalue(L, 2);
    const int ref = luaL_ref(L, LUA_REGISTRYINDEX);
    sandboxOf(L)->engine().addEventHandler(event, ref);
    return 0;
}

}  // namespace

LuaSandbox& LuaSandbox::of(lua_State* L) { return *sandboxOf(L); }

void* LuaSandbox::allocate(void* ud, void* ptr, std::size_t osize, std::size_t nsize) {
    auto* self = static_cast<LuaSandbox*>(ud);
    if (!ptr) osize = 0;
    if (nsize == 0) {
        std::free(ptr);
        self->used_ -= osize;
        return nullptr;
    }
    // The cap holds inside calls; the client's own pushes between calls are small and always fit.
    const bool capped = nsize > osize && self->depth_ > 0 && !self->pushing_;
    // Large blocks cost time to fill (a concatenation, a buffer) where no hook runs: after every
    // LARGE_BYTES_BETWEEN_CHECKS of them the clock is read, and past the call's time they are refused.
    if (capped && nsize - osize >= LARGE_BLOCK_BYTES) {
        self->largeBytes_ += nsize - osize;
        if (!self->aborting_ && self->largeBytes_ >= LARGE_BYTES_BETWEEN_CHECKS &&
            std::chrono::steady_clock::now() - self->started_ > std::chrono::duration<double>(self->limits_.seconds)) {
            self->aborting_ = true;
            self->abortMessage_ =
                std::string(self->where_) + "ran longer than " + std::to_string(static_cast<int>(self->limits_.seconds * 1000)) + " ms";
        }
        if (self->largeBytes_ >= LARGE_BYTES_BETWEEN_CHECKS) self->largeBytes_ = 0;
        if (self->aborting_) return nullptr;  // also when Lua collects and asks again
    }
    if (capped && self->used_ + (nsize - osize) > self->limits_.memoryBytes) {
        if (!self->aborting_) {
            self->memoryExceeded_ = true;
            self->aborting_ = true;
            self->abortMessage_ =
                std::string(self->where_) + "used up its " + std::to_string(self->limits_.memoryBytes >> 20) + " MiB of memory";
        }
        return nullptr;
    }
    void* grown = std::realloc(ptr, nsize);
    if (!grown) return nullptr;
    self->used_ = self->used_ - osize + nsize;
    return grown;
}

LuaSandbox::LuaSandbox(Engine& engine) : LuaSandbox(engine, Limits{}) {}

LuaSandbox::LuaSandbox(Engine& engine, Limits limits) : engine_(engine), limits_(limits) {
    L_ = lua_newstate(&LuaSandbox::allocate, this);
    if (!L_) return;
    *static_cast<LuaSandbox**>(lua_getextraspace(L_)) = this;
    openLibraries();
    lua_sethook(L_, budgetHook, LUA_MASKCOUNT, HOOK_EVERY);
}

LuaSandbox::~LuaSandbox() {
    if (L_) lua_close(L_);
}

void LuaSandbox::openLibraries() {
    const struct {
        const char* name;
        lua_CFunction open;
    } libraries[] = {{"_G", luaopen_base},
                     {LUA_STRLIBNAME, luaopen_string},
                     {LUA_TABLIBNAME, luaopen_table},
                     {LUA_MATHLIBNAME, luaopen_math},
                     {LUA_UTF8LIBNAME, luaopen_utf8},
                     {LUA_COLIBNAME, luaopen_coroutine}};
    for (const auto& library : libraries) {
        luaL_requiref(L_, library.name, library.open, 1);
        lua_pop(L_, 1);
    }
    lua_pushglobaltable(L_);
    const int globals = lua_gettop(L_);
    const auto wrap = [&](int table, const char* name, lua_CFunction with) {
        lua_getfield(L_, table, name);
        lua_pushcclosure(L_, with, 1);
        lua_setfield(L_, table, name);
    };
    const auto price = [&](int table, const char* library, const char* name, Price how, lua_CFunction with = priced) {
        lua_getfield(L_, table, name);
        lua_pushinteger(L_, static_cast<lua_Integer>(how));
        lua_pushfstring(L_, "%s.%s", library, name);
        lua_pushcclosure(L_, with, 3);
        lua_setfield(L_, table, name);
    };
    const auto replace = [&](int table, const char* name, lua_CFunction with) {
        lua_pushcfunction(L_, with);
        lua_setfield(L_, table, name);
    };
    wrap(globals, "pcall", guarded);
    wrap(globals, "xpcall", guarded);
    wrap(globals, "load", scriptLoad);
    wrap(globals, "setmetatable", noFinalizerSetmetatable);
    wrap(globals, "rawset", guardedRawset);
    price(globals, "_G", "tostring", Price::None);
    price(globals, "_G", "tonumber", Price::None);
    replace(globals, "collectgarbage", limitedCollectgarbage);
    replace(globals, "print", print);

    lua_getfield(L_, globals, LUA_COLIBNAME);
    wrap(lua_gettop(L_), "resume", guarded);
    lua_pop(L_, 1);

    lua_getfield(L_, globals, LUA_STRLIBNAME);
    const int string = lua_gettop(L_);
    lua_pushnil(L_);
    lua_setfield(L_, string, "dump");
    price(string, "string", "find", Price::Find);
    price(string, "string", "match", Price::Pattern);
    price(string, "string", "gmatch", Price::PatternEverywhere, pricedGmatch);
    price(string, "string", "gsub", Price::Pattern);
    price(string, "string", "format", Price::Format);
    for (const char* name : {"char", "lower", "upper", "reverse", "pack", "unpack", "packsize"})
        price(string, "string", name, Price::Bytes);
    price(string, "string", "byte", Price::Values);
    price(string, "string", "sub", Price::None);
    replace(string, "rep", stringRep);
    lua_pop(L_, 1);

    lua_getfield(L_, globals, LUA_TABLIBNAME);
    const int table = lua_gettop(L_);
    replace(table, "insert", tableInsert);
    replace(table, "remove", tableRemove);
    replace(table, "move", tableMove);
    replace(table, "concat", tableConcat);
    price(table, "table", "sort", Price::Sort);
    price(table, "table", "unpack", Price::Unpack);
    lua_pop(L_, 1);

    lua_getfield(L_, globals, LUA_UTF8LIBNAME);
    for (const char* name : {"char", "len", "offset"}) price(lua_gettop(L_), "utf8", name, Price::Bytes);
    price(lua_gettop(L_), "utf8", "codepoint", Price::Values);
    lua_pop(L_, 1);

    const luaL_Reg os[] = {{"time", osTime}, {"clock", osClock}, {"date", osDate}, {"difftime", osDifftime}, {nullptr, nullptr}};
    luaL_newlib(L_, os);
    lua_setfield(L_, globals, "os");

    const luaL_Reg orbitra[] = {{"send", orbitraSend},       {"echo", orbitraEcho},     {"alias", orbitraAlias},
                                {"trigger", orbitraTrigger}, {"timer", orbitraTimer},   {"highlight", orbitraHighlight},
                                {"gag", orbitraGag},         {"player", orbitraPlayer}, {"on", orbitraOn},
                                {"match", orbitraMatch},     {"speak", orbitraSpeak},   {"route", orbitraRoute},
                                {"go", orbitraGo},           {"stop", orbitraStop},     {nullptr, nullptr}};
    luaL_newlib(L_, orbitra);
    lua_setfield(L_, globals, ORBITRA);
    lua_pop(L_, 1);
    protectSharedTables();
}

// The globals a script may read, the shared tables as read-only views, and the strings' metatable
// closed (its __index would otherwise change every string's methods for every script).
void LuaSandbox::protectSharedTables() {
    lua_newtable(L_);
    lua_createtable(L_, 0, 1);
    lua_pushliteral(L_, "k");
    lua_setfield(L_, -2, "__mode");
    lua_setmetatable(L_, -2);
    lua_rawsetp(L_, LUA_REGISTRYINDEX, &READ_ONLY_KEY);
    lua_newtable(L_);
    lua_rawsetp(L_, LUA_REGISTRYINDEX, &ENVIRONMENTS_KEY);

    lua_pushglobaltable(L_);
    const int globals = lua_gettop(L_);
    lua_newtable(L_);
    const int allowed = lua_gettop(L_);
    static constexpr const char* FUNCTIONS[] = {"assert", "collectgarbage", "error",    "getmetatable", "ipairs", "load",   "next",
                                                "pairs",  "pcall",          "print",    "rawequal",     "rawget", "rawlen", "rawset",
                                                "select", "setmetatable",   "tonumber", "tostring",     "type",   "xpcall", "_VERSION"};
    for (const char* name : FUNCTIONS) {
        lua_getfield(L_, globals, name);
        lua_setfield(L_, allowed, name);
    }
    for (const char* name : {LUA_STRLIBNAME, LUA_TABLIBNAME, LUA_MATHLIBNAME, LUA_UTF8LIBNAME, LUA_COLIBNAME, "os", ORBITRA}) {
        lua_getfield(L_, globals, name);
        pushReadOnly(L_, -1, name);
        lua_setfield(L_, allowed, name);
        lua_pop(L_, 1);
    }
    lua_rawsetp(L_, LUA_REGISTRYINDEX, &ALLOWED_KEY);

    // The strings' metatable: getmetatable('') gives a read-only view of { __index = string }.
    lua_pushliteral(L_, "");
    if (lua_getmetatable(L_, -1)) {
        lua_createtable(L_, 0, 1);
        lua_rawgetp(L_, LUA_REGISTRYINDEX, &ALLOWED_KEY);
        lua_getfield(L_, -1, LUA_STRLIBNAME);
        lua_setfield(L_, -3, "__index");
        lua_pop(L_, 1);
        pushReadOnly(L_, -1, "the strings' metatable");
        lua_setfield(L_, -3, "__metatable");
        lua_pop(L_, 2);
    }
    lua_pop(L_, 2);
}

void LuaSandbox::pushEnvironment(lua_State* L, const std::string& script) {
    lua_rawgetp(L, LUA_REGISTRYINDEX, &ENVIRONMENTS_KEY);
    lua_pushlstring(L, script.data(), script.size());
    if (lua_rawget(L, -2) == LUA_TTABLE) {
        lua_remove(L, -2);
        return;
    }
    lua_pop(L, 1);
    // The allowed globals are copied in (a script may replace or hide them in its own environment,
    // even give it another metatable, and harms no other); the metatable makes other names errors.
    lua_createtable(L, 0, 32);
    lua_pushvalue(L, -1);
    lua_setfield(L, -2, "_G");
    lua_rawgetp(L, LUA_REGISTRYINDEX, &ALLOWED_KEY);
    lua_pushnil(L);
    while (lua_next(L, -2)) {
        lua_pushvalue(L, -2);
        lua_insert(L, -2);
        lua_rawset(L, -5);
    }
    lua_pop(L, 1);
    lua_createtable(L, 0, 1);
    lua_rawgetp(L, LUA_REGISTRYINDEX, &ALLOWED_KEY);
    lua_pushcclosure(L, globalOrError, 1);
    lua_setfield(L, -2, "__index");
    lua_setmetatable(L, -2);
    lua_pushlstring(L, script.data(), script.size());
    lua_pushvalue(L, -2);
    lua_rawset(L, -4);
    lua_remove(L, -2);
}

void LuaSandbox::stop(lua_State* L, const std::string& message) {
    if (aborting_) return;
    lua_Debug ar{};
    for (int level = 0; lua_getstack(L, level, &ar); ++level) {
        if (lua_getinfo(L, "Sl", &ar) && ar.currentline > 0) {
            std::snprintf(where_, sizeof where_, "%s:%d: ", ar.short_src, ar.currentline);
            break;
        }
    }
    aborting_ = true;
    abortMessage_ = std::string(where_) + message;
}

void LuaSandbox::afterLibraryCall(lua_State* L) {
    if (aborting_) raise(L);
    if (depth_ == 0) return;
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
    if (elapsed <= limits_.seconds) return;
    stop(L, "ran longer than " + std::to_string(static_cast<int>(limits_.seconds * 1000)) + " ms");
    raise(L);
}

void LuaSandbox::chargeOutput(lua_State* L, std::size_t bytes) {
    if (aborting_) raise(L);
    if (countOutput(bytes)) return;
    stop(L, "handed out more than " + std::to_string(limits_.outputBytes >> 10) + " KiB of rows and commands");
    raise(L);
}

bool LuaSandbox::countOutput(std::size_t bytes) {
    if (depth_ == 0) return true;
    output_ += std::min(bytes, TEXT_MAX_BYTES) + ROW_OVERHEAD;
    if (output_ <= limits_.outputBytes) return true;
    if (!aborting_) {
        aborting_ = true;
        abortMessage_ =
            std::string(where_) + "handed out more than " + std::to_string(limits_.outputBytes >> 10) + " KiB of rows and commands";
    }
    return false;
}

bool LuaSandbox::claimMemory(std::size_t bytes) {
    if (depth_ == 0 || used_ + bytes <= limits_.memoryBytes) return !aborting_;
    if (!aborting_) {
        memoryExceeded_ = true;
        aborting_ = true;
        abortMessage_ = std::string(where_) + "used up its " + std::to_string(limits_.memoryBytes >> 20) + " MiB of memory";
    }
    return false;
}

void LuaSandbox::checkBudget(lua_State* L) {
    if (aborting_) raise(L);
    instructions_ += HOOK_EVERY;
    lua_Debug ar{};
    if (lua_getstack(L, 0, &ar) && lua_getinfo(L, "Sl", &ar) && ar.currentline > 0) {
        std::snprintf(where_, sizeof where_, "%s:%d: ", ar.short_src, ar.currentline);
    }
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
    if (elapsed > limits_.seconds) {
        aborting_ = true;
        abortMessage_ = std::string(where_) + "ran longer than " + std::to_string(static_cast<int>(limits_.seconds * 1000)) + " ms";
    } else if (instructions_ > limits_.instructions) {
        aborting_ = true;
        abortMessage_ = std::string(where_) + "ran more than " + std::to_string(limits_.instructions) + " instructions";
    }
    // Raised only here, once the messages' temporaries are gone (the error unwinds past this frame).
    if (aborting_) raise(L);
}

void LuaSandbox::raise(lua_State* L) {
    lua_pushlstring(L, abortMessage_.data(), abortMessage_.size());
    lua_error(L);
    __builtin_unreachable();
}

LuaSandbox::Outcome LuaSandbox::call(int nargs) {
    Outcome out;
    if (aborting_) {
        lua_pop(L_, nargs + 1);
        out.ok = false;
        out.overBudget = true;
        out.error = abortMessage_;
        return out;
    }
    if (depth_ == 0) {
        started_ = std::chrono::steady_clock::now();
        instructions_ = 0;
        output_ = 0;
        largeBytes_ = 0;
        memoryExceeded_ = false;
        where_[0] = 0;
    }
    ++depth_;
    const int rc = lua_pcall(L_, nargs, 0, 0);
    --depth_;
    if (rc != LUA_OK) {
        out.ok = false;
        out.overBudget = aborting_ || memoryExceeded_ || rc == LUA_ERRMEM;
        if (aborting_) {
            out.error = abortMessage_;
        } else if (rc == LUA_ERRMEM) {
            out.error = std::string(where_) + "ran out of memory";
        } else {
            const char* message = lua_tostring(L_, -1);
            out.error = message ? message : "an error that is not a text";
        }
        lua_pop(L_, 1);
    }
    if (depth_ == 0) {
        if (!out.ok) lua_gc(L_, LUA_GCCOLLECT, 0);
        aborting_ = false;
        memoryExceeded_ = false;
    }
    return out;
}

LuaSandbox::Outcome LuaSandbox::runChunk(const std::string& code, const std::string& chunkName, const std::string& script) {
    if (!L_) return {false, false, "Lua is not available"};
    if (aborting_) return {false, true, abortMessage_};
    if (luaL_loadbufferx(L_, code.data(), code.size(), chunkName.c_str(), "t") != LUA_OK) {
        const char* message = lua_tostring(L_, -1);
        Outcome out{false, false, message ? message : "does not load"};
        lua_pop(L_, 1);
        return out;
    }
    pushing_ = true;
    pushEnvironment(L_, script);
    pushing_ = false;
    lua_setupvalue(L_, -2, 1);  // the chunk's _ENV
    return call(0);
}

LuaSandbox::Outcome LuaSandbox::callAlias(int ref, const std::string& args) {
    if (!L_) return {false, false, "Lua is not available"};
    pushing_ = true;
    lua_rawgeti(L_, LUA_REGISTRYINDEX, ref);
    lua_pushlstring(L_, args.data(), args.size());
    const std::vector<std::string> words = aliasValues(args);
    lua_createtable(L_, static_cast<int>(words.size()), 0);
    lua_Integer n = 0;
    for (std::size_t i = 1; i < words.size() && !words[i].empty(); ++i) {
        lua_pushlstring(L_, words[i].data(), words[i].size());
        lua_rawseti(L_, -2, ++n);
    }
    pushing_ = false;
    return call(2);
}

LuaSandbox::Outcome LuaSandbox::callTrigger(int ref, const std::string& row, const std::vector<std::string>& groups) {
    if (!L_) return {false, false, "Lua is not available"};
    pushing_ = true;
    lua_rawgeti(L_, LUA_REGISTRYINDEX, ref);
    lua_pushlstring(L_, row.data(), row.size());
    lua_createtable(L_, static_cast<int>(groups.size()), 1);
    for (std::size_t i = 0; i < groups.size(); ++i) {
        lua_pushlstring(L_, groups[i].data(), groups[i].size());
        lua_rawseti(L_, -2, static_cast<lua_Integer>(i));
    }
    pushing_ = false;
    return call(2);
}

LuaSandbox::Outcome LuaSandbox::callPlain(int ref) {
    if (!L_) return {false, false, "Lua is not available"};
    pushing_ = true;
    lua_rawgeti(L_, LUA_REGISTRYINDEX, ref);
    pushing_ = false;
    return call(0);
}

LuaSandbox::Outcome LuaSandbox::callEvent(int ref, const std::string& value, const std::string& previous) {
    if (!L_) return {false, false, "Lua is not available"};
    pushing_ = true;
    lua_rawgeti(L_, LUA_REGISTRYINDEX, ref);
    lua_pushlstring(L_, value.data(), value.size());
    lua_pushlstring(L_, previous.data(), previous.size());
    pushing_ = false;
    return call(2);
}

void LuaSandbox::release(int ref) {
    if (L_ && ref >= 0) luaL_unref(L_, LUA_REGISTRYINDEX, ref);
}

}  // namespace ROZUdeduz::Automation
