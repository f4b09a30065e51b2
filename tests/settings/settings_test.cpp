// The settings record: the recent-server list (newest first, capped, one entry per server whatever
// the case of its host), the last user name per server, and the server keys that name them.
#include "Settings/Settings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace ROZUdeduz::Settings;

// Flattens the list to "host:port" text in its own order, with the host spelled as stored. A
// failed comparison then prints readable names.
std::vector<std::string> hosts(const RecentServers& recent) {
    std::vector<std::string> out;
    for (const ServerAddress& entry : recent.entries()) out.push_back(entry.host + ":" + std::to_string(entry.port));
    return out;
}

TEST(RecentServers, NewestFirstWithRepeatsFoldedIntoTheirNewestUse) {
    const struct {
        const char* what;
        std::vector<ServerAddress> uses;  // in the order they happen
        // The list after the last use, newest first. The two-byte hosts é and É stay separate
        // because only ASCII letters fold. A host of 255 bytes is taken and one of 256 is refused,
        // as are port 0 and spaces.
        std::vector<std::string> expected;
    } cases[] = {
        {"one", {{"a", 1}}, {"a:1"}},
        {"newest first", {{"a", 1}, {"b", 2}, {"c", 3}}, {"c:3", "b:2", "a:1"}},
        {"a repeat moves to the front", {{"a", 1}, {"b", 2}, {"a", 1}}, {"a:1", "b:2"}},
        {"the host's case does not matter; the newest spelling wins",
         {{"Example.ORG", 7}, {"b", 2}, {"example.org", 7}},
         {"example.org:7", "b:2"}},
        {"another port is another server", {{"a", 1}, {"a", 2}}, {"a:2", "a:1"}},
        {"only ASCII letters fold", {{"\xC3\xA9", 1}, {"\xC3\x89", 1}}, {"\xC3\x89:1", "\xC3\xA9:1"}},
        {"invalid uses change nothing", {{"a", 1}, {"", 5}, {"b", 0}, {"has space", 3}, {"tab\t", 3}, {std::string(256, 'x'), 3}}, {"a:1"}},
        {"the longest host", {{std::string(255, 'x'), 3}}, {std::string(255, 'x') + ":3"}},
    };
    for (const auto& c : cases) {
        // A new list for each row, so no entry carries over from the row before.
        RecentServers recent;
        for (const ServerAddress& use : c.uses) recent.use(use.host, use.port);
        EXPECT_EQ(hosts(recent), c.expected) << c.what;
    }
}

TEST(RecentServers, HoldsTheTenNewest) {
    RecentServers recent;
    // Host and port share a number, so an entry that mixed up two servers would show.
    for (int i = 1; i <= 25; ++i) EXPECT_TRUE(recent.use("host" + std::to_string(i), static_cast<uint16_t>(i)));
    ASSERT_EQ(recent.entries().size(), RECENT_SERVERS_MAX);
    EXPECT_EQ(recent.entries().front(), (ServerAddress{"host25", 25}));
    // After 25 uses the ten newest are 25 down to 16, since 25 - 10 + 1 = 16.
    EXPECT_EQ(recent.entries().back(), (ServerAddress{"host16", 16}));
    // Using one inside the list moves it without losing another; a new one drops the oldest.
    recent.use("HOST20", 20);
    EXPECT_EQ(recent.entries().size(), RECENT_SERVERS_MAX);
    EXPECT_EQ(recent.entries().front(), (ServerAddress{"HOST20", 20}));
    EXPECT_EQ(recent.entries().back(), (ServerAddress{"host16", 16}));
    recent.use("new", 1);
    EXPECT_EQ(recent.entries().size(), RECENT_SERVERS_MAX);
    // "new" is an eleventh server, so host16 drops out and host17 becomes the last.
    EXPECT_EQ(recent.entries().back(), (ServerAddress{"host17", 17}));
}

