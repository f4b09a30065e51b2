/*
 * Loads the window layout text and writes it back when it has changed. load() reads the file with
 * readRegularFile() and passes the text on only if problemsIn() finds nothing wrong; save() hands
 * new text to writeFileAtomically(). The two share inFile_, the text known to be in the file, and
 * doNotReplace_, which load() sets to stop later saves, so load() has to run before save().
 */
#include "Console/LayoutFile.h"

#include <utility>

#include "Console/StateFiles.h"
#include "TextRules.h"

namespace ROZUdeduz::Console {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view TABLE_HEADER = "[Table][";

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// "0x<1 to 8 hex digits>,<1 to TABLE_COLUMNS_MAX>", the only table name the library writes.
bool goodTableName(std::string_view name) {
    // "0x1A2B3C4D,12" passes: its eighth digit leaves i at 10, where the comma stands, and a ninth
    // would make it 11.
    if (!name.starts_with("0x")) return false;
    std::size_t i = 2;
    while (i < name.size() && isHexDigit(name[i])) ++i;
    if (i == 2 || i > 10 || i >= name.size() || name[i] != ',') return false;
    const std::string_view count = name.substr(i + 1);
    // Three digits are enough for TABLE_COLUMNS_MAX (512) and keep the sum below at 999 or less,
    // so it cannot overflow.
    if (count.empty() || count.size() > 3) return false;
    int columns = 0;
    for (const char c : count) {
        if (c < '0' || c > '9') return false;
        columns = columns * 10 + (c - '0');
    }
    return columns >= 1 && columns <= LayoutFile::TABLE_COLUMNS_MAX;
}

}  // namespace

fs::path LayoutFile::defaultFile() {
    const fs::path dir = stateDirectory();
    // Joining an empty folder with the name would give a relative path into the working folder, so
    // the path stays empty.
    return dir.empty() ? fs::path() : dir / FILE_NAME;
}

std::string LayoutFile::problemsIn(std::string_view text) {
    bool nul = false;
    bool longLine = false;
    bool beforeFirstSection = false;
    bool badTable = false;
    const bool badUtf8 = !Text::validUtf8(text);
    bool inSection = false;
    // Lines end at '\n' or '\r', as the library splits them.
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(start, end - start);
        start = end + 1;
        if (line.find('\0') != std::string_view::npos) nul = true;
        if (line.size() > LINE_MAX_BYTES) longLine = true;
        // Comes after the two tests above, so NUL bytes and overlong lines count in comments too.
        // The empty line between '\r' and '\n' ends here.
        if (line.empty() || line.front() == ';') continue;
        if (line.front() == '[' && line.back() == ']') {
            inSection = true;
            // For "[Table][0x1A,3]" the header takes 8 of the 15 bytes and the closing bracket 1,
            // which leaves the 6 of "0x1A,3".
            if (line.starts_with(TABLE_HEADER) && !goodTableName(line.substr(TABLE_HEADER.size(), line.size() - TABLE_HEADER.size() - 1)))
                badTable = true;
            continue;
        }
        if (!inSection) beforeFirstSection = true;
    }
    std::string problems;
    const auto add = [&](bool present, const std::string& what) {
        if (!present) return;
        if (!problems.empty()) problems += ", ";
        problems += what;
    };
    add(nul, "NUL bytes");
    add(badUtf8, "invalid UTF-8");
    add(longLine, "a line longer than " + std::to_string(LINE_MAX_BYTES) + " bytes");
    add(beforeFirstSection, "text before the first [Type][Name] line");
    add(badTable, "a [Table] entry that is not 0x<id>,<1 to " + std::to_string(TABLE_COLUMNS_MAX) + " columns>");
    return problems;
}

LayoutFile::LayoutFile(fs::path file) : file_(std::move(file)) {}

std::optional<std::string> LayoutFile::load() {
    inFile_.reset();
    if (file_.empty()) return std::nullopt;
    FileRead read = readRegularFile(file_, FILE_MAX_BYTES);
    const std::string where = "layout file " + file_.string() + ": ";
    switch (read.status) {
        // A missing file counts as holding an empty text, so saving an empty layout does not
        // create it.
        case FileRead::Status::Missing: inFile_ = std::string(); return std::nullopt;
        case FileRead::Status::NotRegular:
            doNotReplace_ = true;
            warn(where + read.error + "; it is not opened, and the window layout is not saved this run");
            return std::nullopt;
        case FileRead::Status::Failed:
            doNotReplace_ = true;
            warn(where + "cannot read it: " + read.error + "; the window layout is not saved this run");
            return std::nullopt;
        case FileRead::Status::TooLarge:
            // inFile_ stays unset here and for an unfit text, so the next save() finds nothing to
            // compare with and writes.
            warn(where + read.error + "; it is ignored and the windows start at their first-use places");
            return std::nullopt;
        case FileRead::Status::Read: break;
    }
    const std::string problems = problemsIn(read.contents);
    if (!problems.empty()) {
        warn(where + problems + "; it is ignored and the windows start at their first-use places");
        return std::nullopt;
    }
    inFile_ = read.contents;
    return std::move(read.contents);
}

bool LayoutFile::save(std::string_view text) {
    if (file_.empty()) return true;
    if (doNotReplace_) return false;
    if (inFile_ && *inFile_ == text) return true;
    std::string error;
    // The folder comes first because the temporary file is created in it.
    if (!ensureDirectory(file_.parent_path(), error) || !writeFileAtomically(file_, text, error)) {
        if (!saveWarned_) warn("layout file " + file_.string() + ": " + error + "; the window layout is not saved");
        saveWarned_ = true;
        return false;
    }
    // Set only after a successful write, so a failed one is tried again at the next save.
    inFile_ = std::string(text);
    return true;
}

}  // namespace ROZUdeduz::Console
