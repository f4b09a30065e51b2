#include "Console/HistoryStore.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <string_view>
#include <utility>

#include "Console/StateFiles.h"
#include "TextRules.h"

namespace ROZUdeduz::Console {

namespace fs = std::filesystem;

namespace {

std::string errnoText() { return std::strerror(errno); }

// Percent-encodes every byte outside [A-Za-z0-9._-], a leading '.', and '_' when asked to.
std::string encodeNamePart(const std::string& text, bool encodeUnderscore) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        const bool alnum = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        const bool plain = alnum || c == '-' || (c == '.' && i > 0) || (c == '_' && !encodeUnderscore);
        if (plain) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += HEX[c >> 4];
            out += HEX[c & 0x0F];
        }
    }
    return out;
}

// 64-bit FNV-1a.
uint64_t hashOf(std::string_view text) {
    uint64_t hash = 0xcbf29ce484222325ull;
    for (const char c : text) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ull;
    }
    return hash;
}

bool storable(std::string_view line, std::size_t maxLineBytes) {
    return !line.empty() && line.size() <= maxLineBytes && line.find('\n') == std::string_view::npos &&
           line.find('\0') == std::string_view::npos && Text::validUtf8(line);
}

// What a read of the file found.
struct Contents {
    std::deque<std::string> good;  // the newest maxLines good lines, oldest first
    std::size_t total = 0;         // lines in the file, bad and empty ones included
    std::size_t bad = 0;
    std::size_t empty = 0;  // dropped without a word, as the history never stores them
    bool nulBytes = false;
    bool invalidUtf8 = false;
    bool tooLong = false;
    bool unfinished = false;  // the last line has no line feed
    std::string readError;
};

// Splits the file into lines as it reads, so a huge file never sits in memory whole: a line is
// dropped as too long as soon as it passes maxLineBytes.
void readLines(int fd, std::size_t maxLines, std::size_t maxLineBytes, Contents& contents) {
    std::string current;
    bool tooLong = false;
    bool nul = false;
    auto finishLine = [&] {
        ++contents.total;
        const bool badUtf8 = !tooLong && !Text::validUtf8(current);
        if (tooLong || nul || badUtf8) {
            ++contents.bad;
            contents.tooLong |= tooLong;
            contents.nulBytes |= nul;
            contents.invalidUtf8 |= badUtf8;
        } else if (current.empty()) {
            ++contents.empty;
        } else {
            contents.good.push_back(std::move(current));
            if (contents.good.size() > maxLines) contents.good.pop_front();
        }
        current.clear();
        tooLong = nul = false;
    };

    char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            contents.readError = errnoText();
            return;  // the unfinished line may be cut anywhere: not kept
        }
        if (n == 0) break;
        const char* p = buffer;
        const char* const end = buffer + n;
        while (p < end) {
            const auto* newline = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
            const char* stop = newline ? newline : end;
            const auto length = static_cast<std::size_t>(stop - p);
            if (std::memchr(p, '\0', length)) nul = true;
            if (!tooLong) {
                if (current.size() + length > maxLineBytes) {
                    tooLong = true;
                    current.clear();
                } else {
                    current.append(p, length);
                }
            }
            p = stop;
            if (newline) {
                finishLine();
                ++p;
            }
        }
    }
    if (!current.empty() || tooLong) {
        contents.unfinished = true;
        finishLine();
    }
}

std::string plural(std::size_t count, const char* one, const char* many) { return std::to_string(count) + " " + (count == 1 ? one : many); }

}  // namespace

fs::path HistoryStore::pathFor(const fs::path& stateDir, const std::string& server, uint16_t port, const std::string& user) {
    if (stateDir.empty()) return {};
    static constexpr std::string_view EXTENSION = ".txt";
    std::string name = encodeNamePart(server, true) + "_" + std::to_string(port) + "_" + encodeNamePart(user, false);
    if (name.size() + EXTENSION.size() > FILE_NAME_MAX) {
        // The encoding is one-to-one, so the hash of the whole name tells long names apart; '~'
        // never appears in an encoded name, so a shortened name never equals a whole one.
        static constexpr char HEX[] = "0123456789abcdef";
        std::string tail = "~";
        const uint64_t hash = hashOf(name);
        for (int shift = 60; shift >= 0; shift -= 4) tail += HEX[(hash >> shift) & 0xF];
        std::size_t keep = FILE_NAME_MAX - EXTENSION.size() - tail.size();
        if (name[keep - 1] == '%')
            keep -= 1;
        else if (name[keep - 2] == '%')
            keep -= 2;
        name = name.substr(0, keep) + tail;
    }
    name += EXTENSION;
    return stateDir / "history" / name;
}

