#include "Automation/LuaSandbox.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <lua.hpp>

#include "Automation/Engine.h"
#include "Automation/Pattern.h"

namespace ROZUdeduz::Automation {

namespace {

constexpr int HOOK_EVERY = 1000;  // instructions between budget checks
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

// load: text chunks only (no precompiled bytecode).
int textOnlyLoad(lua_State* L) {
    lua_settop(L, 4);
    lua_pushliteral(L, "t");
    lua_replace(L, 3);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, 4, LUA_MULTRET);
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
        return 1;
    }
    return luaL_error(L, "collectgarbage(\"%s\") is not available to scripts", option);
}

void keep(char (&buffer)[512], const std::string& message);

// string.find, match, gmatch and gsub (upvalue 1: the original): Lua's pattern matcher backtracks
// without ever reaching the budget hook, so a pattern whose worst case on the subject's length is
// beyond PATTERN_COST_MAX steps is refused before it runs. The estimate: the subject's length for
// each *, + or - item, 2 for each ? item, and the length again when the pattern is not anchored.
// orbitra.match offers PCRE2 with its match limit for what this refuses.
constexpr double PATTERN_COST_MAX = 1e9;

int costCheckedPatternFunction(lua_State* L) {
    std::size_t subjectLength = 0;
    std::size_t patternLength = 0;
    const bool plain = lua_toboolean(L, 4) && lua_isnumber(L, 3);  // string.find(s, p, init, plain)
    if (lua_type(L, 1) == LUA_TSTRING && lua_type(L, 2) == LUA_TSTRING && !plain) {
        lua_tolstring(L, 1, &subjectLength);
        const char* pattern = lua_tolstring(L, 2, &patternLength);
        const double n = static_cast<double>(subjectLength) + 1;
        double cost = (patternLength > 0 && pattern[0] == '^') ? 1 : n;
        bool inSet = false;
        for (std::size_t i = 0; i < patternLength && cost <= PATTERN_COST_MAX; ++i) {
            const char c = pattern[i];
            if (c == '%') {
                ++i;
            } else if (inSet) {
                if (c == ']') inSet = false;
            } else if (c == '[') {
                inSet = true;
                if (i + 1 < patternLength && pattern[i + 1] == ']') ++i;
            } else if (c == '*' || c == '+' || c == '-') {
                cost *= n;
            } else if (c == '?') {
                cost *= 2;
            }
        }
        if (cost > PATTERN_COST_MAX) {
            return luaL_error(L, "pattern too costly for a text of %d bytes (anchor it with ^, repeat fewer items, or use orbitra.match)",
                              static_cast<int>(subjectLength));
        }
    }
    const int n = lua_gettop(L);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, n, LUA_MULTRET);
    return lua_gettop(L);
}

// orbitra.match(text, pattern): PCRE2 (the triggers' regular expressions) under the match limit;
// nil, or the whole match followed by the captures.
int orbitraMatch(lua_State* L) {
    std::size_t textLength = 0;
    std::size_t patternLength = 0;
    const char* text = luaL_checklstring(L, 1, &textLength);
    const char* patternText = luaL_checklstring(L, 2, &patternLength);
    char message[512] = {0};
    int results = 0;
    {
        std::string error;
        const std::shared_ptr<Pattern> pattern = Pattern::compile(std::string_view(patternText, patternLength), error);
        if (!pattern) {
            keep(message, "pattern refused: " + error);
        } else {
            std::vector<std::string> groups;
            if (pattern->match(std::string_view(text, textLength), &groups) == Pattern::Result::Match) {
                std::size_t last = 0;
                for (std::size_t i = 0; i < groups.size(); ++i)
                    if (!groups[i].empty()) last = i;
                // Pushed while objects of this frame are alive: allocations here are never refused.
                sandboxOf(L)->setPushing(true);
                for (std::size_t i = 0; i <= last; ++i) lua_pushlstring(L, groups[i].data(), groups[i].size());
                sandboxOf(L)->setPushing(false);
                results = static_cast<int>(last) + 1;
            } else {
                lua_pushnil(L);
                results = 1;
            }
        }
    }
    if (message[0]) return luaL_error(L, "%s", message);
    return results;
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
    sandboxOf(L)->engine().scriptEcho(std::string(text, length));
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
    sandboxOf(L)->engine().scriptSend(std::string(text, length));
    reraiseIfAborting(L);
    return 0;
}

