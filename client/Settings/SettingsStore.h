#pragma once

// Reads and writes the settings file, $XDG_CONFIG_HOME/orbitra/settings.toml (~/.config/orbitra
// when the variable is unset), a TOML file the player may edit by hand:
//
//     history = true
//     remember_user_name = true
//     [audio]       master_volume = 0..128, mute = bool
//     [ui]          scale = 1.0..2.0, map_names = bool
//     [chat]        open_on_chat = bool, times = bool, transcript_times = bool,
//                   mention_server_rows = bool, mention_words = ["word", ...] (at most 50)
//     [last_user]   "host:port" = "name"          (one key per server)
//     [[recent_servers]]  host = "name", port = 1..65535   (newest first, at most 10)
//
// Bad input never stops the client and never costs more than what is bad:
// - a file that does not parse (or is larger than FILE_MAX_BYTES): one warning naming the file and
//   the line and column the TOML parser reports; every setting takes its default; the file is moved
//   aside at once (see below), so the next save starts a fresh file and the player keeps theirs;
// - a value of the wrong type or out of range, an unknown key, a bad entry of a list: one warning
//   per key, naming the file, the key and its line; that key takes its default and every good
//   value is used. The file stays in place; the first save after such a load copies it aside
//   before replacing it (once: later saves of the same run replace the file they wrote);
// - a file that cannot be read (no permission, a folder in its place): one warning, defaults, and
//   the file is never replaced during this run;
// - a folder that cannot be written: save() warns once (until a save succeeds) and returns false
//   with the reason; the client goes on with its settings in memory.
// A file kept aside is named "settings.toml.bad"; when that exists already, "settings.toml.bad.1" to
// ".bad.9" are tried in turn, so an earlier broken file is never overwritten (only when all ten are
// taken does the newest broken file replace ".bad.9", and the warning says so).
// Saving writes only when the settings differ from what the file holds, and always atomically
// (a temporary file renamed over the old one). Nothing here throws.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "Console/StateFiles.h"
#include "Settings/Settings.h"

namespace ROZUdeduz::Settings {

class SettingsStore {
public:
    static constexpr std::uintmax_t FILE_MAX_BYTES = 1u << 20;
    static constexpr int KEPT_ASIDE_MAX = Console::KEPT_ASIDE_MAX;  // settings.toml.bad and .bad.1 to .bad.9

    // <config folder>/settings.toml; empty when there is no config folder (neither XDG_CONFIG_HOME
    // nor HOME usable).
    static std::filesystem::path defaultFile();
    // The file's text for these settings.
    static std::string serialise(const Settings& settings);

    explicit SettingsStore(std::filesystem::path file = defaultFile());

    // The settings in the file; defaults for everything missing or bad. A missing file is no
    // warning. Remembers what the file holds, so that save() can tell whether anything changed.
    Settings load();

    // Writes `settings` when they differ from what the file holds (true without writing when they
    // do not). False, with the reason, when the file could not be written or must not be replaced.
    bool save(const Settings& settings, std::string& reason);
    bool save(const Settings& settings);

    const std::filesystem::path& file() const { return file_; }
    // Where this store last kept a bad file aside (empty when it has not).
    const std::filesystem::path& keptAside() const { return keptAside_; }

private:
    // Copies (or, with `move`, moves) the file to the first free ".bad" name. Empty on failure.
    std::filesystem::path keepAside(bool move, std::string& error);

    std::filesystem::path file_;
    std::optional<Settings> inFile_;  // what the file holds as far as this store knows
    bool keepAsideBeforeSave_ = false;
    std::string doNotReplace_;  // why the file must not be replaced this run ("" when it may be)
    std::filesystem::path keptAside_;
    bool saveWarned_ = false;
};

}  // namespace ROZUdeduz::Settings
