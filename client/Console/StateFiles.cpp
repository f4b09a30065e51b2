/*
 * Finds the client's folders and reads, replaces, appends to and locks files. RegularFile::open(),
 * appendLine() and FileLock look at the name with stat() before opening and at the descriptor with
 * fstat() afterwards, since the name can come to mean something else in between. Replacing goes
 * through a temporary file, rename() and syncFolder(). Failures come back as a status or result
 * with an error text. The functions here take no FileLock themselves, so a caller that needs one
 * holds it around them.
 */
#include "Console/StateFiles.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <system_error>
#include <utility>

#include "Console/LogEscape.h"

namespace ROZUdeduz::Console {

namespace fs = std::filesystem;

namespace {

// An unset, empty or relative variable is passed over. With XDG_STATE_HOME=/s the state folder
// lies in /s; without it and with HOME=/h it lies in /h/.local/state. `homeFallback` must be
// relative, as joining an absolute path would discard HOME.
fs::path baseDirectory(const char* xdgVariable, const char* homeFallback) {
    const char* xdg = std::getenv(xdgVariable);
    if (xdg && *xdg && fs::path(xdg).is_absolute()) return fs::path(xdg) / "orbitra";
    const char* home = std::getenv("HOME");
    if (home && *home && fs::path(home).is_absolute()) return fs::path(home) / homeFallback / "orbitra";
    return {};
}

// Reads errno at the moment of the call, so it must run before another system call can change it.
std::string errnoText() { return std::strerror(errno); }

// Writes all of `data` to `fd`, retrying short writes and interruptions.
bool writeAll(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            // Interrupted before anything was written, so the same bytes are tried again.
            if (errno == EINTR) continue;
            return false;
        }
        // After a short write only the rest remains: 100 bytes of which 60 were taken leave 40 for
        // the next round.
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// These flags matter if the name changes after the stat() look: opening a FIFO for reading returns
// at once, a terminal does not become the controlling one, and the descriptor is not passed on to
// programs the client starts.
constexpr int OPEN_NEVER_BLOCKS = O_CLOEXEC | O_NONBLOCK | O_NOCTTY;

fs::file_type typeOf(mode_t mode) {
    if (S_ISREG(mode)) return fs::file_type::regular;
    if (S_ISDIR(mode)) return fs::file_type::directory;
    if (S_ISFIFO(mode)) return fs::file_type::fifo;
    if (S_ISSOCK(mode)) return fs::file_type::socket;
    if (S_ISCHR(mode)) return fs::file_type::character;
    if (S_ISBLK(mode)) return fs::file_type::block;
    if (S_ISLNK(mode)) return fs::file_type::symlink;
    return fs::file_type::unknown;
}

// The comparison relies on the exact fallback text of fileKindName(); it avoids "it is not a
// regular file, not a regular file".
std::string notRegularReason(const std::string& kind) {
    return kind == "not a regular file" ? "it is not a regular file" : "it is " + kind + ", not a regular file";
}

}  // namespace

// The names are worded to follow "it is" in a message. The default also takes file types without a
// name of their own.
std::string fileKindName(fs::file_type type) {
    switch (type) {
        case fs::file_type::regular: return "a regular file";
        case fs::file_type::directory: return "a folder";
        case fs::file_type::fifo: return "a FIFO";
        case fs::file_type::socket: return "a socket";
        case fs::file_type::character: return "a character device";
        case fs::file_type::block: return "a block device";
        case fs::file_type::symlink: return "a symbolic link";
        default: return "not a regular file";
    }
}

RegularFile RegularFile::open(const fs::path& file) {
    RegularFile result;
    // Moves the whole result out, with a descriptor if one is open already, so a refusal after
    // opening still closes it when the returned object goes away.
    const auto refuse = [&](mode_t mode) {
        result.status_ = Status::NotRegular;
        result.kind_ = fileKindName(typeOf(mode));
        result.error_ = notRegularReason(result.kind_);
        return std::move(result);
    };
    // Only ENOENT means missing, and it carries no error text. Other errors, such as a folder that
    // may not be entered, are failures.
    const auto fail = [&](int error) {
        result.status_ = error == ENOENT ? Status::Missing : Status::Failed;
        if (result.status_ == Status::Failed) result.error_ = std::strerror(error);
        return std::move(result);
    };
    // Look before opening: opening a FIFO waits for a writer, and opening a device can do anything.
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) return fail(errno);
    if (!S_ISREG(info.st_mode)) return refuse(info.st_mode);
    const int fd = ::open(file.c_str(), O_RDONLY | OPEN_NEVER_BLOCKS);
    if (fd < 0) {
        // Saved first, because the stat() below can overwrite errno.
        const int error = errno;
        // Replaced by something that cannot be opened (a socket) since it was looked at.
        if (::stat(file.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) return refuse(info.st_mode);
        return fail(error);
    }
    result.fd_ = fd;
    // Asks the descriptor, not the name: this is the file that will really be read, whatever the
    // name points to by now.
    if (::fstat(fd, &info) != 0) return fail(errno);
    if (!S_ISREG(info.st_mode)) return refuse(info.st_mode);
    result.status_ = Status::Open;
    return result;
}

// Leaves -1 in the source, so exactly one of the two objects closes the descriptor.
RegularFile::RegularFile(RegularFile&& other) noexcept
    : status_(other.status_), fd_(std::exchange(other.fd_, -1)), kind_(std::move(other.kind_)), error_(std::move(other.error_)) {}

RegularFile& RegularFile::operator=(RegularFile&& other) noexcept {
    // Assigning an object to itself would otherwise close the descriptor it goes on holding.
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        status_ = other.status_;
        fd_ = std::exchange(other.fd_, -1);
        kind_ = std::move(other.kind_);
        error_ = std::move(other.error_);
    }
    return *this;
}

