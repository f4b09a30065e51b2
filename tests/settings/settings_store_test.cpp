// SettingsStore: where the file lives, its round trip, writing only on change, and every kind of bad
// file (not TOML, wrong types, values out of range, unknown keys, an unreadable file, an unwritable
// folder): one warning per problem naming the file (and line), defaults for what is bad only, the
// broken file kept aside and never overwritten.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <concepts>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Settings/SettingsStore.h"
#include "support/OutputCapture.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;
using namespace ROZUdeduz::Settings;

namespace {

// Credentials have no place in the record: a field by any of these names would fail to compile here.
template <typename T>
concept HoldsAPassword = requires(T t) {
    // Each requires clause tests one member name, and a single match makes the whole concept true.
    // Access counts too: a private member is not usable from here, so it would go unnoticed, as
    // would one nested inside another member.
    t.password;
}
|| requires(T t) { t.passwd; }
|| requires(T t) { t.pass; }
|| requires(T t) { t.password_; }
|| requires(T t) { t.credentials; };
static_assert(!HoldsAPassword<Settings>, "the settings must never hold a password");

using orbitra_test::readFile;

// Puts one warning on a line of its own so a failed count shows what was really printed. It also
// lets a test search several warnings at once when their order does not matter.
std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) text += line + "\n";
    return text;
}

// Lists the names directly inside a folder, links and subfolders included, without following
// links. Tests compare this with an exact list, so one stray temporary file is enough to fail
// them.
std::vector<std::string> filesIn(const fs::path& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    // With the error code form a missing or unreadable folder gives an end iterator, so the result
    // is an empty list rather than an exception.
    for (const auto& entry : fs::directory_iterator(dir, ec)) names.push_back(entry.path().filename().string());
    // Directory order is unspecified, so the names are sorted; expected lists must be written in
    // sorted order as well.
    std::sort(names.begin(), names.end());
    return names;
}

// Settings unlike the defaults in every field.
Settings everythingChanged() {
    Settings s;
    // Servers are used oldest first, which puts Game.Example.ORG at the front of the list. The
    // round trip test checks that front entry, so the order of these three calls matters.
    s.recent_servers.use("old.example.org", 4000);
    s.recent_servers.use("::1", 12345);
    s.recent_servers.use("Game.Example.ORG", 443);
    // Quotes, an equals sign and brackets have a meaning in TOML, and the ë takes more than one
    // byte. A writer that failed to escape or quote the name would break the round trip here.
    s.rememberUser("Game.Example.ORG", 443, "Zoë \"the\" = [pilot]");
    s.rememberUser("::1", 12345, "alice");
    s.rememberUser("gone.example.org", 1, "bob");  // a server no longer in the list keeps its name
    s.remember_user_name = false;
    s.master_volume = 37;
    s.mute = true;
    // 1.75 has an exact binary form, so comparing it with == after a trip through text does not
    // hang on rounding.
    s.ui_scale = 1.75;
    s.map_names = true;
    s.history_enabled = false;
    s.record_sessions = true;
    s.high_contrast = true;
    // These values are given by position. Adding or moving a field of the speech settings shifts
    // what they set, so this line has to be checked together with the record.
    s.speech = {true, -35, true, false, false, false, false, false, false};
    s.chat_open_on_chat = false;
    s.chat_times = false;
    s.transcript_times = true;
    s.mention_server_rows = true;
    s.mention_words = {"medic", "red team", "メディック", "Zoë \"q\""};
    return s;
}

// The config folder is a fresh one through $XDG_CONFIG_HOME, as the client finds it.
class SettingsStoreTest : public ::testing::Test {
protected:
    // Mirrors the path the store is expected to work out for itself: the client's own folder below
    // the one XDG_CONFIG_HOME names.
    fs::path configDir() const { return dir_.path() / "config" / "orbitra"; }
    fs::path settingsFile() const { return configDir() / "settings.toml"; }
    // The names the store gives to broken files it keeps: no suffix for the first, then ".1", ".2"
    // and so on, so badFile(".1") is settings.toml.bad.1.
    fs::path badFile(const std::string& suffix = "") const { return configDir() / ("settings.toml.bad" + suffix); }
    // Makes the folder if needed and replaces the contents of any file already there. If
    // settings.toml is a link, the write goes through it to the target.
    fs::path writeSettings(const std::string& contents) const {
        fs::create_directories(configDir());
        // The stream is a temporary, closed at the end of this statement, so the bytes are on file
        // before a store reads them. Binary mode keeps them exactly as the test gave them.
        std::ofstream(settingsFile(), std::ios::binary) << contents;
        return settingsFile();
    }
    // Loads through a fresh store, capturing the warnings.
    Settings loadWith(SettingsStore& store, std::vector<std::string>* warned = nullptr) {
        // The capture has to exist before load() runs and still be alive when its warnings are
        // picked out. Warnings from later calls on the same store fall outside it and need a
        // capture of their own.
        orbitra_test::OutputCapture capture;
        Settings s = store.load();
        // The list is replaced, not added to, so a test can pass the same vector again and count
        // just the newest load.
        if (warned) *warned = warnings(capture);
        return s;
    }

