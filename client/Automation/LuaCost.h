#pragma once

// What a call of one of Lua's C library functions may cost before it returns. The budget hook only
// runs between Lua instructions, so the sandbox prices every library function that can loop or
// allocate on its own and refuses a call whose price is over WORK_MAX; the clock is read again after
// each call. One unit is about a nanosecond of work (the sandbox benchmark
// prints the time per unit of the worst cases), so a call at the cap takes some 20 ms, a fifth of a
// call's budget. Pure functions, no Lua state: tested as tables of patterns and lengths.
#include <cstddef>
#include <string_view>

namespace ROZUdeduz::Automation {

inline constexpr double WORK_MAX = 2e7;

// Units per step of Lua's pattern matcher (one character tested against one pattern item).
inline constexpr double PATTERN_STEP_UNITS = 4;

// The worst case of Lua's pattern matcher for `pattern` over a subject of `subjectLength` bytes, in
// steps: each start position (one when the pattern is anchored with ^) times the cost of matching
// the items from there. An item that repeats (*, +, -) tries the rest of the pattern after every
// length it can take; ? tries it twice; a set costs its length per character; %b scans to the end
// of the subject, a back-reference (%1 to %9) compares up to the subject's length, %f tests its set
// once. `startsAnywhere`: gmatch and gsub try every position even when the pattern begins with ^.
double patternSteps(std::string_view pattern, std::size_t subjectLength, bool startsAnywhere = false);

// string.find(s, p, init, true): a search for the bytes of `needle` at every position.
double plainFindSteps(std::size_t needleLength, std::size_t subjectLength);

// string.format: the text of the format, the texts it puts in, and each conversion (a number
// written with a width of up to 99 and a precision of up to 99).
double formatUnits(std::string_view format, std::size_t insertedBytes);

}  // namespace ROZUdeduz::Automation
