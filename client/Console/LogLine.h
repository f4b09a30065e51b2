#pragma once

// One log line written with a single insertion and flushed, so that lines of the main thread and
// the network thread never mix.
#include <ostream>
#include <sstream>

namespace ROZUdeduz::Console {

template <class... Parts>
void logLine(std::ostream& stream, const Parts&... parts) {
    std::ostringstream line;
    (line << ... << parts);
    line << '\n';
    stream << line.str() << std::flush;
}

}  // namespace ROZUdeduz::Console
