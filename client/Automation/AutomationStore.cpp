/*
 * Keeps automation rules in a TOML file: loading parses the text into rule specs and hands them to
 * the engine, and saving turns a full list of rules back into text that replaces the file. Loading
 * also decides what a later save may do to that file, through two flags that the load sets and the
 * save obeys: one forbids replacing it, the other asks for the old file to be kept aside first. So
 * a load has to come before the first save, or an unreadable file or one with bad entries would go
 * unnoticed. Failures end as console warnings and a reason or an empty list; exceptions are caught
 * in both directions.
 */
#include "Automation/AutomationStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <toml++/toml.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <exception>
#include <sstream>

#include "Console/StateFiles.h"

namespace ROZUdeduz::Automation {

namespace fs = std::filesystem;

namespace {

// The cases differ in what follows: Missing is a normal first run, Unreadable bars later saves
// from replacing the file, and TooLarge is handled like text that does not parse.
enum class ReadResult { Ok, Missing, TooLarge, Unreadable };

// Appends the file to `contents`. `error` is filled for Unreadable only; the caller words the
// TooLarge message itself. After any result but Ok, `contents` may hold a partial text and must
// not be parsed.
ReadResult readFile(const fs::path& file, std::string& contents, std::string& error) {
    // O_NONBLOCK keeps the open from hanging when the path is a FIFO with no writer; the check on
    // the descriptor below then rejects it.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT) return ReadResult::Missing;
        error = std::strerror(errno);
        return ReadResult::Unreadable;
    }
    struct stat info {};
    ReadResult result = ReadResult::Ok;
    // Checked on the open descriptor rather than the path, so the file examined is the one that is
    // read.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        error = "not a regular file";
        result = ReadResult::Unreadable;
    }
    char buffer[8192];
    while (result == ReadResult::Ok) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = std::strerror(errno);
            result = ReadResult::Unreadable;
        } else if (n == 0) {
            // The limit is tested against the bytes really read, before they are appended, so a
            // file that grows meanwhile cannot exceed it. A file of exactly FILE_MAX_BYTES is
            // accepted.
            break;
        } else if (contents.size() + static_cast<std::size_t>(n) > AutomationStore::FILE_MAX_BYTES) {
            result = ReadResult::TooLarge;
        } else {
            contents.append(buffer, static_cast<std::size_t>(n));
        }
    }
    ::close(fd);
    return result;
}

const char* tableName(RuleKind kind) { return kindName(kind); }

}  // namespace

// An empty path means there is no configuration folder; load then yields no rules and save reports
// a failure.
fs::path AutomationStore::defaultFile() {
    const fs::path dir = Console::configDirectory();
    return dir.empty() ? fs::path() : dir / "automation.toml";
}

// Groups the rules by kind and keeps their order within each kind: alias a, gag b, alias c become
// an alias list of a and c and a gag list of b. The keys and the kinds that carry them must match
// what load reads, or saved rules would be refused at the next start.
std::string AutomationStore::serialise(const std::vector<RuleSpec>& rules) {
    toml::table root;
    for (RuleKind kind : RULE_KINDS) {
        toml::array list;
        for (const RuleSpec& rule : rules) {
            if (rule.kind != kind) continue;
            toml::table entry;
            const bool named = kind == RuleKind::Alias || kind == RuleKind::Timer;
            entry.insert(named ? "name" : "pattern", rule.name);
            if (kind == RuleKind::Timer) entry.insert("seconds", rule.seconds);
            if (kind == RuleKind::Highlight) entry.insert("colour", rule.colour);
            if (kind != RuleKind::Highlight && kind != RuleKind::Gag) entry.insert("commands", rule.body);
            entry.insert("enabled", rule.enabled);
            list.push_back(std::move(entry));
        }
        // A kind without rules is left out of the file altogether.
        if (!list.empty()) root.insert(tableName(kind), std::move(list));
    }
    std::ostringstream out;
    out << "# Orbitra's automation rules made with # commands, written by the client when they change.\n" << root << '\n';
    return out.str();
}

AutomationStore::AutomationStore(fs::path file) : file_(std::move(file)) {}