RegularFile::~RegularFile() {
    if (fd_ >= 0) ::close(fd_);
}

// `in` owns the descriptor, so each return below closes it. `contents` is filled only when the
// status is Read.
FileRead readRegularFile(const fs::path& file, std::size_t maxBytes) {
    FileRead result;
    const RegularFile in = RegularFile::open(file);
    switch (in.status()) {
        case RegularFile::Status::Missing: result.status = FileRead::Status::Missing; return result;
        case RegularFile::Status::NotRegular:
            result.status = FileRead::Status::NotRegular;
            result.kind = in.kind();
            result.error = in.error();
            return result;
        case RegularFile::Status::Failed:
            result.status = FileRead::Status::Failed;
            result.error = in.error();
            return result;
        case RegularFile::Status::Open: break;
    }
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(in.fd(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            result.status = FileRead::Status::Failed;
            result.error = errnoText();
            // What was read before the error is dropped, so half a file is not taken for a whole
            // one.
            result.contents.clear();
            return result;
        }
        if (n == 0) break;
        // Counted while reading and before appending, so a file that grows meanwhile is bounded
        // too. Exactly maxBytes is accepted: with 1048576, 64 full buffers of 16384 fit and one
        // more byte is too large.
        if (result.contents.size() + static_cast<std::size_t>(n) > maxBytes) {
            result.status = FileRead::Status::TooLarge;
            result.error = "larger than " + std::to_string(maxBytes) + " bytes";
            result.contents.clear();
            return result;
        }
        result.contents.append(buffer, static_cast<std::size_t>(n));
    }
    result.status = FileRead::Status::Read;
    return result;
}

// Follows links at the last part of the path only; links among the folders before it are left to
// the kernel.
bool linkTarget(const fs::path& file, fs::path& target, std::string& error) {
    constexpr int MAX_LINKS = 40;  // as the kernel's own limit for one path
    target = file;
    // The last round can only follow a link, not check where it leads, so a chain of 39 links
    // succeeds and one of 40 fails. A loop of links ends here as well.
    for (int i = 0; i < MAX_LINKS; ++i) {
        std::error_code ec;
        // A name that does not exist is no link either, so a link to a missing file gives that
        // file's path and the caller can create it.
        if (!fs::is_symlink(target, ec)) return true;
        const fs::path next = fs::read_symlink(target, ec);
        if (ec) {
            error = "cannot follow the link " + target.string() + ": " + ec.message();
            return false;
        }
        // A relative link counts from the folder that holds it: /a/notes pointing to ../b/notes
        // becomes /a/../b/notes.
        target = next.is_absolute() ? next : target.parent_path() / next;
    }
    error = "cannot follow the link " + file.string() + ": " + std::strerror(ELOOP);
    return false;
}

// The three folders are worked out from the environment at each call and not created. An empty
// path means none is usable, which ensureDirectory() turns into an error.
fs::path stateDirectory() { return baseDirectory("XDG_STATE_HOME", ".local/state"); }
fs::path configDirectory() { return baseDirectory("XDG_CONFIG_HOME", ".config"); }
fs::path dataDirectory() { return baseDirectory("XDG_DATA_HOME", ".local/share"); }