    // Must be declared before configHome_, whose initialiser asks it for its path. Members are
    // destroyed in reverse order, so the environment guard goes before the folder does.
    orbitra_test::TempDir dir_;
    orbitra_test::ScopedEnv configHome_{"XDG_CONFIG_HOME", (dir_.path() / "config").string()};
};

TEST_F(SettingsStoreTest, TheFileLivesInTheConfigFolder) {
    EXPECT_EQ(SettingsStore::defaultFile(), settingsFile());
    EXPECT_EQ(SettingsStore().file(), settingsFile());
    {
        // These inner guards take over from the fixture's value until the block closes. With no
        // XDG_CONFIG_HOME to go by, the path is built from .config under HOME.
        orbitra_test::ScopedEnv unset("XDG_CONFIG_HOME", "");
        orbitra_test::ScopedEnv home("HOME", dir_.path().string());
        EXPECT_EQ(SettingsStore::defaultFile(), dir_.path() / ".config" / "orbitra" / "settings.toml");
    }
    {
        orbitra_test::ScopedEnv unset("XDG_CONFIG_HOME", "");
        orbitra_test::ScopedEnv home("HOME", "");
        // With neither variable to build on, the result is an empty path, not a relative one that
        // would put the file in the current folder.
        EXPECT_TRUE(SettingsStore::defaultFile().empty());
        // Without a folder the client still starts with its defaults and says once why nothing is kept.
        SettingsStore store;
        std::vector<std::string> warned;
        EXPECT_EQ(loadWith(store, &warned), Settings{});
        ASSERT_EQ(warned.size(), 1u) << joined(warned);
        EXPECT_NE(warned[0].find("no folder for the settings"), std::string::npos);
        std::string reason;
        // The same missing folder makes the save fail, reported through the return value and the
        // reason, not by an exception.
        EXPECT_FALSE(store.save(everythingChanged(), reason));
        EXPECT_NE(reason.find("no folder"), std::string::npos);
    }
}