// Returns the usable rules and fills lines_ and labels_ in step with them, so that index i in all
// three means the same rule. Both flags start cleared, so they describe this load alone.
std::vector<RuleSpec> AutomationStore::load() {
    std::vector<RuleSpec> rules;
    lines_.clear();
    labels_.clear();
    keepAsideBeforeSave_ = false;
    doNotReplace_ = false;
    if (file_.empty()) return rules;
    try {
        std::string text;
        std::string error;
        switch (readFile(file_, text, error)) {
            // Both flags are still clear here, so the first save may create the file.
            case ReadResult::Missing: return rules;
            case ReadResult::Unreadable:
                // The contents are unknown, so nothing may overwrite them; save refuses until
                // another load clears this.
                doNotReplace_ = true;
                Console::warn("cannot read " + file_.string() + ": " + error + "; no automation rules from it, and it is left as it is");
                return rules;
            case ReadResult::TooLarge: error = "larger than " + std::to_string(FILE_MAX_BYTES) + " bytes"; break;
            case ReadResult::Ok: break;
        }
        std::string where = file_.string();
        if (error.empty()) {
            try {
                const toml::table root = toml::parse(text, file_.string());
                const std::string name = file_.string();
                // Besides warning, this marks the file to be kept aside: the skipped entry is not
                // among the returned rules, so a save would otherwise lose what the user wrote.
                const auto warnAt = [&](const toml::node& node, const std::string& key, const std::string& problem) {
                    keepAsideBeforeSave_ = true;
                    const auto line = node.source().begin.line;
                    Console::warn(name + (line > 0 ? ":" + std::to_string(line) : std::string()) + ": " + key + ": " + problem);
                };
                for (auto&& [key, node] : root) {
                    const std::string_view table = key.str();
                    RuleKind kind{};
                    bool known = false;
                    for (RuleKind k : RULE_KINDS) {
                        if (table == kindName(k)) {
                            kind = k;
                            known = true;
                        }
                    }
                    if (!known) {
                        warnAt(node, printable(table, 80), "unknown kind of rule; ignored");
                        continue;
                    }
                    const auto* list = node.as_array();
                    // This catches a table written with single brackets, such as [alias] in place
                    // of [[alias]], which parses as one table and not as a list.
                    if (!list) {
                        warnAt(node, printable(table, 80), "must be a list of tables ([[" + std::string(table) + "]]); ignored");
                        continue;
                    }
                    for (std::size_t i = 0; i < list->size(); ++i) {
                        const toml::node& entry = *list->get(i);
                        const std::string label = std::string(table) + "[" + std::to_string(i) + "]";
                        const auto* t = entry.as_table();
                        const bool named = kind == RuleKind::Alias || kind == RuleKind::Timer;
                        const auto* nameNode = t ? t->get_as<std::string>(named ? "name" : "pattern") : nullptr;
                        const auto* commands = t ? t->get_as<std::string>("commands") : nullptr;
                        const auto* colour = t ? t->get_as<std::string>("colour") : nullptr;
                        const auto* enabled = t ? t->get_as<bool>("enabled") : nullptr;
                        std::optional<double> seconds;
                        if (t) {
                            // TOML keeps integers and floats apart, so both types are tried:
                            // seconds = 30 is found only by the second lookup and becomes 30.0,
                            // while 2.5 is found by the first.
                            if (const auto* f = t->get_as<double>("seconds")) seconds = f->get();
                            if (const auto* n = t->get_as<int64_t>("seconds")) seconds = static_cast<double>(n->get());
                        }
                        std::string problem;
                        // The order matters: an entry that is not a table has no name node and
                        // stops at this first test, so the later ones deal with real tables. Only
                        // the first problem found is reported.
                        if (!nameNode)
                            problem = std::string("needs ") + (named ? "a name" : "a pattern") + " (text)";
                        else if ((kind == RuleKind::Alias || kind == RuleKind::Trigger || kind == RuleKind::Timer) && !commands)
                            problem = "needs commands (text)";
                        else if (kind == RuleKind::Highlight && !colour)
                            problem = "needs a colour (text)";
                        else if (kind == RuleKind::Timer && !seconds)
                            problem = "needs seconds (a number)";
                        else if (t && t->contains("enabled") && !enabled)
                            problem = "enabled must be true or false";
                        if (!problem.empty()) {
                            warnAt(entry, label, problem + "; ignored");
                            continue;
                        }
                        RuleSpec ruleSpec;
                        ruleSpec.kind = kind;
                        ruleSpec.name = nameNode->get();
                        if (commands) ruleSpec.body = commands->get();
                        if (colour) ruleSpec.colour = colour->get();
                        if (seconds) ruleSpec.seconds = *seconds;
                        // A missing key means enabled. A key of the wrong type also gives a null
                        // pointer, but the check with contains has already turned that entry away.
                        ruleSpec.enabled = enabled ? enabled->get() : true;
                        rules.push_back(std::move(ruleSpec));
                        // Pushed together with the rule and only for accepted entries; a skipped
                        // entry must add to none of the three lists. The label keeps the position
                        // in the file, so it can be alias[2] for the second accepted rule.
                        lines_.push_back(entry.source().begin.line);
                        labels_.push_back(label);
                    }
                }
                // A file that parses returns here even if some of its entries were skipped; what
                // follows the inner block is for files that are too large or not valid TOML.
                return rules;
            } catch (const toml::parse_error& e) {
                error = "not valid TOML: " + std::string(e.description());
                where += ":" + std::to_string(e.source().begin.line) + ":" + std::to_string(e.source().begin.column);
            }
        }
        std::string keepError;
        const fs::path aside = Console::keepFileAside(file_, true, keepError);
        // An empty result means the file could not be kept, so saving is barred. Otherwise the old
        // contents survive under another name and a later save can write a new file.
        if (aside.empty()) {
            doNotReplace_ = true;
            Console::warn(where + ": " + printable(error, 300) + "; no automation rules from it; it could not be kept aside (" + keepError +
                          ") and is left as it is");
        } else {
            Console::warn(where + ": " + printable(error, 300) + "; no automation rules from it; the file is kept as " + aside.string());
        }
        return {};
    } catch (const std::exception& e) {
        // How far the reading got is unknown here, so the file is protected as if it were
        // unreadable.
        doNotReplace_ = true;
        Console::warn("reading " + file_.string() + " failed (" + e.what() + "); no automation rules from it");
        return {};
    }
}

