#pragma once

// Where the client keeps its own files, and the two ways it writes them. Follows the XDG
// base-directory layout: state (history, transcripts) under $XDG_STATE_HOME/orbitra, falling back
// to ~/.local/state/orbitra; settings under $XDG_CONFIG_HOME/orbitra, falling back to
// ~/.config/orbitra. A relative XDG variable is ignored, as the XDG rules say. Nothing here throws:
// every failure comes back as false with a reason fit for a warning line.
//
// Whatever stands where one of these files should be is untrusted: a FIFO, a socket, a device or a
// folder in its place is never opened as a file (it could block the client forever or have side
// effects), and a symbolic link (as dotfile managers make) stays a link: the file it points to is
// the one read and replaced.
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace ROZUdeduz::Console {

// The client's state, config and data folders; empty when neither the XDG variable nor HOME is
// usable. Data (the maps the player made) lives under $XDG_DATA_HOME/orbitra, ~/.local/share/orbitra.
std::filesystem::path stateDirectory();
std::filesystem::path configDirectory();
std::filesystem::path dataDirectory();

// Creates `dir` and its parents (mode 0700 for the ones it makes). True when it is a folder now.
bool ensureDirectory(const std::filesystem::path& dir, std::string& error);

// What stands at a path, for a message: "a folder", "a FIFO", "a socket", "a character device", "a
// block device", "a regular file", "a symbolic link", or "not a regular file" for anything else.
std::string fileKindName(std::filesystem::file_type type);

// A file opened for reading only when it is a regular file (following symbolic links). The path is
// looked at first (stat) and only a regular file is opened, without blocking (O_NONBLOCK, no
// controlling terminal), then checked again on the open descriptor, so a FIFO, socket, device or
// folder put there meanwhile is refused too. Closed when the object goes.
class RegularFile {
public:
    enum class Status {
        Open,        // fd() reads the file
        Missing,     // nothing there (or a folder on the way is missing; a file on the way is Failed)
        NotRegular,  // a FIFO, socket, device or folder: never read; kind() says which
        Failed,      // could not be opened (permissions...): error() says why
    };
    static RegularFile open(const std::filesystem::path& file);

    RegularFile(RegularFile&& other) noexcept;
    RegularFile& operator=(RegularFile&& other) noexcept;
    RegularFile(const RegularFile&) = delete;
    RegularFile& operator=(const RegularFile&) = delete;
    ~RegularFile();

    Status status() const { return status_; }
    int fd() const { return fd_; }
    // What stood there when it was NotRegular ("a FIFO"...).
    const std::string& kind() const { return kind_; }
    // Why it cannot be read, fit for a warning after the file's name: "it is a FIFO, not a regular
    // file" or the system's reason ("Permission denied"). Empty when Open or Missing.
    const std::string& error() const { return error_; }

private:
    RegularFile() = default;
    Status status_ = Status::Missing;
    int fd_ = -1;
    std::string kind_;
    std::string error_;
};

// The whole of a regular file of at most `maxBytes` bytes, read through RegularFile.
struct FileRead {
    enum class Status { Read, Missing, NotRegular, Failed, TooLarge } status = Status::Missing;
    std::string contents;  // when Read
    std::string kind;      // when NotRegular
    std::string error;     // when NotRegular, Failed or TooLarge: the reason, as RegularFile::error()
};
FileRead readRegularFile(const std::filesystem::path& file, std::size_t maxBytes);

// The file a write to `file` must replace: `file` itself, or where its chain of symbolic links
// ends (that file need not exist yet). False with the reason for a loop or an unreadable link.
bool linkTarget(const std::filesystem::path& file, std::filesystem::path& target, std::string& error);

// A bad file is kept aside under the first free one of FILE.bad, FILE.bad.1 ... FILE.bad.9.
inline constexpr int KEPT_ASIDE_MAX = 10;

// Copies `file` to the first free name for a bad file (when all are taken, the last is replaced
// with a warning); with `move` the file is then removed (for a symbolic link, the file it points
// to, so the link stays). The name used, or an empty path with the reason in `error`.
std::filesystem::path keepFileAside(const std::filesystem::path& file, bool move, std::string& error);

// Replaces `file` with `contents` all at once: written to a temporary file in the same folder,
// flushed to disk, renamed over the old one, and the folder flushed too (syncFolder), so that the
// new name survives a power cut. On failure the old file is untouched and the temporary file is
// gone (when only the folder's flush fails, the new file is in place and the call says so). New files get mode 0600. When `file` is a
// symbolic link, the file it points to is the one replaced (the temporary file is made beside it), so the link stays.
bool writeFileAtomically(const std::filesystem::path& file, std::string_view contents, std::string& error);

// Flushes the folder `dir` itself (its entries: names created, renamed or removed) to disk. A file
// system that cannot flush folders counts as done.
bool syncFolder(const std::filesystem::path& dir, std::string& error);

// Appends `line` and a line feed to `file` (created 0600 when missing) in one write with O_APPEND,
// so that lines appended by two processes never interleave. Anything but a regular file in its
// place is refused without blocking.
bool appendLine(const std::filesystem::path& file, std::string_view line, std::string& error);

// An advisory lock (flock) on a sidecar lock file such as "<file>.lock", created 0600 when missing
// and opened without blocking whatever stands there; released when the object goes. Waits for the
// lock; when the lock file cannot be opened or locked, held() is false and error() says why (the
// caller decides whether to go on without it).
class FileLock {
public:
    enum class Mode { Shared, Exclusive };
    FileLock(const std::filesystem::path& lockFile, Mode mode);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    bool held() const { return fd_ >= 0; }
    const std::string& error() const { return error_; }

private:
    int fd_ = -1;
    std::string error_;
};

// One "Client Warning: " line on standard error, written in one piece, with control characters and
// bytes that are not UTF-8 escaped (escapeForLog): warnings quote file names and file contents.
void warn(std::string_view message);

}  // namespace ROZUdeduz::Console