TEST(ServerKeys, RoundTripAndRejectWhatTheyCannotHaveMade) {
    const struct {
        std::string host;
        uint16_t port;
        // The key has the host in lower case. A host that contains colons is put in brackets, so
        // "::1" with port 65535 gives "[::1]:65535" and the last colon clearly starts the port.
        std::string key;
    } good[] = {
        {"localhost", 12345, "localhost:12345"}, {"Game.Example.ORG", 1, "game.example.org:1"},
        {"::1", 65535, "[::1]:65535"},           {"fe80::1%eth0", 4000, "[fe80::1%eth0]:4000"},
        {"10.0.0.1", 80, "10.0.0.1:80"},
    };
    for (const auto& row : good) {
        EXPECT_EQ(serverKey(row.host, row.port), row.key);
        std::string host;
        uint16_t port = 0;
        ASSERT_TRUE(parseServerKey(row.key, host, port)) << row.key;
        // Compared with sameServer() and not ==, because the key has lost the capitals:
        // Game.Example.ORG comes back as game.example.org.
        EXPECT_TRUE(sameServer(host, port, row.host, row.port)) << row.key;
    }
    // Near misses: ports just outside 1 to 65535, a sign, a space or a letter by the number, and
    // an address with colons but no brackets. "[localhost]:5" is refused because brackets belong
    // to hosts with colons.
    for (const char* bad : {"", "localhost", "localhost:", ":1", "localhost:0", "localhost:65536", "localhost:+1", "localhost:1x",
                            "localhost: 1", "::1:5", "[::1]5", "[localhost]:5", "[::1]:", "a b:1", "host:99999999999999999999"}) {
        std::string host;
        uint16_t port = 0;
        EXPECT_FALSE(parseServerKey(bad, host, port)) << '"' << bad << '"';
    }
}

TEST(LastUsers, OnePerServerIgnoringTheHostsCase) {
    Settings settings;
    EXPECT_EQ(settings.lastUser("localhost", 12345), "");
    settings.rememberUser("LocalHost", 12345, "alice");
    EXPECT_EQ(settings.lastUser("localhost", 12345), "alice");
    EXPECT_EQ(settings.lastUser("localhost", 12346), "");
    settings.rememberUser("localhost", 12345, "bob");
    EXPECT_EQ(settings.lastUser("LOCALHOST", 12345), "bob");
    // Two spellings of one host share one entry; the second name replaced the first.
    EXPECT_EQ(settings.last_users.size(), 1u);

    // Names the login field could not hold, or that a warning line could not show, are not kept.
    for (const std::string& bad : {std::string(), std::string(64, 'n'), std::string("a\nb"), std::string("\x1b[31m"),
                                   std::string("\xff\xfe"), std::string("a\0b", 3)}) {
        // A refused name leaves the earlier one in place; it neither clears nor replaces "bob".
        settings.rememberUser("localhost", 12345, bad);
        EXPECT_EQ(settings.lastUser("localhost", 12345), "bob");
    }
    // 63 bytes is the longest name kept, one less than the 64 refused above.
    settings.rememberUser("localhost", 12345, std::string(63, 'n'));
    EXPECT_EQ(settings.lastUser("localhost", 12345), std::string(63, 'n'));
    settings.rememberUser("localhost", 12345, "Zoë");
    EXPECT_EQ(settings.lastUser("localhost", 12345), "Zoë");

    settings.forgetUser("LOCALHOST", 12345);
    EXPECT_EQ(settings.lastUser("localhost", 12345), "");
    // Forgetting removes the entry itself. An empty name left behind would look the same to
    // lastUser() but not here.
    EXPECT_TRUE(settings.last_users.empty());
}

TEST(LastUsers, ALoginUsesTheServerAndRemembersTheUserOnlyWhenAskedTo) {
    Settings settings;
    settings.noteLogin("a", 1, "alice");
    settings.noteLogin("b", 2, "bob");
    // noteLogin() does both jobs in one call: it puts the server at the front of the list and
    // stores the user name under it.
    EXPECT_EQ(hosts(settings.recent_servers), (std::vector<std::string>{"b:2", "a:1"}));
    EXPECT_EQ(settings.lastUser("a", 1), "alice");
    EXPECT_EQ(settings.lastUser("b", 2), "bob");

    settings.remember_user_name = false;
    settings.noteLogin("a", 1, "carol");
    // The switch covers user names alone. The server still moves to the front of the list.
    EXPECT_EQ(hosts(settings.recent_servers), (std::vector<std::string>{"a:1", "b:2"}));
    EXPECT_EQ(settings.lastUser("a", 1), "") << "a login without remembering forgets the server's name";
    EXPECT_EQ(settings.lastUser("b", 2), "bob") << "other servers keep theirs";
}

TEST(SettingsRecord, DefaultsAreThoseOfAFirstRun) {
    // The store falls back to these same values for what it cannot read, and its tests spell some
    // of them out, such as 128 and 1.0. A changed default has to be changed there too.
    const Settings settings;
    EXPECT_TRUE(settings.recent_servers.empty());
    EXPECT_TRUE(settings.last_users.empty());
    EXPECT_TRUE(settings.remember_user_name);
    EXPECT_EQ(settings.master_volume, 128);
    EXPECT_FALSE(settings.mute);
    EXPECT_EQ(settings.ui_scale, 1.0);
    EXPECT_FALSE(settings.map_names);
    EXPECT_TRUE(settings.history_enabled);
}

}  // namespace
