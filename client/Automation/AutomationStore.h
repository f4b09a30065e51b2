#pragma once

// The rules made with '#' commands, kept in $XDG_CONFIG_HOME/orbitra/automation.toml
// (~/.config/orbitra when the variable is unset) so that they survive a restart:
//
//     [[alias]]      name = "lk", commands = "look;scan", enabled = true
//     [[trigger]]    pattern = "...", commands = "...", enabled = true
//     [[highlight]]  pattern = "...", colour = "red" or "#RRGGBB", enabled = true
//     [[gag]]        pattern = "...", enabled = true
//     [[timer]]      name = "mine", seconds = 5.0, commands = "mine", enabled = true
//
// As with the settings file: a file that does not parse gives one warning (file, line, column)
// and is moved aside as automation.toml.bad (.bad.1 ... .bad.9); a bad rule gives one warning
// naming the file, its line and what is wrong, and is left out while every good rule is kept; the
// file with bad rules is copied aside before the first save replaces it. Writes are atomic.
// FILE_MAX_BYTES is the one size limit: a larger file is refused when read, so rules that would
// make a larger one are not written (the file keeps the rules it has; the engine says so).
// Nothing here throws.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "Automation/Engine.h"

namespace ROZUdeduz::Automation {

class AutomationStore {
public:
    static constexpr std::uintmax_t FILE_MAX_BYTES = 1u << 20;

    // <config folder>/automation.toml; empty without a config folder.
    static std::filesystem::path defaultFile();
    static std::string serialise(const std::vector<RuleSpec>& rules);

    explicit AutomationStore(std::filesystem::path file = defaultFile());

    // The rules in the file (a warning for each that is malformed; missing file: none).
    std::vector<RuleSpec> load();
    // Puts the file's rules into `engine`: one warning per rule it refuses.
    void loadInto(Engine& engine);
    bool save(const std::vector<RuleSpec>& rules, std::string& reason);

    const std::filesystem::path& file() const { return file_; }

private:
    std::filesystem::path file_;
    std::vector<int64_t> lines_;       // the line of each rule load() returned
    std::vector<std::string> labels_;  // and its table and place ("trigger[2]")
    bool keepAsideBeforeSave_ = false;
    bool doNotReplace_ = false;
    bool saveWarned_ = false;
};

}  // namespace ROZUdeduz::Automation
