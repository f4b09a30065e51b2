/*
 * Turns the settings file into a Settings record and back again. load() fetches the text, has
 * toml++ parse it and lets Reader lay the good values over a record of defaults, so a missing or
 * bad key simply keeps what was there. save() goes the other way through serialise() and an atomic
 * write. What load() learned steers save(): inFile_ tells whether there is anything to write,
 * doNotReplace_ forbids touching the file, and keepAsideBeforeSave_ asks for a copy first. So
 * load() belongs before the first save(); without it the file is replaced with no comparison and
 * no copy.
 */
#include "Settings/SettingsStore.h"

#include <toml++/toml.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <sstream>
#include <utility>
#include <vector>

#include "Console/StateFiles.h"

namespace ROZUdeduz::Settings {

namespace fs = std::filesystem;

namespace {

// A key or text from the file as it may appear in a warning line, cut short after `maxBytes`
// (the warning line escapes its control characters).
std::string shortened(std::string_view text, std::size_t maxBytes = 80) {
    // The limit counts bytes, and the dots come on top: an 81-byte key gives 80 bytes plus "...".
    // load() passes npos for its error texts, which no size exceeds, so those stay whole.
    std::string out(text.substr(0, maxBytes));
    if (text.size() > maxBytes) out += "...";
    return out;
}

const char* onOff(bool value) { return value ? "true" : "false"; }

// Reads a parsed file into a Settings record, one warning per bad key.
class Reader {
public:
    // `out` must hold the defaults on entry: a rejected value leaves its field alone, and the
    // warnings quote the field's current value as the one in use. It is kept by reference and has
    // to outlive the Reader.
    Reader(const fs::path& file, Settings& out) : file_(file.string()), out_(out) {}

    void read(const toml::table& root) {
        // A toml++ table iterates in key order, not in file order, so the warnings of one load may
        // name their lines out of sequence.
        for (auto&& [key, node] : root) {
            const std::string_view name = key.str();
            if (name == "history") {
                readBool(node, "history", out_.history_enabled);
            } else if (name == "record_sessions") {
                readBool(node, "record_sessions", out_.record_sessions);
            } else if (name == "remember_user_name") {
                readBool(node, "remember_user_name", out_.remember_user_name);
            } else if (name == "audio") {
                readAudio(node);
            } else if (name == "ui") {
                readUi(node);
            } else if (name == "speech") {
                readSpeech(node);
            } else if (name == "chat") {
                readChat(node);
            } else if (name == "last_user") {
                readLastUsers(node);
            } else if (name == "recent_servers") {
                readRecentServers(node);
            } else {
                // An unknown key counts as bad because serialise() writes only the settings it
                // knows: the next save would drop the key, so the old file has to be copied aside
                // first.
                unknown(node, shortened(name));
            }
        }
    }

    bool bad() const { return bad_; }

private:
    // The one place that sets bad_, so each warning about a value also makes the first save keep a
    // copy of the file. A line of 0 means the node has no position and is left out; otherwise the
    // text reads like "settings.toml:7: audio.mute: must be true or false; using false".
    void warnAt(const toml::node& node, const std::string& key, const std::string& problem) {
        bad_ = true;
        const auto line = node.source().begin.line;
        Console::warn(file_ + (line > 0 ? ":" + std::to_string(line) : std::string()) + ": " + key + ": " + problem);
    }
    void unknown(const toml::node& node, const std::string& key) { warnAt(node, key, "unknown setting; ignored"); }

    // as_boolean() does not convert, so `mute = 1` and `mute = "true"` are both rejected and
    // `value` keeps what it had.
    void readBool(const toml::node& node, const std::string& key, bool& value) {
        if (const auto* b = node.as_boolean()) {
            value = b->get();
            return;
        }
        warnAt(node, key, std::string("must be true or false; using ") + onOff(value));
    }

    void readVolume(const toml::node& node) {
        const auto* i = node.as_integer();
        // The range is tested on the 64-bit number before it is narrowed: 4294967296 cast to a
        // 32-bit int first would become 0 and pass as a valid volume.
        if (i && i->get() >= VOLUME_MIN && i->get() <= VOLUME_MAX) {
            out_.master_volume = static_cast<int>(i->get());
            return;
        }
        warnAt(node, "audio.master_volume",
               "must be a whole number from " + std::to_string(VOLUME_MIN) + " to " + std::to_string(VOLUME_MAX) + "; using " +
                   std::to_string(out_.master_volume));
    }

