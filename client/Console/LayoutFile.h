#pragma once

// The window layout kept across runs: the UI library's settings text (where each window was, its
// size, whether it was collapsed, tables' columns) in $XDG_STATE_HOME/orbitra/imgui.ini
// (~/.local/state/orbitra/imgui.ini when the variable is unset), never in the working folder. The
// UI library neither reads nor writes the file itself: the Game hands this class the text the
// library saves to memory and gives the library the text loaded here.
//
// The file is untrusted: a text that is larger than FILE_MAX_BYTES or has NUL bytes, invalid UTF-8,
// lines longer than LINE_MAX_BYTES, text before its first "[Type][Name]" line or a table entry
// that is not "[Table][0x<id>,<1 to TABLE_COLUMNS_MAX columns>]" (the library would allocate what
// the count says) is ignored as a whole, with one warning; the next save replaces it. A file that
// cannot be read, or a FIFO, socket, device or folder in its place (never opened), gives one
// warning and is left alone for the rest of the run. Saves are atomic (a temporary file renamed
// over the old one; through a symbolic link, the file it points to is replaced), happen only when
// the text differs from what the file holds, and warn once when they fail. Nothing here throws.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace ROZUdeduz::Console {

class LayoutFile {
public:
    static constexpr const char* FILE_NAME = "imgui.ini";
    static constexpr std::size_t FILE_MAX_BYTES = 1u << 20;
    static constexpr std::size_t LINE_MAX_BYTES = 4096;
    static constexpr int TABLE_COLUMNS_MAX = 512;

    // <state folder>/imgui.ini; empty when there is no state folder (neither XDG_STATE_HOME nor HOME usable).
    static std::filesystem::path defaultFile();
    // What makes `text` unfit for the UI library, as a list for a warning ("NUL bytes, invalid
    // UTF-8"); empty when it is fit.
    static std::string problemsIn(std::string_view text);

    LayoutFile() = default;  // no file: load() gives nothing and save() writes nothing
    explicit LayoutFile(std::filesystem::path file);

    const std::filesystem::path& file() const { return file_; }
    // True when there is a file and this run may write it.
    bool enabled() const { return !file_.empty() && !doNotReplace_; }

    // The layout text; nothing when there is no file (quietly) or it is bad or unreadable (one warning).
    std::optional<std::string> load();

    // Writes `text` (creating the folder) when it differs from what the file holds. True when the
    // file holds `text` afterwards (or there is no file to keep). False on failure, with one
    // warning for the first failure only; false without a word when this run must not replace the file.
    bool save(std::string_view text);

private:
    std::filesystem::path file_;
    std::optional<std::string> inFile_;  // what the file holds as far as this object knows
    bool doNotReplace_ = false;
    bool saveWarned_ = false;
};

}  // namespace ROZUdeduz::Console
