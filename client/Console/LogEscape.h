#pragma once

// Text from outside the program (the server's messages, the client's own files) made safe for a
// terminal. Every log line that carries such text passes it through escapeForLog, so a chat line
// cannot set the terminal's title, clear it, ring its bell or start a forged line of its own; the
// windows draw their rows through it too, so that what the server sent is seen, never acted on.
//
// The escaping, byte by byte, with everything else (printable ASCII, tab, valid UTF-8) kept as is:
//   line feed, carriage return          \n  \r
//   other C0 controls (not tab), DEL    \xHH   (two lowercase hex digits: ESC is \x1b, BEL \x07)
//   C1 controls U+0080..U+009F          \u00HH (valid UTF-8 characters, named by code point)
//   bytes that are not UTF-8            \xHH   for each byte: stray continuation bytes, overlong
//                                              forms, surrogates, code points above U+10FFFF and
//                                              sequences cut short
// A backslash is kept as it is: the escaping protects the terminal, it is not meant to be undone.
#include <cstddef>
#include <string>
#include <string_view>

namespace ROZUdeduz::Console {

// `text` with every control character and every byte that is not UTF-8 written as above.
std::string escapeForLog(std::string_view text);

// True when escapeForLog would change `text` (a cheap check for callers that draw every frame).
bool needsLogEscaping(std::string_view text);

}  // namespace ROZUdeduz::Console