    void readScale(const toml::node& node) {
        // TOML keeps 2 and 2.0 apart as integer and float, and a player may write either, so both
        // are taken. TOML also allows inf and nan, which the isfinite test turns away.
        std::optional<double> scale;
        if (const auto* f = node.as_floating_point()) scale = f->get();
        if (const auto* i = node.as_integer()) scale = static_cast<double>(i->get());
        if (scale && std::isfinite(*scale) && *scale >= UI_SCALE_MIN && *scale <= UI_SCALE_MAX) {
            out_.ui_scale = *scale;
            return;
        }
        // The numbers in this text are typed out, unlike those of the volume warning; they must be
        // changed together with UI_SCALE_MIN, UI_SCALE_MAX and the default of ui_scale.
        warnAt(node, "ui.scale", "must be a number from 1.0 to 2.0; using 1.0");
    }

    // Runs `field(name, node)` for each key of the table `node`; false (with a warning) when it is no table.
    template <typename Field>
    bool forEachIn(const toml::node& node, const std::string& tableName, Field field) {
        const auto* table = node.as_table();
        if (!table) {
            warnAt(node, tableName, "must be a table; using the defaults of its settings");
            return false;
        }
        for (auto&& [key, value] : *table) field(key.str(), value);
        return true;
    }

    void readAudio(const toml::node& node) {
        forEachIn(node, "audio", [&](std::string_view name, const toml::node& value) {
            if (name == "master_volume") {
                readVolume(value);
            } else if (name == "mute") {
                readBool(value, "audio.mute", out_.mute);
            } else {
                unknown(value, "audio." + shortened(name));
            }
        });
    }

    void readUi(const toml::node& node) {
        forEachIn(node, "ui", [&](std::string_view name, const toml::node& value) {
            if (name == "scale") {
                readScale(value);
            } else if (name == "map_names") {
                readBool(value, "ui.map_names", out_.map_names);
            } else if (name == "high_contrast") {
                readBool(value, "ui.high_contrast", out_.high_contrast);
            } else {
                unknown(value, "ui." + shortened(name));
            }
        });
    }

    void readSpeech(const toml::node& node) {
        SpeechSettings& speech = out_.speech;
        forEachIn(node, "speech", [&](std::string_view name, const toml::node& value) {
            const std::string key = "speech." + shortened(name);
            if (name == "rate") {
                const auto* i = value.as_integer();
                if (i && i->get() >= SPEECH_RATE_MIN && i->get() <= SPEECH_RATE_MAX) {
                    speech.rate = static_cast<int>(i->get());
                } else {
                    warnAt(value, key, "must be a whole number from -100 to 100; using " + std::to_string(speech.rate));
                }
                return;
            }
            // Picks the field by name so that all the on/off keys share one readBool call; a null
            // pointer means the key is unknown. A new flag needs a line here and one in
            // serialise(), or its saved value is reported as unknown or never written.
            bool* flag = name == "enabled"     ? &speech.enabled
                         : name == "interrupt" ? &speech.interrupt
                         : name == "answers"   ? &speech.answers
                         : name == "chat"      ? &speech.chat
                         : name == "server"    ? &speech.server
                         : name == "problems"  ? &speech.problems
                         : name == "local"     ? &speech.local
                         : name == "screens"   ? &speech.screens
                                               : nullptr;
            if (flag) {
                readBool(value, key, *flag);
            } else {
                unknown(value, key);
            }
        });
    }

    void readChat(const toml::node& node) {
        forEachIn(node, "chat", [&](std::string_view name, const toml::node& value) {
            if (name == "open_on_chat") {
                readBool(value, "chat.open_on_chat", out_.chat_open_on_chat);
            } else if (name == "times") {
                readBool(value, "chat.times", out_.chat_times);
            } else if (name == "transcript_times") {
                readBool(value, "chat.transcript_times", out_.transcript_times);
            } else if (name == "mention_server_rows") {
                readBool(value, "chat.mention_server_rows", out_.mention_server_rows);
            } else if (name == "mention_words") {
                readMentionWords(value);
            } else {
                unknown(value, "chat." + shortened(name));
            }
        });
    }