// The engine can still refuse rules that were well formed in the file. It reports them by their
// index in the list, which lines_ and labels_ translate back to a place in the file, and a refusal
// also marks the file to be kept aside before the next save.
void AutomationStore::loadInto(Engine& engine) {
    const std::vector<RuleSpec> rules = load();
    engine.importRules(rules, [&](std::size_t index, const std::string& problem) {
        keepAsideBeforeSave_ = true;
        // Zero stands for an unknown line and leaves the number out of the warning.
        const int64_t line = index < lines_.size() ? lines_[index] : 0;
        const std::string label = index < labels_.size() ? labels_[index] : std::string("rule");
        Console::warn(file_.string() + (line > 0 ? ":" + std::to_string(line) : std::string()) + ": " + label + ": " +
                      printable(problem, 300) + "; ignored");
    });
}

// Writes the whole list, not a change to it. On false, `reason` says why.
bool AutomationStore::save(const std::vector<RuleSpec>& rules, std::string& reason) {
    const auto fail = [&](std::string why) {
        reason = std::move(why);
        // Only the first of a run of failures is shown on the console, since saves may repeat with
        // each change; `reason` is set every time. A successful save lets the next failure warn
        // again.
        if (!saveWarned_) Console::warn("automation rules not saved: " + reason + "; they are kept for this run only");
        saveWarned_ = true;
        return false;
    };
    try {
        // Tested before anything touches the disk, so a barred file is not even moved aside.
        if (doNotReplace_) return fail(file_.string() + " could not be read and is left as it is");
        if (file_.empty()) return fail("no folder for them (neither XDG_CONFIG_HOME nor HOME is set)");
        std::string error;
        if (!Console::ensureDirectory(file_.parent_path(), error)) return fail(error);
        std::error_code ec;
        // The one size limit, the same as when reading: a file written here is never one the next
        // start refuses. Over it, the file keeps the rules it has.
        const std::string text = serialise(rules);
        if (text.size() > FILE_MAX_BYTES)
            return fail("they would take " + std::to_string(text.size()) + " bytes, over the " + std::to_string(FILE_MAX_BYTES) + " of " +
                        file_.string());
        // Done after the size check, so a save that is refused for its length leaves the old file
        // where it is.
        if (keepAsideBeforeSave_ && fs::exists(file_, ec)) {
            const fs::path aside = Console::keepFileAside(file_, false, error);
            if (aside.empty()) return fail(file_.string() + " holds bad rules and could not be kept aside (" + error + ")");
            Console::warn("the old " + file_.string() + " with its bad rules is kept as " + aside.string());
        }
        // Cleared before the write: the old file has been kept by now, and a retry after a failed
        // write need not keep it a second time.
        keepAsideBeforeSave_ = false;
        if (!Console::writeFileAtomically(file_, text, error)) return fail(error);
    } catch (const std::exception& e) {
        return fail(std::string("writing them failed: ") + e.what());
    }
    saveWarned_ = false;
    return true;
}

}  // namespace ROZUdeduz::Automation
