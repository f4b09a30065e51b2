#pragma once

// The command history kept across runs: one plain text file per server and user name under the
// state folder, one command a line (UTF-8, line feeds, oldest first). Each submitted line is
// appended in one write, so a crash loses nothing already submitted and two clients on the same
// profile never interleave partial lines. The file is kept short by compaction: the newest lines
// are written to a temporary file that then replaces the old one, so a failed rewrite leaves the
// old file as it was. Appends hold a shared lock and compaction an exclusive one on a sidecar
// "<file>.lock", and compaction reads the file under that lock, so a line another client appends
// meanwhile is never lost. Hostile contents (NUL bytes, invalid UTF-8, over-long lines, a folder
// where the file should be) cost one warning line; the good lines are kept. Nothing here throws.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "Console/LineHistory.h"

namespace ROZUdeduz::Console {

class HistoryStore {
public:
    // The file for one server and user name: <stateDir>/history/<server>_<port>_<user>.txt. Every
    // byte of the server and user outside [A-Za-z0-9._-] is percent-encoded, and so are a leading
    // '.' and (in the server only, so that the '_' before the port stays unambiguous) '_'. The file
    // name is at most FILE_NAME_MAX bytes: a longer one keeps its head and ends in '~' and a hash of
    // the whole name. Empty when `stateDir` is empty.
    static constexpr std::size_t FILE_NAME_MAX = 160;
    static std::filesystem::path pathFor(const std::filesystem::path& stateDir, const std::string& server, uint16_t port,
                                         const std::string& user);

    explicit HistoryStore(std::filesystem::path file, std::size_t maxLines = HISTORY_MAX_LINES,
                          std::size_t maxLineBytes = COMMAND_MAX_BYTES);

    // Reads the file: the newest maxLines good lines, oldest first. A missing file is no warning.
    // A bad file (unreadable, a folder in the way, NUL bytes, invalid UTF-8, lines longer than
    // maxLineBytes) gives one warning naming the file and the reasons; bad and empty lines are
    // skipped. A last line without its line feed is kept when it is good. When the file holds more
    // than maxLines lines, bad or empty lines or an unfinished last line, it is rewritten with the
    // good ones (so an append starts on a line of its own, and the next start is quiet).
    std::vector<std::string> load();

    // Appends one line (creating the folder first). A line the file could not give back (empty,
    // holding a line feed or NUL, invalid UTF-8, longer than maxLineBytes) is not written. On
    // failure: one warning for the first failure of this store only; the caller keeps its
    // in-memory history. Compacts once this store has seen the file grow to 2 x maxLines lines.
    void append(const std::string& line);

    const std::filesystem::path& file() const { return file_; }

private:
    // Reads the file under the exclusive lock (when it can be taken) and rewrites it with the newest
    // good lines when `compact` or the contents ask for it. Returns the warning text ("" if none).
    std::string readAndCompact(bool compact, std::vector<std::string>* lines);
    void warnOnce(const std::string& message);

    std::filesystem::path file_;
    std::filesystem::path lockFile_;
    std::size_t maxLines_;
    std::size_t maxLineBytes_;
    std::size_t linesInFile_ = 0;  // as far as this store knows: lines after its last read plus its appends
    bool writeWarned_ = false;
};

}  // namespace ROZUdeduz::Console