    void readMentionWords(const toml::node& node) {
        const auto* list = node.as_array();
        if (!list) {
            warnAt(node, "chat.mention_words", "must be a list of words; using none");
            return;
        }
        for (std::size_t i = 0; i < list->size(); ++i) {
            const toml::node& entry = *list->get(i);
            const auto* word = entry.as_string();
            if (!word || !validMentionWord(word->get())) {
                warnAt(entry, "chat.mention_words[" + std::to_string(i) + "]",
                       "must be a word of 1 to " + std::to_string(MENTION_WORD_MAX_BYTES) + " bytes without control characters; ignored");
                continue;
            }
            // The cap is tested after the word itself, so bad entries use up no place: 50 good
            // words and a bad one give only the warning for the bad one. The 51st good word gives
            // one warning for the whole list, and the break leaves the rest unread.
            if (out_.mention_words.size() == MENTION_WORDS_MAX) {
                warnAt(node, "chat.mention_words", "holds more than " + std::to_string(MENTION_WORDS_MAX) + " words; the first are kept");
                break;
            }
            out_.mention_words.push_back(word->get());
        }
    }

    void readLastUsers(const toml::node& node) {
        forEachIn(node, "last_user", [&](std::string_view name, const toml::node& value) {
            // The shortened name is for the warnings only; the full name is what gets parsed
            // below.
            const std::string key = "last_user.\"" + shortened(name) + "\"";
            std::string host;
            uint16_t port = 0;
            if (!parseServerKey(name, host, port)) {
                warnAt(value, key, "is not a server as \"host:port\"; ignored");
                return;
            }
            const auto* user = value.as_string();
            if (!user || !validUserName(user->get())) {
                warnAt(value, key,
                       "must be a user name of 1 to " + std::to_string(USER_NAME_MAX_BYTES) + " bytes without control characters; ignored");
                return;
            }
            // The key is built anew from the parsed host and port, so the map holds exactly the
            // form that serverKey gives for the same server elsewhere.
            out_.last_users[serverKey(host, port)] = user->get();
        });
    }

    void readRecentServers(const toml::node& node) {
        const auto* list = node.as_array();
        if (!list) {
            warnAt(node, "recent_servers", "must be a list of tables with a host and a port; using none");
            return;
        }
        // Gathered in file order first, because use() puts each server at the front: A, B, C has
        // to be replayed as C, B, A to end as A, B, C. With twelve different servers the last two
        // of the file go in first and are pushed out by the cap.
        std::vector<ServerAddress> good;
        for (std::size_t i = 0; i < list->size(); ++i) {
            const toml::node& entry = *list->get(i);
            const std::string key = "recent_servers[" + std::to_string(i) + "]";
            const auto* table = entry.as_table();
            // get_as gives null for a missing key and for a wrong type alike, so `port = "4000"`
            // fails the same test as no port at all.
            const auto* host = table ? table->get_as<std::string>("host") : nullptr;
            const auto* port = table ? table->get_as<int64_t>("port") : nullptr;
            // With host and port both present, a size of 2 proves there is no third key. An entry
            // with an extra key is refused with a warning, since a save would not write that key
            // back.
            const bool onlyThose = table && table->size() == 2;
            // The null tests must stay in front, as the later ones dereference host and port. The
            // port's range is settled before the cast to 16 bits, where 65536 would wrap to 0.
            if (!host || !port || !onlyThose || !validHost(host->get()) || port->get() < 1 || port->get() > 65535) {
                warnAt(entry, key, "must be { host = \"name\", port = 1 to 65535 }; ignored");
                continue;
            }
            good.push_back(ServerAddress{host->get(), static_cast<uint16_t>(port->get())});
        }
        if (good.size() > RECENT_SERVERS_MAX) {
            warnAt(node, "recent_servers",
                   "holds more than " + std::to_string(RECENT_SERVERS_MAX) + " servers; the first " + std::to_string(RECENT_SERVERS_MAX) +
                       " are kept");
        }
        // Oldest first through use(), which folds repeats of a server into its newest entry and caps the list.
        for (auto it = good.rbegin(); it != good.rend(); ++it) out_.recent_servers.use(it->host, it->port);
    }

