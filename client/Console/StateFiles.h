#pragma once

// Where the client keeps its own files, and the two ways it writes them. Follows the XDG
// base-directory layout: state (history, transcripts) under $XDG_STATE_HOME/orbitra, falling back
// to ~/.local/state/orbitra; settings under $XDG_CONFIG_HOME/orbitra, falling back to
// ~/.config/orbitra. A relative XDG variable is ignored, as the XDG rules say. Nothing here throws:
// every failure comes back as false with a reason fit for a warning line.
#include <filesystem>
#include <string>
#include <string_view>

namespace ROZUdeduz::Console {

// The client's state and config folders; empty when neither the XDG variable nor HOME is usable.
std::filesystem::path stateDirectory();
std::filesystem::path configDirectory();

// Creates `dir` and its parents (mode 0700 for the ones it makes). True when it is a folder now.
bool ensureDirectory(const std::filesystem::path& dir, std::string& error);

// Replaces `file` with `contents` all at once: written to a temporary file in the same folder,
// flushed to disk, then renamed over the old one. On failure the old file is untouched and the
// temporary file is gone. New files get mode 0600.
bool writeFileAtomically(const std::filesystem::path& file, std::string_view contents, std::string& error);

// Appends `line` and a line feed to `file` (created 0600 when missing) in one write with O_APPEND,
// so that lines appended by two processes never interleave.
bool appendLine(const std::filesystem::path& file, std::string_view line, std::string& error);

// One "Client Warning: " line on standard error, written in one piece, with control characters and
// bytes that are not UTF-8 escaped (escapeForLog): warnings quote file names and file contents.
void warn(std::string_view message);

}  // namespace ROZUdeduz::Console