TEST_F(SettingsStoreTest, RoundTripKeepsEverySettingAndNoPassword) {
    const std::string password = "hunter2-never-stored";  // the player typed it; nothing here is given it
    const Settings saved = everythingChanged();
    {
        SettingsStore store;
        orbitra_test::OutputCapture capture;
        // No file exists yet. That counts as a first run, so it gives the defaults and no warning,
        // unlike a file that exists but cannot be used.
        EXPECT_EQ(store.load(), Settings{});
        std::string reason;
        EXPECT_TRUE(store.save(saved, reason)) << reason;
        EXPECT_EQ(capture.out() + capture.err(), "") << "a first run and its save are quiet";
    }
    const std::string text = readFile(settingsFile());
    EXPECT_EQ(text.find(password), std::string::npos);
    EXPECT_EQ(text.find("password"), std::string::npos);
    // Shows that the text really holds the settings. Without it the two searches for a password
    // above would also pass on an empty file.
    EXPECT_NE(text.find("master_volume = 37"), std::string::npos) << text;
    // Written privately and atomically: mode 0600, no temporary file left beside it.
    EXPECT_EQ(fs::status(settingsFile()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(filesIn(configDir()), std::vector<std::string>{"settings.toml"});

    SettingsStore again;
    std::vector<std::string> warned;
    const Settings loaded = loadWith(again, &warned);
    EXPECT_TRUE(warned.empty()) << joined(warned);
    EXPECT_EQ(loaded, saved) << text;
    // The newest server comes back first and with its capitals intact: the list keeps the spelling
    // it was given, although lookups ignore case.
    EXPECT_EQ(loaded.recent_servers.entries().front(), (ServerAddress{"Game.Example.ORG", 443}));
    // The lookup uses lower case while the name was stored under Game.Example.ORG, so the folding
    // of hosts has to survive the file too.
    EXPECT_EQ(loaded.lastUser("game.example.org", 443), "Zoë \"the\" = [pilot]");
    EXPECT_EQ(loaded.lastUser("gone.example.org", 1), "bob");
    // The file the client wrote is what serialise gives.
    EXPECT_EQ(text, SettingsStore::serialise(saved));
}

TEST_F(SettingsStoreTest, WritesOnlyWhenSomethingChanged) {
    SettingsStore store;
    Settings settings = store.load();
    // Success here means there was nothing to do: the settings equal those load() returned, so no
    // file or folder needs to be made.
    EXPECT_TRUE(store.save(settings));
    EXPECT_FALSE(fs::exists(settingsFile())) << "defaults of a first run are not written";

    // 64 differs from the default of 128, which is what makes the next save write.
    settings.master_volume = 64;
    ASSERT_TRUE(store.save(settings));
    ASSERT_TRUE(fs::exists(settingsFile()));
    // Mark the file: a save of the same settings must leave it alone.
    std::ofstream(settingsFile(), std::ios::app) << "# marker\n";
    EXPECT_TRUE(store.save(settings));
    EXPECT_NE(readFile(settingsFile()).find("# marker"), std::string::npos);

    settings.recent_servers.use("localhost", 12345);
    ASSERT_TRUE(store.save(settings));
    // The added server made this a real change, so the whole file was written anew and the
    // appended line went with it.
    EXPECT_EQ(readFile(settingsFile()).find("# marker"), std::string::npos);

    // A fresh store that loaded the file knows it holds these settings already.
    SettingsStore next;
    EXPECT_EQ(next.load(), settings);
    std::ofstream(settingsFile(), std::ios::app) << "# marker\n";
    // This store has never saved, so it can tell that nothing changed only from what it loaded.
    EXPECT_TRUE(next.save(settings));
    EXPECT_NE(readFile(settingsFile()).find("# marker"), std::string::npos);
}

TEST_F(SettingsStoreTest, AFileThatDoesNotParseIsKeptAsideWithOneWarningNamingLineAndColumn) {
    const struct {
        const char* what;
        // A std::string because one case contains a NUL, where a plain C string would end. Its
        // length of 17 is 15 bytes for "history = true" with its newline, one for the NUL and one
        // for the last newline.
        std::string text;
        // Left empty for the oversized file, so just the path is checked there. That file is a
        // single long comment and valid TOML, so its size alone has it refused: with "# " and the
        // newline it is 3 bytes over the limit.
        std::string where;  // ":line:column" the parser reports
    } cases[] = {
        {"unterminated string", "history = true\n[audio]\nmute = \"yes\n", ":3:"},
        {"missing value", "history =\n", ":1:"},
        {"duplicate key", "history = true\nhistory = false\n", ":2:"},
        {"garbage", "\x01\x02 not toml at all", ":1:"},
        {"invalid UTF-8", "[ui]\nscale = 1.0\n# \xff\xfe\n", ":3:"},
        {"a NUL byte", std::string("history = true\n\0\n", 17), ":2:"},
        {"too large", "# " + std::string(SettingsStore::FILE_MAX_BYTES, 'x') + "\n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the file kept aside by the case before. If it stayed, the next one would be kept
        // as settings.toml.bad.1 and the checks on badFile() would fail.
        fs::remove_all(configDir());
        writeSettings(c.text);
        SettingsStore store;
        std::vector<std::string> warned;
        // A file that does not parse gives nothing at all: the lines before the error are not used
        // either.
        EXPECT_EQ(loadWith(store, &warned), Settings{});
        ASSERT_EQ(warned.size(), 1u) << joined(warned);
        EXPECT_TRUE(warned[0].starts_with("Client Warning: " + settingsFile().string() + c.where)) << warned[0];
        EXPECT_NE(warned[0].find("kept as " + badFile().string()), std::string::npos) << warned[0];
        // Moved aside byte for byte; the next save starts a fresh file.
        EXPECT_FALSE(fs::exists(settingsFile()));
        EXPECT_EQ(readFile(badFile()), c.text);
        ASSERT_TRUE(store.save(everythingChanged()));
        EXPECT_EQ(readFile(badFile()), c.text);
        SettingsStore fresh;
        // A second store reads the new file from disk, so this checks what was written, not what
        // the first store remembers.
        EXPECT_EQ(fresh.load(), everythingChanged());
    }
}

TEST_F(SettingsStoreTest, AnotherBrokenFileNeverOverwritesOneKeptBefore) {
    // An array that is never closed cannot be parsed, so load() moves the file to
    // settings.toml.bad and leaves the name free for the second broken file.
    writeSettings("first = [");
    SettingsStore first;
    loadWith(first);
    writeSettings("second = [");
    SettingsStore second;
    std::vector<std::string> warned;
    loadWith(second, &warned);
    ASSERT_EQ(warned.size(), 1u) << joined(warned);
    EXPECT_NE(warned[0].find("kept as " + badFile(".1").string()), std::string::npos) << warned[0];
    EXPECT_EQ(readFile(badFile()), "first = [");
    EXPECT_EQ(readFile(badFile(".1")), "second = [");
    EXPECT_EQ(second.keptAside(), badFile(".1"));

    // With every name taken the newest replaces the last one, and says so.
    for (int i = 2; i < SettingsStore::KEPT_ASIDE_MAX; ++i) std::ofstream(badFile("." + std::to_string(i))) << "kept " << i;
    writeSettings("eleventh = [");
    SettingsStore eleventh;
    loadWith(eleventh, &warned);
    // One warning is for the file that does not parse and one for the kept file it replaced. The
    // search below runs over both joined, so their order is free.
    ASSERT_EQ(warned.size(), 2u) << joined(warned);
    EXPECT_NE(joined(warned).find("replaced"), std::string::npos);
    EXPECT_EQ(readFile(badFile(".9")), "eleventh = [");
    // Giving up the last name must not shift or touch the others.
    EXPECT_EQ(readFile(badFile(".8")), "kept 8");
}

TEST_F(SettingsStoreTest, EachBadValueCostsOneWarningAndOnlyItsOwnDefault) {
    // Every row: the file's good values around one bad one. The good ones must survive.
    const std::string good = "history = false\nremember_user_name = false\n";
    const struct {
        const char* what;
        std::string text;  // follows `good`; line numbers count from there (line 3)
        // The setting as the warning names it: the table, a dot and the key. List items get an
        // index from 0, server keys are quoted, and control characters appear as text such as
        // \x1b.
        std::string key;
        int line;
        // A plain function pointer is enough because the lambdas in the table capture nothing;
        // they judge just the settings passed to them.
        void (*check)(const Settings&);
    } cases[] = {
        {"volume of the wrong type", "[audio]\nmaster_volume = \"loud\"\nmute = true\n", "audio.master_volume", 4,
         [](const Settings& s) {
             EXPECT_EQ(s.master_volume, 128);
             EXPECT_TRUE(s.mute);
         }},
        {"volume above the range", "[audio]\nmaster_volume = 129\n", "audio.master_volume", 4,
         [](const Settings& s) { EXPECT_EQ(s.master_volume, 128); }},
        {"volume below the range", "[audio]\nmaster_volume = -1\nmute = true\n", "audio.master_volume", 4,
         [](const Settings& s) {
             // Here -1 gives 128, so a value out of range falls back to the default and is not
             // pulled to the nearest limit. The case of 129 could not show that, since both ways
             // end at 128.
             EXPECT_EQ(s.master_volume, 128);
             EXPECT_TRUE(s.mute);
         }},
        {"volume as a fraction", "[audio]\nmaster_volume = 64.5\n", "audio.master_volume", 4,
         [](const Settings& s) { EXPECT_EQ(s.master_volume, 128); }},
        {"volume far out of any integer", "[audio]\nmaster_volume = 9223372036854775807\n", "audio.master_volume", 4,
         [](const Settings& s) { EXPECT_EQ(s.master_volume, 128); }},
        {"mute as a number", "[audio]\nmaster_volume = 5\nmute = 1\n", "audio.mute", 5,
         [](const Settings& s) {
             EXPECT_EQ(s.master_volume, 5);
             EXPECT_FALSE(s.mute);
         }},
        {"scale below the range", "[ui]\nscale = 0.5\nmap_names = true\n", "ui.scale", 4,
         [](const Settings& s) {
             // 1.0 is the default scale. The key after the bad one is still read, so one bad value
             // does not end the reading of its table.
             EXPECT_EQ(s.ui_scale, 1.0);
             EXPECT_TRUE(s.map_names);
         }},
        {"scale above the range", "[ui]\nscale = 2.01\n", "ui.scale", 4, [](const Settings& s) { EXPECT_EQ(s.ui_scale, 1.0); }},
        {"scale not a number", "[ui]\nscale = nan\n", "ui.scale", 4, [](const Settings& s) { EXPECT_EQ(s.ui_scale, 1.0); }},
        {"scale infinite", "[ui]\nscale = inf\n", "ui.scale", 4, [](const Settings& s) { EXPECT_EQ(s.ui_scale, 1.0); }},
        {"scale as text", "[ui]\nscale = \"big\"\n", "ui.scale", 4, [](const Settings& s) { EXPECT_EQ(s.ui_scale, 1.0); }},
        {"map names as text", "[ui]\nscale = 1.5\nmap_names = \"yes\"\n", "ui.map_names", 5,
         [](const Settings& s) {
             EXPECT_EQ(s.ui_scale, 1.5);
             EXPECT_FALSE(s.map_names);
         }},
        {"audio not a table", "audio = 3\n[ui]\nscale = 2\n", "audio", 3,
         [](const Settings& s) {
             // The whole table is lost, yet it costs a single warning on the line of "audio", and
             // the [ui] table after it is read as usual.
             EXPECT_EQ(s.master_volume, 128);
             EXPECT_EQ(s.ui_scale, 2.0);  // a whole number is a fine scale
         }},
        {"speech rate above the range", "[speech]\nenabled = true\nrate = 101\n", "speech.rate", 5,
         [](const Settings& s) {
             EXPECT_TRUE(s.speech.enabled);
             EXPECT_EQ(s.speech.rate, 0);
         }},
        {"speech switch as text", "[speech]\nrate = -20\ninterrupt = \"yes\"\n", "speech.interrupt", 5,
         [](const Settings& s) {
             EXPECT_EQ(s.speech.rate, -20);
             EXPECT_FALSE(s.speech.interrupt);
         }},
        {"an unknown speech key", "[speech]\nchat = false\nvoice = 3\n", "speech.voice", 5,
         [](const Settings& s) { EXPECT_FALSE(s.speech.chat); }},
        {"high contrast as a number", "[ui]\nhigh_contrast = 1\n", "ui.high_contrast", 4,
         [](const Settings& s) { EXPECT_FALSE(s.high_contrast); }},
        {"an unknown key", "volume = 3\n", "volume", 3, [](const Settings&) {}},
        {"an unknown key holding escape sequences", "\"\\u001b]0;x\\u0007\" = 3\n", "\\x1b]0;x\\x07", 3, [](const Settings&) {}},
        {"an unknown key in a table", "[audio]\nmute = true\nbass = 3\n", "audio.bass", 5, [](const Settings& s) { EXPECT_TRUE(s.mute); }},
        {"a user name that is no text", "[last_user]\n\"a:1\" = 5\n\"b:2\" = \"bob\"\n", "last_user.\"a:1\"", 4,
         [](const Settings& s) {
             EXPECT_EQ(s.lastUser("a", 1), "");
             // One bad name drops its own entry and leaves the rest of the table.
             EXPECT_EQ(s.lastUser("b", 2), "bob");
         }},
        {"a user name too long", "[last_user]\n\"a:1\" = \"" + std::string(64, 'n') + "\"\n", "last_user.\"a:1\"", 4,
         [](const Settings& s) { EXPECT_TRUE(s.last_users.empty()); }},
        {"a user name with an escape sequence", "[last_user]\n\"a:1\" = \"\\u001b[31mred\"\n", "last_user.\"a:1\"", 4,
         [](const Settings& s) { EXPECT_TRUE(s.last_users.empty()); }},
        {"a server key without a port", "[last_user]\n\"a\" = \"x\"\n\"B:2\" = \"bob\"\n", "last_user.\"a\"", 4,
         [](const Settings& s) { EXPECT_EQ(s.lastUser("b", 2), "bob"); }},
        {"recent servers not a list", "recent_servers = \"a:1\"\n", "recent_servers", 3,
         [](const Settings& s) { EXPECT_TRUE(s.recent_servers.empty()); }},
        {"a recent server without a port", "[[recent_servers]]\nhost = \"a\"\n[[recent_servers]]\nhost = \"b\"\nport = 2\n",
         "recent_servers[0]", 3,
         [](const Settings& s) {
             // ASSERT returns from this lambda alone, which is enough to protect the index below;
             // the loop then goes on with its remaining checks.
             ASSERT_EQ(s.recent_servers.entries().size(), 1u);
             EXPECT_EQ(s.recent_servers.entries()[0], (ServerAddress{"b", 2}));
         }},
        {"a recent server's port out of range", "[[recent_servers]]\nhost = \"a\"\nport = 70000\n", "recent_servers[0]", 3,
         [](const Settings& s) { EXPECT_TRUE(s.recent_servers.empty()); }},
        {"a recent server with an extra key", "[[recent_servers]]\nhost = \"a\"\nport = 1\npassword = \"x\"\n", "recent_servers[0]", 3,
         [](const Settings& s) { EXPECT_TRUE(s.recent_servers.empty()); }},
        {"chat times as text", "[chat]\ntimes = \"on\"\ntranscript_times = true\n", "chat.times", 4,
         [](const Settings& s) {
             // The default here is true, so "on" is refused and not read as a switch.
             EXPECT_TRUE(s.chat_times);
             EXPECT_TRUE(s.transcript_times);
         }},
        {"mention words not a list", "[chat]\nmention_words = \"medic\"\nopen_on_chat = false\n", "chat.mention_words", 4,
         [](const Settings& s) {
             EXPECT_TRUE(s.mention_words.empty());
             EXPECT_FALSE(s.chat_open_on_chat);
         }},
        {"a mention word with a control character", "[chat]\nmention_words = [\"medic\", \"bad\\u0007\", \"help\"]\n",
         "chat.mention_words[1]", 4,
         [](const Settings& s) {
             // The refused word is at index 1 and the words around it keep their order. A bad item
             // costs that item, not the list.
             EXPECT_EQ(s.mention_words, (std::vector<std::string>{"medic", "help"}));
         }},
        {"a mention word that is no text", "[chat]\nmention_words = [3, \"help\"]\n", "chat.mention_words[0]", 4,
         [](const Settings& s) { EXPECT_EQ(s.mention_words, std::vector<std::string>{"help"}); }},
        {"a recent server with an empty host", "recent_servers = [{ host = \"\", port = 1 }, { host = \"c\", port = 3 }]\n",
         "recent_servers[0]", 3, [](const Settings& s) { EXPECT_EQ(s.recent_servers.entries().size(), 1u); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(configDir());
        writeSettings(good + c.text);
        SettingsStore store;
        std::vector<std::string> warned;
        const Settings loaded = loadWith(store, &warned);
        // A fatal check, because warned[0] is read next. It ends the whole test, so the cases
        // after a failing one do not run.
        ASSERT_EQ(warned.size(), 1u) << joined(warned);
        // Compares the complete start of the warning, from the prefix through path, line and key
        // to the colon. A right key reported on the wrong line fails.
        EXPECT_TRUE(
            warned[0].starts_with("Client Warning: " + settingsFile().string() + ":" + std::to_string(c.line) + ": " + c.key + ": "))
            << warned[0];
        EXPECT_FALSE(loaded.history_enabled);
        EXPECT_FALSE(loaded.remember_user_name);
        c.check(loaded);
        EXPECT_EQ(readFile(settingsFile()), good + c.text) << "the file stays until a save";
        // A file that parses but holds bad values is not moved by load(). That is the difference
        // from one that does not parse.
        EXPECT_FALSE(fs::exists(badFile()));
    }
}

TEST_F(SettingsStoreTest, SeveralBadValuesWarnOnceEachAndTheWarningShowsNoControlCharacters) {
    writeSettings(
        "[audio]\nmaster_volume = 300\nmute = \"no\"\n[ui]\nscale = 3.0\n\"\\u001b[2J\" = 1\n"
        "[[recent_servers]]\nhost = \"ok\"\nport = 5\n");
    SettingsStore store;
    std::vector<std::string> warned;
    const Settings loaded = loadWith(store, &warned);
    // Four problems: the volume of 300, the text for mute, the scale of 3.0 and the unknown key.
    // The valid server at the end adds no warning.
    EXPECT_EQ(warned.size(), 4u) << joined(warned);
    for (const std::string& line : warned) {
        // The unknown key holds an escape character, which could change the terminal if printed as
        // it is. It may appear in the warning as text but not as the raw byte.
        EXPECT_EQ(line.find('\x1b'), std::string::npos) << line;
    }
    EXPECT_EQ(loaded.recent_servers.entries().size(), 1u);
}

TEST_F(SettingsStoreTest, MoreThanTenRecentServersKeepTheFirstTenWithRepeatsFolded) {
    std::string text;
    // With i % 12 the 14 entries are host0 to host11 and then host0 and host1 again, which gives
    // 12 different servers, two more than fit.
    for (int i = 0; i < 14; ++i) text += "[[recent_servers]]\nhost = \"host" + std::to_string(i % 12) + "\"\nport = 1\n";
    writeSettings(text);
    SettingsStore store;
    std::vector<std::string> warned;
    const Settings loaded = loadWith(store, &warned);
    // The list as a whole gets one warning, however many entries are left out.
    ASSERT_EQ(warned.size(), 1u) << joined(warned);
    EXPECT_NE(warned[0].find("recent_servers: holds more than 10"), std::string::npos) << warned[0];
    ASSERT_EQ(loaded.recent_servers.entries().size(), 10u);
    // The file lists the newest first and that order is kept. The second host0 and host1 are
    // folded into their first places and do not move to the front.
    EXPECT_EQ(loaded.recent_servers.entries().front().host, "host0");
    EXPECT_EQ(loaded.recent_servers.entries().back().host, "host9");
}

TEST_F(SettingsStoreTest, AFileWithBadValuesIsKeptAsideOnceBeforeTheFirstSaveReplacesIt) {
    const std::string original = "[audio]\nmaster_volume = 999\nmute = true\n";
    writeSettings(original);
    SettingsStore store;
    // The volume of 999 becomes 128 in memory while the file still says 999, so record and file
    // differ from here on.
    Settings settings = loadWith(store);
    EXPECT_TRUE(settings.mute);

    // Nothing changed: the file is left alone, nothing kept aside.
    EXPECT_TRUE(store.save(settings));
    EXPECT_EQ(readFile(settingsFile()), original);
    EXPECT_FALSE(fs::exists(badFile()));

    settings.master_volume = 10;
    {
        // This time the warning about the kept file comes from save(), not load(), so the capture
        // stands around the save.
        orbitra_test::OutputCapture capture;
        ASSERT_TRUE(store.save(settings));
        const auto warned = warnings(capture);
        ASSERT_EQ(warned.size(), 1u) << joined(warned);
        EXPECT_NE(warned[0].find("kept as " + badFile().string()), std::string::npos) << warned[0];
    }
    // The bytes are kept as they were, so the value the store could not use can still be looked up
    // by hand.
    EXPECT_EQ(readFile(badFile()), original);
    EXPECT_EQ(store.keptAside(), badFile());

    // Later saves replace the good file they wrote; the kept file is not touched again.
    settings.master_volume = 20;
    {
        orbitra_test::OutputCapture capture;
        ASSERT_TRUE(store.save(settings));
        EXPECT_EQ(capture.out() + capture.err(), "");
    }
    EXPECT_EQ(readFile(badFile()), original);
    EXPECT_FALSE(fs::exists(badFile(".1")));
    EXPECT_EQ(filesIn(configDir()), (std::vector<std::string>{"settings.toml", "settings.toml.bad"}));
    SettingsStore fresh;
    std::vector<std::string> warned;
    // The bad value was replaced by a valid one in the new file, so a fresh load is free of
    // warnings.
    EXPECT_EQ(loadWith(fresh, &warned), settings);
    EXPECT_TRUE(warned.empty()) << joined(warned);
}

// A settings file that is a symbolic link (as dotfile managers make) stays one: saves replace the
// file it points to, wherever the link leads, and leave nothing else behind.
TEST_F(SettingsStoreTest, ALinkedSettingsFileStaysALinkAndItsTargetIsUpdated) {
    struct Case {
        const char* name;
        fs::path target;  // what settings.toml points to (relative: from the config folder)
        fs::path real;    // the file that must hold the settings
        // What must be in the config folder after the save, in sorted order because filesIn()
        // sorts. Any extra name means something was left behind.
        std::vector<std::string> inConfig;
    };
    // Lies beside "config" in the temporary folder. From config/orbitra two steps up and into
    // "dotfiles" lead here, which is the path of the relative case.
    const fs::path dotfiles = dir_.path() / "dotfiles";
    const std::vector<Case> cases = {
        {"an absolute link", dotfiles / "settings.toml", dotfiles / "settings.toml", {"settings.toml"}},
        {"a relative link", "../../dotfiles/settings.toml", dotfiles / "settings.toml", {"settings.toml"}},
        {"a chain of two links", configDir() / "second-link", dotfiles / "settings.toml", {"second-link", "settings.toml"}},
        {"a link to a file not made yet", dotfiles / "new.toml", dotfiles / "new.toml", {"settings.toml"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // remove_all takes a link away without following it, so the targets of the previous case
        // have to be removed separately.
        fs::remove_all(configDir());
        fs::remove_all(dotfiles);
        fs::create_directories(configDir());
        fs::create_directories(dotfiles);
        // The case with new.toml gets no file on purpose, so its link leads nowhere until the save
        // creates the target.
        if (c.real.filename() == "settings.toml") std::ofstream(c.real) << "history = false\n";
        if (std::string(c.name) == "a chain of two links") fs::create_symlink(c.real, configDir() / "second-link");
        // Creating a link does not need its target to exist, which the case of the file not made
        // yet depends on.
        fs::create_symlink(c.target, settingsFile());

        SettingsStore store;
        std::vector<std::string> warned;
        Settings loaded = loadWith(store, &warned);
        EXPECT_TRUE(warned.empty()) << joined(warned);
        // The prepared file turns history off. With no target there is nothing to read, so the
        // default of true stands, without a warning, as on a first run.
        EXPECT_EQ(loaded.history_enabled, c.real.filename() != "settings.toml");
        ASSERT_TRUE(store.save(everythingChanged()));
        EXPECT_TRUE(fs::is_symlink(settingsFile()));
        // Reads the path stored in the link itself, so a relative link must still be relative and
        // a chain must still point to its second link.
        EXPECT_EQ(fs::read_symlink(settingsFile()), c.target);
        EXPECT_EQ(readFile(c.real), SettingsStore::serialise(everythingChanged()));
        EXPECT_EQ(filesIn(configDir()), c.inConfig);
        // The target's folder is checked as well, since a temporary file could be left there
        // rather than beside the link.
        EXPECT_EQ(filesIn(dotfiles), std::vector<std::string>{c.real.filename().string()});
        SettingsStore fresh;
        EXPECT_EQ(fresh.load(), everythingChanged());
    }
}

// A linked file that does not parse is kept aside as a copy; the link stays, and the next save
// writes a fresh file through it.
TEST_F(SettingsStoreTest, ABrokenLinkedFileIsKeptAsideAndTheLinkStays) {
    const fs::path real = dir_.path() / "dotfiles" / "settings.toml";
    fs::create_directories(real.parent_path());
    fs::create_directories(configDir());
    std::ofstream(real) << "history = [";
    fs::create_symlink(real, settingsFile());
    SettingsStore store;
    std::vector<std::string> warned;
    EXPECT_EQ(loadWith(store, &warned), Settings{});
    ASSERT_EQ(warned.size(), 1u) << joined(warned);
    EXPECT_NE(warned[0].find("kept as " + badFile().string()), std::string::npos) << warned[0];
    // The kept file is in the config folder beside the link, not in the folder the link leads to.
    EXPECT_EQ(readFile(badFile()), "history = [");
    EXPECT_TRUE(fs::is_symlink(settingsFile()));
    // The broken file is gone from its old place, so the link now leads nowhere. is_symlink looks
    // at the link itself and stays true.
    EXPECT_FALSE(fs::exists(real));
    ASSERT_TRUE(store.save(everythingChanged()));
    EXPECT_TRUE(fs::is_symlink(settingsFile()));
    EXPECT_EQ(readFile(real), SettingsStore::serialise(everythingChanged()));
}

TEST_F(SettingsStoreTest, AFolderWhereTheFileShouldBeIsNeverReplaced) {
    // Making a folder inside creates settings.toml as a folder too, one with contents that can be
    // looked for afterwards.
    fs::create_directories(settingsFile() / "inside");
    SettingsStore store;
    std::vector<std::string> warned;
    EXPECT_EQ(loadWith(store, &warned), Settings{});
    ASSERT_EQ(warned.size(), 1u) << joined(warned);
    EXPECT_NE(warned[0].find(settingsFile().string()), std::string::npos) << warned[0];
    std::string reason;
    // Unlike a broken file, the folder is not moved out of the way to make room. The save fails
    // with a reason.
    EXPECT_FALSE(store.save(everythingChanged(), reason));
    EXPECT_FALSE(reason.empty());
    EXPECT_TRUE(fs::is_directory(settingsFile() / "inside"));
}

TEST_F(SettingsStoreTest, AConfigPathThatIsAFileFailsTheSaveWithItsReason) {
    // $XDG_CONFIG_HOME/orbitra is a file: the folder cannot be made (this fails for root too).
    fs::create_directories(configDir().parent_path());
    std::ofstream(configDir()) << "not a folder";
    SettingsStore store;
    EXPECT_EQ(loadWith(store), Settings{});
    orbitra_test::OutputCapture capture;
    std::string reason;
    EXPECT_FALSE(store.save(everythingChanged(), reason));
    EXPECT_FALSE(reason.empty());
    // The load above ran inside its own capture, so this one warning belongs to the save.
    EXPECT_EQ(warnings(capture).size(), 1u);
    EXPECT_EQ(readFile(configDir()), "not a folder");
}

// For tests that take permissions away. They need an ordinary user, and they need the permissions
// back before the temporary folder is deleted.
class SettingsStorePermissions : public SettingsStoreTest {
protected:
    void SetUp() override {
        // Root may read and write whatever the mode bits say, so the failures these tests provoke
        // would not happen. Skipping here keeps the test body from running.
        if (geteuid() == 0) GTEST_SKIP() << "permission checks do not apply to root";
    }
    // Runs after a failed or skipped test too. The folder comes first, because a file inside
    // cannot be reached without search permission on it. The error code covers tests in which one
    // of the two does not exist.
    void TearDown() override {
        std::error_code ec;
        fs::permissions(configDir(), fs::perms::owner_all, ec);
        fs::permissions(settingsFile(), fs::perms::owner_read | fs::perms::owner_write, ec);
    }
};

TEST_F(SettingsStorePermissions, AnUnreadableFileIsLeftAsItIs) {
    writeSettings("[audio]\nmaster_volume = 5\n");
    fs::permissions(settingsFile(), fs::perms::none);
    SettingsStore store;
    std::vector<std::string> warned;
    EXPECT_EQ(loadWith(store, &warned), Settings{});
    ASSERT_EQ(warned.size(), 1u) << joined(warned);
    EXPECT_NE(warned[0].find("cannot read " + settingsFile().string()), std::string::npos) << warned[0];
    std::string reason;
    // The folder is still writable, so replacing the file could well succeed. The store refuses by
    // its own rule, because it never saw the contents it would destroy.
    EXPECT_FALSE(store.save(everythingChanged(), reason));
    EXPECT_NE(reason.find("left as it is"), std::string::npos) << reason;
    // Read permission is given back just so that the test can compare the contents.
    fs::permissions(settingsFile(), fs::perms::owner_read);
    EXPECT_EQ(readFile(settingsFile()), "[audio]\nmaster_volume = 5\n");
}

TEST_F(SettingsStorePermissions, AnUnwritableFolderWarnsOnceAndTheClientGoesOn) {
    fs::create_directories(configDir());
    // Read and execute let the folder be listed and entered, but no file can be created, renamed
    // or removed in it.
    fs::permissions(configDir(), fs::perms::owner_read | fs::perms::owner_exec);
    SettingsStore store;
    Settings settings = loadWith(store);
    orbitra_test::OutputCapture capture;
    std::string reason;
    settings.master_volume = 1;
    EXPECT_FALSE(store.save(settings, reason));
    EXPECT_NE(reason.find(settingsFile().string()), std::string::npos) << reason;
    // A different value makes this second save a real attempt with something to write.
    settings.master_volume = 2;
    EXPECT_FALSE(store.save(settings, reason));
    const auto warned = warnings(capture);
    // Both saves failed and both returned a reason, but the warning is printed for the first
    // alone, so repeated saves do not flood the output.
    ASSERT_EQ(warned.size(), 1u) << joined(warned);
    EXPECT_NE(warned[0].find("settings not saved"), std::string::npos) << warned[0];
    EXPECT_TRUE(filesIn(configDir()).empty()) << "no temporary file left behind";

    // Once the folder is writable again the next save goes through.
    fs::permissions(configDir(), fs::perms::owner_all);
    // These are the same settings as in the failed save. They are written now, so a failed attempt
    // must not be remembered as saved.
    EXPECT_TRUE(store.save(settings, reason)) << reason;
    SettingsStore fresh;
    EXPECT_EQ(fresh.load().master_volume, 2);
}

TEST_F(SettingsStorePermissions, ABadFileThatCannotBeKeptAsideIsNotReplaced) {
    const std::string broken = "history = [";
    writeSettings(broken);
    // Moving the broken file aside needs write permission on the folder, so load() can read it but
    // not rename it.
    fs::permissions(configDir(), fs::perms::owner_read | fs::perms::owner_exec);
    SettingsStore store;
    std::vector<std::string> warned;
    EXPECT_EQ(loadWith(store, &warned), Settings{});
    ASSERT_EQ(warned.size(), 1u) << joined(warned);
    EXPECT_NE(warned[0].find("could not be kept aside"), std::string::npos) << warned[0];
    // Even with the folder writable again, this run does not replace the file it could not keep.
    fs::permissions(configDir(), fs::perms::owner_all);
    std::string reason;
    // The store remembers that the contents exist nowhere else and refuses for as long as it
    // lives, even though a write would now work.
    EXPECT_FALSE(store.save(everythingChanged(), reason));
    EXPECT_EQ(readFile(settingsFile()), broken);
}

}  // namespace