    std::string file_;
    Settings& out_;
    bool bad_ = false;
};

}  // namespace

fs::path SettingsStore::defaultFile() {
    const fs::path dir = Console::configDirectory();
    // An empty folder must give an empty path: joining it with the name would yield a relative
    // "settings.toml" in the working directory. load() and save() both test for the empty path.
    return dir.empty() ? fs::path() : dir / "settings.toml";
}

// Writes each setting, defaults included, and forces the numbers into the ranges Reader accepts,
// so a stray value in memory does not come back as a warning at the next start.
std::string SettingsStore::serialise(const Settings& settings) {
    toml::table root;
    root.insert("history", settings.history_enabled);
    root.insert("record_sessions", settings.record_sessions);
    root.insert("remember_user_name", settings.remember_user_name);
    // A volume of 200 is written as 128 and one of -5 as 0; readVolume would refuse both as they
    // stand.
    root.insert("audio", toml::table{{"master_volume", static_cast<int64_t>(std::clamp(settings.master_volume, VOLUME_MIN, VOLUME_MAX))},
                                     {"mute", settings.mute}});
    // The finite test comes first because clamp hands a NaN back unchanged. An infinite scale also
    // falls to the minimum, not to the maximum.
    const double scale = std::isfinite(settings.ui_scale) ? std::clamp(settings.ui_scale, UI_SCALE_MIN, UI_SCALE_MAX) : UI_SCALE_MIN;
    root.insert("ui", toml::table{{"scale", scale}, {"map_names", settings.map_names}, {"high_contrast", settings.high_contrast}});
    const SpeechSettings& speech = settings.speech;
    root.insert("speech", toml::table{{"enabled", speech.enabled},
                                      {"rate", static_cast<int64_t>(std::clamp(speech.rate, SPEECH_RATE_MIN, SPEECH_RATE_MAX))},
                                      {"interrupt", speech.interrupt},
                                      {"answers", speech.answers},
                                      {"chat", speech.chat},
                                      {"server", speech.server},
                                      {"problems", speech.problems},
                                      {"local", speech.local},
                                      {"screens", speech.screens}});
    toml::array words;
    for (const std::string& word : settings.mention_words) {
        // The same test and cap as in readMentionWords, so the list reads back in full; words that
        // fail the test are left out and do not count.
        if (validMentionWord(word) && words.size() < MENTION_WORDS_MAX) words.push_back(word);
    }
    root.insert("chat", toml::table{{"open_on_chat", settings.chat_open_on_chat},
                                    {"times", settings.chat_times},
                                    {"transcript_times", settings.transcript_times},
                                    {"mention_server_rows", settings.mention_server_rows},
                                    {"mention_words", std::move(words)}});
    toml::table users;
    // Names and keys go out unchecked, so they must have come in through rememberUser or
    // readLastUsers, which admit only valid ones.
    for (const auto& [key, user] : settings.last_users) users.insert(key, user);
    root.insert("last_user", std::move(users));
    toml::array servers;
    for (const ServerAddress& server : settings.recent_servers.entries()) {
        servers.push_back(toml::table{{"host", server.host}, {"port", static_cast<int64_t>(server.port)}});
    }
    root.insert("recent_servers", std::move(servers));
    std::ostringstream out;
    // The heading has to be written each time because the parsed tree holds no comments; for the
    // same reason, comments the player added by hand are not carried over.
    out << "# Orbitra's settings, written by the client when they change. Recent servers are newest first.\n" << root << '\n';
    return out.str();
}

// Touches no file. inFile_ stays unset until load() or a successful save, and while it is unset
// save() treats any settings as changed.
SettingsStore::SettingsStore(fs::path file) : file_(std::move(file)) {}

Settings SettingsStore::load() {
    Settings settings;
    // The findings of an earlier load are dropped so that the store can load again; keptAside_ and
    // saveWarned_ live on.
    keepAsideBeforeSave_ = false;
    doNotReplace_.clear();
    // Set to the defaults before anything can go wrong, so it matches the defaults returned on the
    // early ways out. With a missing file, this means no file is created until some setting
    // differs from its default.
    inFile_ = settings;
    if (file_.empty()) {
        doNotReplace_ = "no folder for the settings (neither XDG_CONFIG_HOME nor HOME is set)";
        Console::warn(doNotReplace_ + "; they are kept for this run only");
        return settings;
    }
    try {
        Console::FileRead read = Console::readRegularFile(file_, FILE_MAX_BYTES);
        std::string text = std::move(read.contents);
        std::string error = read.error;
        switch (read.status) {
            case Console::FileRead::Status::Missing: return settings;
            case Console::FileRead::Status::NotRegular:
            case Console::FileRead::Status::Failed:
                // Nothing is known about what the file holds, so it must survive: a non-empty
                // doNotReplace_ makes save() refuse changed settings and doubles as the reason it
                // reports.
                doNotReplace_ = file_.string() + " could not be read (" + error + "); it is left as it is";
                Console::warn("cannot read " + file_.string() + ": " + error +
                              "; using the default settings, and the file is left as it is (not replaced this run)");
                return settings;
            // Does not return: with an error text from the read, parsing is skipped and the file
            // goes aside just like one that is not valid TOML.
            case Console::FileRead::Status::TooLarge: break;
            case Console::FileRead::Status::Read: break;
        }
        std::string where = file_.string();
        if (error.empty()) {
            try {
                const toml::table root = toml::parse(text, file_.string());
                Reader reader(file_, settings);
                reader.read(root);
                // A file with bad values stays in place for now. inFile_ takes the accepted
                // values, so saving them unchanged writes nothing, and the copy is made only once
                // a setting really changes.
                keepAsideBeforeSave_ = reader.bad();
                inFile_ = settings;
                return settings;
            } catch (const toml::parse_error& e) {
                // Parsing fails before a Reader exists, so no half-read settings can leak out.
                // Only the texts are set here; the handling below is shared with the file that is
                // too large.
                error = "not valid TOML: " + std::string(e.description());
                where += ":" + std::to_string(e.source().begin.line) + ":" + std::to_string(e.source().begin.column);
            }
        }
        // A file the client cannot read as settings: defaults, and the file goes aside now.
        std::string keepError;
        // Moving, not copying, frees the name, so the next save needs no further copy. If the move
        // fails, the broken file is still there and doNotReplace_ has to protect it.
        const fs::path aside = keepAside(true, keepError);
        if (aside.empty()) {
            doNotReplace_ = file_.string() + " is broken and could not be kept aside (" + keepError + "); it is left as it is";
            Console::warn(where + ": " + shortened(error, std::string::npos) +
                          "; using the default settings; the file could not be kept aside (" + keepError +
                          ") and is left as it is (not replaced this run)");
        } else {
            Console::warn(where + ": " + shortened(error, std::string::npos) + "; using the default settings; the file is kept as " +
                          aside.string());
        }
        return Settings{};
    } catch (const std::exception& e) {
        // Only allocation can throw past the parser; keep the file as it is.
        doNotReplace_ = "reading " + file_.string() + " failed (" + e.what() + ")";
        Console::warn(doNotReplace_ + "; using the default settings");
        // Assigned again because the exception may have struck during the copy into inFile_ above.
        inFile_ = Settings{};
        return Settings{};
    }
}

fs::path SettingsStore::keepAside(bool move, std::string& error) {
    fs::path aside = Console::keepFileAside(file_, move, error);
    // Recorded only on success, so a failed attempt does not wipe the path of an earlier copy.
    if (!aside.empty()) keptAside_ = aside;
    return aside;
}

bool SettingsStore::save(const Settings& settings) {
    std::string reason;
    return save(settings, reason);
}

bool SettingsStore::save(const Settings& settings, std::string& reason) {
    // Comes before the refusals below: unchanged settings count as saved even when the file must
    // not be replaced, and `reason` is then left as it was.
    if (inFile_ && *inFile_ == settings) return true;
    // Fills `reason` on each failure but warns only on the first one until a save succeeds, so
    // repeated attempts do not flood the console. inFile_ is not touched, so the next call tries
    // again.
    const auto fail = [&](std::string why) {
        reason = std::move(why);
        if (!saveWarned_) Console::warn("settings not saved: " + reason + "; they are kept for this run only");
        saveWarned_ = true;
        return false;
    };
    try {
        if (!doNotReplace_.empty()) return fail(doNotReplace_);
        if (file_.empty()) return fail("no folder for the settings (neither XDG_CONFIG_HOME nor HOME is set)");
        std::string error;
        if (!Console::ensureDirectory(file_.parent_path(), error)) return fail(error);
        std::error_code ec;
        // If the player has deleted the file since the load, there is nothing to keep. The
        // error_code form of exists() reports trouble as false instead of throwing.
        if (keepAsideBeforeSave_ && fs::exists(file_, ec)) {
            // A copy, so the original stays in place until the atomic write replaces it; should
            // that write fail, the player still has the file.
            const fs::path aside = keepAside(false, error);
            if (aside.empty()) return fail(file_.string() + " holds bad values and could not be kept aside (" + error + ")");
            Console::warn("the old " + file_.string() + " with its bad values is kept as " + aside.string());
        }
        // Cleared before the write, not after it: the copy exists by now, and a retry after a
        // failed write would otherwise make a second one.
        keepAsideBeforeSave_ = false;
        if (!Console::writeFileAtomically(file_, serialise(settings), error)) return fail(error);
    } catch (const std::exception& e) {
        return fail(std::string("writing the settings failed: ") + e.what());
    }
    // Keeps the record as given, not as clamped: after a volume of 200 is written as 128, saving
    // the same record again still compares equal and writes nothing.
    inFile_ = settings;
    saveWarned_ = false;
    return true;
}

}  // namespace ROZUdeduz::Settings
