#pragma once

// What the player has seen of a server's universe, kept per server and character in
// $XDG_DATA_HOME/orbitra/maps/<host>_<port>_<user>.toml: the systems and sites visited (first and
// last time, seconds since 1970), the lanes travelled, notes on systems and bookmarks. The file:
//
//   version = 1
//   [[system]]                      one per system visited, noted or bookmarked
//   name = "Nomous"
//   first_visit = 1765930000        (0: never visited)
//   last_visit = 1765930100
//   bookmark = true
//   notes = ["pirates at the belt", "alice: cheap ore"]
//   [[site]]                        one per site visited
//   system = "Nomous"
//   name = "Nomous Gate"
//   first_visit = ...
//   last_visit = ...
//   [[lane]]                        one per lane travelled
//   from = "Sol"
//   to = "Nomous"
//   first_travel = ...
//
// Written whole and atomically after each change. A file that is not a regular file, too large or
// not valid TOML gives a warning and the client starts from nothing (a broken file is kept aside as
// FILE.bad first); entries with missing or wrong fields are left out with a warning. Import merges
// another file into this one and never overwrites: visits become their union (the earliest first,
// the latest last visit), notes not already held are added beside the others, bookmarks are kept.
// No SDL, no UI library; nothing here throws.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace ROZUdeduz::Maps {

class MapMemory {
public:
    static constexpr std::size_t FILE_MAX_BYTES = 16u << 20;
    static constexpr std::size_t MAX_NOTES = 64;         // per system
    static constexpr std::size_t NOTE_MAX_BYTES = 1000;  // a longer note is cut

    struct SystemEntry {
        int64_t firstVisit = 0;  // 0: never visited
        int64_t lastVisit = 0;
        bool bookmark = false;
        std::vector<std::string> notes;
        bool operator==(const SystemEntry&) const = default;
    };
    struct Visit {
        int64_t first = 0;
        int64_t last = 0;
        bool operator==(const Visit&) const = default;
    };

    // The file for a server and character under `dataDir` (the client's data folder).
    static std::filesystem::path pathFor(const std::filesystem::path& dataDir, const std::string& host, uint16_t port,
                                         const std::string& user);

    // Reads the file (a missing one is an empty memory); later changes are written to it. An empty
    // path keeps the memory for this run only.
    void open(const std::filesystem::path& file);
    const std::filesystem::path& file() const { return file_; }

    // The player is at `site` in `system` at `now`; `from`: the system before, when the player
    // jumped (the lane is noted as travelled). True when something changed (and was saved).
    bool visit(const std::string& system, const std::string& site, int64_t now, const std::string& from = {});
    bool addNote(const std::string& system, const std::string& note);
    bool setBookmark(const std::string& system, bool on);

    bool visited(const std::string& system) const;
    bool travelled(const std::string& from, const std::string& to) const;
    const SystemEntry* system(const std::string& name) const;
    const std::map<std::string, SystemEntry>& systems() const { return systems_; }
    std::size_t systemCount() const { return systems_.size(); }
    std::size_t siteCount() const { return sites_.size(); }
    std::size_t laneCount() const { return lanes_.size(); }

    // The whole memory as the file holds it.
    std::string serialize() const;
    // Reads a file's text; false with the reason (and the memory unchanged) when it is not valid.
    // Bad entries are left out, each with a line in `warnings`.
    bool parse(const std::string& text, const std::string& name, std::vector<std::string>& warnings);

    // Writes the memory to `path` (never over an existing file unless `overwrite`).
    bool exportTo(const std::filesystem::path& path, bool overwrite, std::string& error) const;
    struct Merged {
        std::size_t systems = 0;  // systems new to this memory
        std::size_t sites = 0;
        std::size_t lanes = 0;
        std::size_t notes = 0;  // notes added
    };
    // Merges another file into this memory (and saves). Nothing when the file cannot be read.
    std::optional<Merged> importFrom(const std::filesystem::path& path, std::string& error);
    Merged merge(const MapMemory& other);

private:
    bool save();

    std::filesystem::path file_;
    bool saveBlocked_ = false;  // the file could not be read nor kept aside: it is not replaced this run
    std::map<std::string, SystemEntry> systems_;
    std::map<std::pair<std::string, std::string>, Visit> sites_;    // (system, site)
    std::map<std::pair<std::string, std::string>, int64_t> lanes_;  // (from, to) -> first travel
};

}  // namespace ROZUdeduz::Maps