bool ensureDirectory(const fs::path& dir, std::string& error) {
    if (dir.empty()) {
        error = "no folder for the client's files (neither the XDG variable nor HOME is set)";
        return false;
    }
    std::error_code ec;
    if (fs::is_directory(dir, ec)) return true;
    fs::path partial;
    // Goes from the root down, since mkdir() makes one level at a time: /h, then /h/.local, then
    // /h/.local/state. New folders are open to their owner only.
    for (const fs::path& part : dir) {
        partial /= part;
        if (fs::is_directory(partial, ec)) continue;
        // EEXIST is no failure, as another client may have made the folder since the check above.
        if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) {
            error = "cannot create " + partial.string() + ": " + errnoText();
            return false;
        }
    }
    // EEXIST is also what a plain file in the folder's place gives; that case is caught here.
    if (!fs::is_directory(dir, ec)) {
        error = dir.string() + " is not a folder";
        return false;
    }
    return true;
}

bool writeFileAtomically(const fs::path& link, std::string_view contents, std::string& error) {
    static std::atomic<unsigned> counter{0};
    fs::path file;
    // rename() would replace the link itself, so the file behind it is found first.
    if (!linkTarget(link, file, error)) return false;
    const std::string name = file.filename().string();
    // A path that ends in a slash has an empty last part.
    if (name.empty() || name == "." || name == "..") {
        error = "cannot write " + link.string() + ": it does not name a file";
        return false;
    }
    // Lies in the same folder because rename() does not work across file systems. The process id
    // and counter keep clients and threads apart: for "notes", process 4321 begins with
    // ".notes.tmp-4321-0".
    const fs::path temp = file.parent_path() / ("." + name + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = "cannot write " + file.string() + ": " + errnoText();
        return false;
    }
    // Flushed before the rename, so that after a power cut the name cannot point to contents that
    // never reached the disk.
    bool ok = writeAll(fd, contents) && ::fsync(fd) == 0;
    if (!ok) error = "cannot write " + file.string() + ": " + errnoText();
    // close() can report a late write error. An earlier error keeps its own message, but the
    // descriptor is closed either way.
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = "cannot write " + file.string() + ": " + errnoText();
    }
    if (ok && ::rename(temp.c_str(), file.c_str()) != 0) {
        ok = false;
        error = "cannot replace " + file.string() + ": " + errnoText();
    }
    if (!ok) {
        ::unlink(temp.c_str());
        return false;
    }
    // The rename is an entry of the folder: until the folder itself reaches the disk, a power cut
    // can bring back the old file (or none) even though the new contents were flushed.
    std::string syncError;
    // At this point the new file already stands under its name; false says only that this may not
    // outlast a power cut.
    if (!syncFolder(file.parent_path(), syncError)) {
        error = "cannot replace " + file.string() + ": " + syncError;
        return false;
    }
    return true;
}

bool syncFolder(const fs::path& dir, std::string& error) {
    // The parent of a bare file name is empty and stands for the working folder.
    const fs::path folder = dir.empty() ? fs::path(".") : dir;
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | OPEN_NEVER_BLOCKS);
    if (fd < 0) {
        error = "cannot open the folder " + folder.string() + ": " + errnoText();
        return false;
    }
    bool ok = true;
    while (::fsync(fd) != 0) {
        if (errno == EINTR) continue;
        // A file system that cannot flush a folder (EINVAL) has nothing more to offer.
        if (errno != EINVAL) {
            // The message is built before close(), which could change errno.
            ok = false;
            error = "cannot flush the folder " + folder.string() + ": " + errnoText();
        }
        break;
    }
    ::close(fd);
    return ok;
}

// Adds one record and its line break. The folder must exist already, while a missing file is
// created for its owner only.
bool appendLine(const fs::path& file, std::string_view line, std::string& error) {
    struct stat info {};
    if (::stat(file.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
        error = "cannot append to " + file.string() + ": " + notRegularReason(fileKindName(typeOf(info.st_mode)));
        return false;
    }
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | OPEN_NEVER_BLOCKS, 0600);
    if (fd < 0) {
        error = "cannot append to " + file.string() + ": " + errnoText();
        return false;
    }
    // Repeated on the descriptor, because the file may have been swapped, or created by someone
    // else, after the first look.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        error = "cannot append to " + file.string() + ": " + notRegularReason(fileKindName(typeOf(info.st_mode)));
        ::close(fd);
        return false;
    }
    // The line break joins the same buffer, so no other writer's record can get between it and the
    // line.
    std::string record(line);
    record += '\n';
    // One write call: with O_APPEND the kernel places the whole record at the end at once.
    const ssize_t n = ::write(fd, record.data(), record.size());
    // A short write is not continued, since the rest could land behind another client's record.
    bool ok = n == static_cast<ssize_t>(record.size());
    if (!ok) error = "cannot append to " + file.string() + ": " + (n < 0 ? errnoText() : std::string("short write"));
    ::close(fd);
    return ok;
}

