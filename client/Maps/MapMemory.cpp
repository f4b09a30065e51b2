/*
 * Holds visits, lanes, notes and bookmarks in three sorted maps and keeps them in step with one
 * TOML file. open() fills the maps through parse(); visit(), addNote() and setBookmark() change
 * them and then call save(), which writes the text from serialize(). importFrom() parses a second
 * file into a separate object and hands it to merge(). open() has to come first for changes to
 * reach a file; without a path the maps live in memory only.
 */
#include "Maps/MapMemory.h"

#include <toml++/toml.h>

#include <algorithm>
#include <sstream>
#include <system_error>

#include "Console/HistoryStore.h"
#include "Console/StateFiles.h"

namespace fs = std::filesystem;

namespace ROZUdeduz::Maps {

namespace {

// Steps back from the limit over UTF-8 continuation bytes (10xxxxxx), so that the first byte
// dropped starts a character. With a three-byte character at bytes 999 to 1001, note[1000] is a
// continuation byte, end drops to 999 and the whole character goes. note[end] is in range because
// the note is longer than the limit here.
std::string cutNote(const std::string& note) {
    if (note.size() <= MapMemory::NOTE_MAX_BYTES) return note;
    std::size_t end = MapMemory::NOTE_MAX_BYTES;
    while (end > 0 && (static_cast<unsigned char>(note[end]) & 0xC0) == 0x80) --end;  // not inside a character
    return note.substr(0, end);
}

// Zero stands for no time known, so it must not win as the smaller number: earliest(0, 50) is 50,
// earliest(70, 50) is 50, and only two zeros give 0.
int64_t earliest(int64_t a, int64_t b) {
    if (a == 0) return b;
    if (b == 0) return a;
    return std::min(a, b);
}

}  // namespace

fs::path MapMemory::pathFor(const fs::path& dataDir, const std::string& host, uint16_t port, const std::string& user) {
    // An empty data folder gives an empty path, which open() takes as a memory without a file.
    if (dataDir.empty()) return {};
    // The same file name as the command history's (host, port and user encoded for a file name).
    const fs::path named = Console::HistoryStore::pathFor(dataDir, host, port, user);
    return dataDir / "maps" / (named.stem().string() + ".toml");
}

// Starts from empty maps whatever the outcome, so nothing of a file opened earlier mixes with the
// new one. The outcome also decides whether later saves may replace the file.
void MapMemory::open(const fs::path& file) {
    file_ = file;
    saveBlocked_ = false;
    systems_.clear();
    sites_.clear();
    lanes_.clear();
    if (file_.empty()) return;
    Console::FileRead read = Console::readRegularFile(file_, FILE_MAX_BYTES);
    std::string error = read.error;
    switch (read.status) {
        // file_ stays set and saving stays allowed, so the first change creates the file.
        case Console::FileRead::Status::Missing: return;
        case Console::FileRead::Status::NotRegular:
        case Console::FileRead::Status::Failed:
            // The file may still hold a good map that could not be read this time, so saves are
            // blocked until the next open().
            saveBlocked_ = true;
            Console::warn("cannot read the map " + file_.string() + ": " + error + "; it is left as it is and not replaced this run");
            return;
        case Console::FileRead::Status::TooLarge:
        case Console::FileRead::Status::Read: break;
    }
    std::vector<std::string> warnings;
    if (error.empty() && parse(read.contents, file_.string(), warnings)) {
        for (const std::string& w : warnings) Console::warn(w);
        return;
    }
    if (error.empty() && !warnings.empty()) error = warnings.back();
    std::string keepError;
    // Once the file is kept aside, a fresh map may take its path and saving stays allowed; only a
    // failure here blocks it.
    const fs::path aside = Console::keepFileAside(file_, true, keepError);
    if (aside.empty()) {
        saveBlocked_ = true;
        Console::warn(file_.string() + ": " + error + "; the map starts empty; the file could not be kept aside (" + keepError +
                      ") and is not replaced this run");
    } else {
        Console::warn(file_.string() + ": " + error + "; the map starts empty; the file is kept as " + aside.string());
    }
}

// The callers in this class ignore the result: a failed write has given its warning, and the
// change stays in memory for the next save that succeeds.
bool MapMemory::save() {
    if (file_.empty() || saveBlocked_) return false;
    std::string error;
    if (!Console::ensureDirectory(file_.parent_path(), error) || !Console::writeFileAtomically(file_, serialize(), error)) {
        Console::warn("cannot save the map " + file_.string() + ": " + error);
        return false;
    }
    return true;
}

bool MapMemory::visit(const std::string& system, const std::string& site, int64_t now, const std::string& from) {
    if (system.empty()) return false;
    SystemEntry& entry = systems_[system];
    // A system only noted or bookmarked so far has firstVisit 0 and gets its first time here.
    // Later visits move only lastVisit: visits at 100 and 250 leave 100 and 250.
    if (entry.firstVisit == 0) entry.firstVisit = now;
    entry.lastVisit = now;
    if (!site.empty()) {
        Visit& visit = sites_[{system, site}];
        if (visit.first == 0) visit.first = now;
        visit.last = now;
    }
    // emplace leaves an existing lane alone, so the time of the first travel survives later trips.
    // A to B and B to A are two separate keys.
    if (!from.empty() && from != system) lanes_.emplace(std::make_pair(from, system), now);
    save();
    return true;
}

bool MapMemory::addNote(const std::string& system, const std::string& note) {
    if (system.empty() || note.empty()) return false;
    SystemEntry& entry = systems_[system];
    if (entry.notes.size() >= MAX_NOTES) return false;
    entry.notes.push_back(cutNote(note));
    save();
    return true;
}

bool MapMemory::setBookmark(const std::string& system, bool on) {
    if (system.empty()) return false;
    SystemEntry& entry = systems_[system];
    if (entry.bookmark == on) return false;
    entry.bookmark = on;
    save();
    return true;
}

bool MapMemory::visited(const std::string& system) const {
    const auto it = systems_.find(system);
    // An entry alone is not enough: notes and bookmarks create entries too, with firstVisit 0.
    return it != systems_.end() && it->second.firstVisit != 0;
}

bool MapMemory::travelled(const std::string& from, const std::string& to) const { return lanes_.count({from, to}) != 0; }

const MapMemory::SystemEntry* MapMemory::system(const std::string& name) const {
    const auto it = systems_.find(name);
    return it == systems_.end() ? nullptr : &it->second;
}

std::string MapMemory::serialize() const {
    toml::table root;
    root.insert("version", 1);
    toml::array systems;
    for (const auto& [name, entry] : systems_) {
        toml::table t;
        t.insert("name", name);
        t.insert("first_visit", entry.firstVisit);
        t.insert("last_visit", entry.lastVisit);
        t.insert("bookmark", entry.bookmark);
        toml::array notes;
        for (const std::string& note : entry.notes) notes.push_back(note);
        t.insert("notes", std::move(notes));
        systems.push_back(std::move(t));
    }
    toml::array sites;
    for (const auto& [key, visit] : sites_) {
        sites.push_back(toml::table{{"system", key.first}, {"name", key.second}, {"first_visit", visit.first}, {"last_visit", visit.last}});
    }
    toml::array lanes;
    for (const auto& [key, first] : lanes_) lanes.push_back(toml::table{{"from", key.first}, {"to", key.second}, {"first_travel", first}});
    root.insert("system", std::move(systems));
    root.insert("site", std::move(sites));
    root.insert("lane", std::move(lanes));
    std::ostringstream out;
    out << "# Orbitra: what this character has seen of this server's universe.\n" << root << '\n';
    return out.str();
}

// Reads into local maps and moves them in at the end, so invalid TOML leaves the memory as it was.
// A single bad entry does not fail the parse; it only adds a warning.
bool MapMemory::parse(const std::string& text, const std::string& name, std::vector<std::string>& warnings) {
    toml::table root;
    try {
        root = toml::parse(text, name);
    } catch (const toml::parse_error& e) {
        warnings.push_back("not valid TOML (line " + std::to_string(e.source().begin.line) + "): " + std::string(e.description()));
        return false;
    }
    std::map<std::string, SystemEntry> systems;
    std::map<std::pair<std::string, std::string>, Visit> sites;
    std::map<std::pair<std::string, std::string>, int64_t> lanes;
    // Runs one reader over the list under key. A missing key is passed over silently, a key that
    // is no list gives one warning, and a reader returning false drops its entry, counted from 1.
    const auto each = [&](const char* key, auto&& read) {
        const toml::node_view<toml::node> node = root[key];
        if (!node) return;
        const toml::array* array = node.as_array();
        if (!array) {
            warnings.push_back(name + ": '" + key + "' is not a list of entries; left out");
            return;
        }
        std::size_t index = 0;
        for (const toml::node& item : *array) {
            ++index;
            const toml::table* t = item.as_table();
            if (!t || !read(*t)) warnings.push_back(name + ": " + key + " entry " + std::to_string(index) + " is not valid; left out");
        }
    };
    each("system", [&](const toml::table& t) {
        const std::optional<std::string> n = t["name"].value<std::string>();
        if (!n || n->empty()) return false;
        SystemEntry entry;
        // A time that is missing or cannot be read as an integer becomes 0 and the entry stays, so
        // a system without a first visit counts as not visited.
        entry.firstVisit = t["first_visit"].value_or(int64_t{0});
        entry.lastVisit = t["last_visit"].value_or(int64_t{0});
        entry.bookmark = t["bookmark"].value_exact<bool>().value_or(false);  // true or false, nothing else
        if (const toml::array* notes = t["notes"].as_array()) {
            for (const toml::node& note : *notes) {
                // Notes beyond MAX_NOTES and notes that are not strings are passed over without a
                // warning.
                if (const std::optional<std::string> s = note.value<std::string>(); s && entry.notes.size() < MAX_NOTES) {
                    entry.notes.push_back(cutNote(*s));
                }
            }
        }
        // Of two entries with the same name, the later one replaces the earlier.
        systems[*n] = std::move(entry);
        return true;
    });
    each("site", [&](const toml::table& t) {
        const std::optional<std::string> system = t["system"].value<std::string>();
        const std::optional<std::string> site = t["name"].value<std::string>();
        if (!system || !site || system->empty() || site->empty()) return false;
        sites[{*system, *site}] = Visit{t["first_visit"].value_or(int64_t{0}), t["last_visit"].value_or(int64_t{0})};
        return true;
    });
    each("lane", [&](const toml::table& t) {
        const std::optional<std::string> from = t["from"].value<std::string>();
        const std::optional<std::string> to = t["to"].value<std::string>();
        if (!from || !to || from->empty() || to->empty()) return false;
        lanes[{*from, *to}] = t["first_travel"].value_or(int64_t{0});
        return true;
    });
    systems_ = std::move(systems);
    sites_ = std::move(sites);
    lanes_ = std::move(lanes);
    return true;
}

bool MapMemory::exportTo(const fs::path& path, bool overwrite, std::string& error) const {
    std::error_code ec;
    // symlink_status does not follow links, so a link whose target is gone still counts as
    // existing. If the status cannot be determined, the type is not not_found either, and the
    // export is refused.
    if (!overwrite && fs::symlink_status(path, ec).type() != fs::file_type::not_found) {
        error = path.string() + " already exists";
        return false;
    }
    return Console::writeFileAtomically(path, serialize(), error);
}

// Changes the maps in memory only; importFrom() saves once afterwards. Merging the same data again
// adds nothing, because times go through earliest and max, and notes already held are skipped.
MapMemory::Merged MapMemory::merge(const MapMemory& other) {
    Merged merged;
    for (const auto& [name, theirs] : other.systems_) {
        // Asked before operator[] creates the entry, or every system would look known.
        const bool known = systems_.count(name) != 0;
        SystemEntry& mine = systems_[name];
        if (!known) ++merged.systems;
        // Own times 200 and 500 merged with 100 and 300 give 100 and 500.
        mine.firstVisit = earliest(mine.firstVisit, theirs.firstVisit);
        mine.lastVisit = std::max(mine.lastVisit, theirs.lastVisit);
        mine.bookmark = mine.bookmark || theirs.bookmark;
        for (const std::string& note : theirs.notes) {
            if (mine.notes.size() >= MAX_NOTES) break;
            if (std::find(mine.notes.begin(), mine.notes.end(), note) != mine.notes.end()) continue;
            mine.notes.push_back(note);
            ++merged.notes;
        }
    }
    for (const auto& [key, theirs] : other.sites_) {
        const auto [it, added] = sites_.emplace(key, theirs);
        if (added) {
            ++merged.sites;
        } else {
            it->second.first = earliest(it->second.first, theirs.first);
            it->second.last = std::max(it->second.last, theirs.last);
        }
    }
    for (const auto& [key, first] : other.lanes_) {
        const auto [it, added] = lanes_.emplace(key, first);
        if (added) {
            ++merged.lanes;
        } else {
            it->second = earliest(it->second, first);
        }
    }
    return merged;
}

std::optional<MapMemory::Merged> MapMemory::importFrom(const fs::path& path, std::string& error) {
    const Console::FileRead read = Console::readRegularFile(path, FILE_MAX_BYTES);
    if (read.status != Console::FileRead::Status::Read) {
        error = read.status == Console::FileRead::Status::Missing ? "there is no such file" : read.error;
        return std::nullopt;
    }
    // A separate object without a file: a bad import cannot disturb this memory, and nothing is
    // written back to the imported file.
    MapMemory other;
    std::vector<std::string> warnings;
    if (!other.parse(read.contents, path.string(), warnings)) {
        error = warnings.empty() ? "not a map file" : warnings.back();
        return std::nullopt;
    }
    for (const std::string& w : warnings) Console::warn(w);
    const Merged merged = merge(other);
    save();
    return merged;
}

}  // namespace ROZUdeduz::Maps