int orbitraEcho(lua_State* L) {
    std::size_t length = 0;
    const char* text = luaL_tolstring(L, 1, &length);
    sandboxOf(L)->engine().scriptEcho(std::string(text, length));
    return 0;
}

int orbitraSpeak(lua_State* L) {
    std::size_t length = 0;
    const char* text = luaL_tolstring(L, 1, &length);
    sandboxOf(L)->engine().scriptSpeak(std::string(text, length));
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

int orbitraOn(lua_State* L) {
    const char* event = luaL_checkstring(L, 1);
    luaL_checktype(L, 2, LUA_TFUNCTION);
    static constexpr const char* EVENTS[] = {"connected", "disconnected", "system", "site"};
    bool known = false;
    for (const char* e : EVENTS) known = known || std::strcmp(e, event) == 0;
    if (!known) return luaL_error(L, "unknown event '%s' (connected, disconnected, system, site)", event);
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
    if (nsize > osize && self->depth_ > 0 && !self->pushing_ && self->used_ + (nsize - osize) > self->limits_.memoryBytes) {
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
    for (const char* name : {"dofile", "loadfile", "require", "module"}) {
        lua_pushnil(L_);
        lua_setfield(L_, -2, name);
    }
    const auto wrap = [&](int table, const char* name, lua_CFunction with) {
        lua_getfield(L_, table, name);
        lua_pushcclosure(L_, with, 1);
        lua_setfield(L_, table, name);
    };
    const int globals = lua_gettop(L_);
    wrap(globals, "pcall", guarded);
    wrap(globals, "xpcall", guarded);
    wrap(globals, "load", textOnlyLoad);
    wrap(globals, "setmetatable", noFinalizerSetmetatable);
    lua_pushcfunction(L_, limitedCollectgarbage);
    lua_setfield(L_, globals, "collectgarbage");
    lua_pushcfunction(L_, print);
    lua_setfield(L_, globals, "print");

    lua_getfield(L_, globals, LUA_COLIBNAME);
    wrap(lua_gettop(L_), "resume", guarded);
    lua_pop(L_, 1);
    lua_getfield(L_, globals, LUA_STRLIBNAME);
    lua_pushnil(L_);
    lua_setfield(L_, -2, "dump");
    for (const char* name : {"find", "match", "gmatch", "gsub"}) wrap(lua_gettop(L_), name, costCheckedPatternFunction);
    lua_pop(L_, 1);

    const luaL_Reg os[] = {{"time", osTime}, {"clock", osClock}, {"date", osDate}, {"difftime", osDifftime}, {nullptr, nullptr}};
    luaL_newlib(L_, os);
    lua_setfield(L_, globals, "os");

    const luaL_Reg orbitra[] = {{"send", orbitraSend},       {"echo", orbitraEcho},     {"alias", orbitraAlias},
                                {"trigger", orbitraTrigger}, {"timer", orbitraTimer},   {"highlight", orbitraHighlight},
                                {"gag", orbitraGag},         {"player", orbitraPlayer}, {"on", orbitraOn},
                                {"match", orbitraMatch},     {"speak", orbitraSpeak},   {nullptr, nullptr}};
    luaL_newlib(L_, orbitra);
    lua_setfield(L_, globals, ORBITRA);
    lua_pop(L_, 1);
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

LuaSandbox::Outcome LuaSandbox::runChunk(const std::string& code, const std::string& chunkName) {
    if (!L_) return {false, false, "Lua is not available"};
    if (luaL_loadbufferx(L_, code.data(), code.size(), chunkName.c_str(), "t") != LUA_OK) {
        const char* message = lua_tostring(L_, -1);
        Outcome out{false, false, message ? message : "does not load"};
        lua_pop(L_, 1);
        return out;
    }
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