// Waits until the lock is granted and holds it for the object's lifetime. On failure fd_ is -1 and
// error_ tells why, so the caller has to check before relying on it.
FileLock::FileLock(const fs::path& lockFile, Mode mode) {
    struct stat info {};
    if (::stat(lockFile.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
        error_ = "cannot use " + lockFile.string() + " as a lock: " + notRegularReason(fileKindName(typeOf(info.st_mode)));
        return;
    }
    // Reading is enough for flock(). The file only carries the lock; nothing is written to it, and
    // it is left in place afterwards.
    fd_ = ::open(lockFile.c_str(), O_RDONLY | O_CREAT | OPEN_NEVER_BLOCKS, 0600);
    if (fd_ < 0) {
        error_ = "cannot open " + lockFile.string() + ": " + errnoText();
        return;
    }
    if (::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode)) {
        error_ = "cannot use " + lockFile.string() + " as a lock: " + notRegularReason(fileKindName(typeOf(info.st_mode)));
        ::close(fd_);
        fd_ = -1;
        return;
    }
    // Shared holders can be several at once, an exclusive one is alone. A signal can interrupt the
    // wait, which then starts again.
    while (::flock(fd_, mode == Mode::Exclusive ? LOCK_EX : LOCK_SH) != 0) {
        if (errno == EINTR) continue;
        error_ = "cannot lock " + lockFile.string() + ": " + errnoText();
        ::close(fd_);
        fd_ = -1;
        return;
    }
}

FileLock::~FileLock() {
    // Closing the descriptor gives the lock back.
    if (fd_ >= 0) ::close(fd_);
}

void warn(std::string_view message) {
    // Warnings quote file names and the files' own lines: escaped, so that a file cannot act on the terminal.
    std::string line = "Client Warning: ";
    line += escapeForLog(message);
    // Added after the escaping, which would otherwise turn it into a visible \n.
    line += '\n';
    std::cerr << line << std::flush;
}

// Copies the file to the first free name, ".bad", then ".bad.1", ".bad.2" and so on, and with
// `move` removes the original afterwards. Gives the copy's path, or an empty path and `error`.
fs::path keepFileAside(const fs::path& file, bool move, std::string& error) {
    std::error_code ec;
    for (int i = 0; i < KEPT_ASIDE_MAX; ++i) {
        // The last name is used even when taken, so the number of kept copies stays bounded.
        const bool last = i == KEPT_ASIDE_MAX - 1;
        fs::path aside = file;
        aside += i == 0 ? ".bad" : ".bad." + std::to_string(i);
        // symlink_status() does not follow links, so a link that leads nowhere still counts as a
        // taken name.
        if (!last && fs::symlink_status(aside, ec).type() != fs::file_type::not_found) continue;
        if (last && fs::exists(aside, ec)) warn("every name for keeping a broken file aside is taken; " + aside.string() + " is replaced");
        // copy_file without overwrite fails if another client took the name meanwhile: try the next.
        if (!fs::copy_file(file, aside, last ? fs::copy_options::overwrite_existing : fs::copy_options::none, ec)) {
            if (ec == std::errc::file_exists && !last) continue;
            error = "cannot copy it to " + aside.string() + ": " + ec.message();
            return {};
        }
        fs::path target;
        // The copy holds the contents behind a link, so the file behind it is removed and the link
        // stays. A failure from here on leaves the copy in place.
        if (move && !linkTarget(file, target, error)) return {};
        // remove() also gives false, but without an error, when the file is already gone; that
        // counts as done.
        if (move && !fs::remove(target, ec) && ec) {
            error = "cannot remove it after copying it to " + aside.string() + ": " + ec.message();
            return {};
        }
        return aside;
    }
    error = "no free name";
    return {};
}

}  // namespace ROZUdeduz::Console