HistoryStore::HistoryStore(fs::path file, std::size_t maxLines, std::size_t maxLineBytes)
    : file_(std::move(file)), maxLines_(maxLines), maxLineBytes_(maxLineBytes) {
    if (!file_.empty()) lockFile_ = fs::path(file_.string() + ".lock");
}

std::string HistoryStore::readAndCompact(bool compact, std::vector<std::string>* lines) {
    // Held across the read and the rename: appends wait, so none lands in the file being replaced.
    const FileLock lock(lockFile_, FileLock::Mode::Exclusive);
    const RegularFile in = RegularFile::open(file_);
    switch (in.status()) {
        case RegularFile::Status::Missing: linesInFile_ = 0; return {};
        case RegularFile::Status::NotRegular:
            linesInFile_ = 0;
            return in.kind() == "a folder" ? "a folder is in the way" : in.error() + "; it is not opened";
        case RegularFile::Status::Failed: linesInFile_ = 0; return "cannot read it: " + in.error();
        case RegularFile::Status::Open: break;
    }

    Contents contents;
    readLines(in.fd(), maxLines_, maxLineBytes_, contents);
    if (lines) lines->assign(contents.good.begin(), contents.good.end());

    std::string problem;
    if (contents.bad > 0) {
        problem = "skipped " + plural(contents.bad, "bad line", "bad lines") + " (";
        std::string reasons;
        auto reason = [&](bool present, const std::string& text) {
            if (!present) return;
            if (!reasons.empty()) reasons += ", ";
            reasons += text;
        };
        reason(contents.nulBytes, "NUL bytes");
        reason(contents.invalidUtf8, "invalid UTF-8");
        reason(contents.tooLong, "longer than " + std::to_string(maxLineBytes_) + " bytes");
        problem += reasons + ")";
    }
    if (!contents.readError.empty()) {
        if (!problem.empty()) problem += "; ";
        problem += "cannot read it all: " + contents.readError;
        linesInFile_ = contents.total;
        return problem;  // never rewrite from a partial read
    }

    linesInFile_ = contents.total;
    if (!compact && contents.total <= maxLines_ && contents.bad == 0 && contents.empty == 0 && !contents.unfinished) return problem;

    std::string rewriteError;
    if (!lock.held()) {
        rewriteError = lock.error();
    } else {
        std::string text;
        for (const std::string& line : contents.good) {
            text += line;
            text += '\n';
        }
        if (writeFileAtomically(file_, text, rewriteError)) {
            linesInFile_ = contents.good.size();
            return problem;
        }
    }
    // Try again once this store has appended another maxLines lines, not on every append.
    linesInFile_ = maxLines_;
    if (!problem.empty()) problem += "; ";
    problem += "cannot rewrite it: " + rewriteError;
    return problem;
}

std::vector<std::string> HistoryStore::load() {
    std::vector<std::string> lines;
    if (file_.empty()) return lines;
    const std::string problem = readAndCompact(false, &lines);
    if (!problem.empty()) warn("history file " + file_.string() + ": " + problem);
    return lines;
}

void HistoryStore::append(const std::string& line) {
    if (!storable(line, maxLineBytes_) || maxLines_ == 0) return;
    std::string error;
    static constexpr const char* IN_MEMORY = " (this session's commands are kept in memory only)";
    if (!ensureDirectory(file_.parent_path(), error)) {
        warnOnce(error + IN_MEMORY);
        return;
    }
    {
        const FileLock lock(lockFile_, FileLock::Mode::Shared);  // best effort: without it the append is still one write
        if (!appendLine(file_, line, error)) {
            warnOnce(error + IN_MEMORY);
            return;
        }
    }
    if (++linesInFile_ >= 2 * maxLines_) {
        const std::string problem = readAndCompact(true, nullptr);
        if (!problem.empty()) warnOnce(problem);
    }
}

void HistoryStore::warnOnce(const std::string& message) {
    if (writeWarned_) return;
    writeWarned_ = true;
    warn((file_.empty() ? std::string("history: ") : "history file " + file_.string() + ": ") + message);
}

}  // namespace ROZUdeduz::Console
