// Tab completion over the names a real session holds: the world's names are decoded from the
// payloads the server sends (map, system and site data, player info, chat), not typed in here.
#include "Console/Completer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "shared/NetworkMessages.h"
#include "shared/TextArchive.h"

namespace {

using namespace ROZUdeduz;
using Console::Completer;
using Console::NameSource;
using Network::NetworkMsgType;

// A marker for the tables only: the loop turns it into line.size() before it calls complete().
constexpr std::size_t END = std::string::npos;  // cursor at the end of the line

// The record as the client gets it: encoded into a payload, then decoded after its type byte.
template <class Record>
Record received(NetworkMsgType type, const Record& sent) {
    // Each name passes through the real encoder and decoder, so the completer is tested on what
    // survives the wire format.
    const std::string payload = Network::encodePayload(type, sent);
    // The first byte holds the message type. at() throws on an empty payload instead of reading
    // past it, and the check is an EXPECT because the fatal ASSERT form cannot be used in a
    // function that returns a value.
    EXPECT_EQ(static_cast<uint8_t>(payload.at(0)), static_cast<uint8_t>(type));
    Record record{};
    // The view starts after the type byte, which is not part of the record. It points into
    // payload, so payload has to stay alive while the archive reads.
    Network::TextIArchive archive(std::string_view(payload).substr(1));
    archive >> record;
    return record;
}

// Each test gets its own completer, filled by SetUp(), so a test may replace or add names without
// touching the others.
class CompleterTest : public ::testing::Test {
protected:
    void SetUp() override {
        Network::MapDataPayload map;
        auto system = [](std::string name, std::vector<std::string> sites) {
            Core::SystemInformation info;
            info.systemName = std::move(name);
            for (std::string& site : sites) info.sites.push_back(Core::SiteInformation{std::move(site), "", {}});
            return info;
        };
        // Several names overlap: "Sol" begins "Solaris Prime", and the system "Sirius" begins the
        // site "Sirius Station". "Ölfus", "Éire Gate" and "Émile" begin with letters of two bytes
        // in UTF-8, which matters for the cursor positions expected below.
        map.systems = {system("Sol", {"Asteroid Belt", "Earth Orbit"}),
                       system("Sirius", {"Sirius Station"}),
                       system("Solaris Prime", {}),
                       system("Alpha Centauri", {"Proxima Relay"}),
                       system("Vega", {}),
                       system("Ölfus", {"Éire Gate"}),
                       system("Émile", {})};
        const auto mapData = received(NetworkMsgType::S2C_MAP_DATA, map);

        Network::SystemDataPayload current;  // the current system repeats two of its map sites
        current.sites = {{"Asteroid Belt", 1, 2}, {"Earth Orbit", 3, 4}, {"Luna Dock", 5, 6}};
        const auto systemData = received(NetworkMsgType::S2C_SYSTEM_DATA, current);

        Network::SiteDataPayload site;  // the server's texts, hostile ones included
        // "Cut \xC3" ends on a lead byte with nothing after it, so it is not valid UTF-8, and
        // "Bad\nName" holds a control character. Both arrive through the decoder like any other
        // name, and it is the completer that has to leave them out.
        site.objects = {{"Mining Drone", 0, 0}, {"Mine Field", 1, 1}, {"Drone Ω-1", 2, 2}, {"Drone Ψ-2", 3, 3},
                        {"%s%n", 4, 4},         {"Bad\nName", 5, 5},  {"Cut \xC3", 6, 6},  {"", 7, 7}};
        const auto siteData = received(NetworkMsgType::S2C_SITE_DATA, site);

        Network::PlayerNetInfo player;
        player.name = "Alice";
        const auto playerInfo = received(NetworkMsgType::S2C_PLAYER_INFO, player);
        Network::ServerChatBroadcastMsg chat;
        chat.sender_name = "alice";  // the same player in another case
        const auto chatMessage = received(NetworkMsgType::S2C_CHAT_BROADCAST, chat);

        std::vector<std::string> systems, sites, objects;
        for (const auto& info : mapData.systems) {
            systems.push_back(info.systemName);
            for (const auto& s : info.sites) sites.push_back(s.siteName);
        }
        // These sites are added to those of the map, so "Asteroid Belt" and "Earth Orbit" stand in
        // the list twice and the completer has to merge them.
        for (const auto& s : systemData.sites) sites.push_back(s.name);
        for (const auto& o : siteData.objects) objects.push_back(o.name);

        completer.setNames(NameSource::LocalCommands, {"help", "hlp", "clearlog", "cllg", "say", "s", "savelog"});
        // addName() adds to a source where setNames() replaces it. "mine" is sent twice here but
        // must be offered once.
        for (const char* sent : {"mine", "scan", "warp", "mine"}) completer.addName(NameSource::SentCommands, sent);
        completer.setNames(NameSource::Systems, systems);
        completer.setNames(NameSource::Sites, sites);
        completer.setNames(NameSource::Objects, objects);
        completer.setNames(NameSource::Players, {playerInfo.name});
        completer.addName(NameSource::Players, chatMessage.sender_name);
    }

    Completer completer;
};

// One call and the whole result expected from it. cursor and cursorAfter count bytes, not
// characters. When unique is true, the completed name is followed by a space and cursorAfter lies
// behind that space; with several matches the text grows only as far as their common prefix.
struct CompletionCase {
    const char* what;
    std::string line;
    std::size_t cursor;  // END: at the end of the line
    std::string text;
    std::size_t cursorAfter;
    std::vector<std::string> matches;
    bool unique;
};

// The longest run of typed words that begins a name is what gets replaced, and the name's own
// spelling takes its place. In "scan mine f" that run is "mine f" and not "f", which gives "Mine
// Field".
TEST_F(CompleterTest, CompletesFromTheDecodedNames) {
    // A space already behind the cursor is used instead of adding a second: "warp ve to Sol" at 7
    // becomes "warp Vega to Sol", with the cursor at 10. Offset 6 in "warp Ölf" falls between the
    // two bytes of 'Ö'; the word is still completed, but in "warp ölf", which has no match, the
    // cursor moves back to 5, the start of the letter. 'Ψ' and 'Ω' share their first byte, so a
    // common prefix taken byte by byte would cut them in half; it has to stop after "Drone ".
    const std::vector<CompletionCase> cases = {
        // One match, several, none.
        {"unique name", "warp ve", END, "warp Vega ", 10, {"Vega"}, true},
        {"several: common prefix is the name", "warp sir", END, "warp Sirius", 11, {"Sirius", "Sirius Station"}, false},
        {"several: extended past the typed text", "warp so", END, "warp Sol", 8, {"Sol", "Solaris Prime"}, false},
        {"several with spaces", "scan m", END, "scan Min", 8, {"Mine Field", "Mining Drone"}, false},
        {"no match", "warp xyz", END, "warp xyz", 8, {}, false},
        {"server text with format characters", "scan %s", END, "scan %s%n ", 10, {"%s%n"}, true},
        {"names with control characters are left out", "scan bad", END, "scan bad", 8, {}, false},
        {"names that are not UTF-8 are left out", "scan cut", END, "scan cut", 8, {}, false},
        // Case.
        {"typed in upper case", "warp VE", END, "warp Vega ", 10, {"Vega"}, true},
        {"mixed case across a space", "warp eARTH o", END, "warp Earth Orbit ", 17, {"Earth Orbit"}, true},
        {"names differing only in case are one", "tell ALI", END, "tell Alice ", 11, {"Alice"}, true},
        {"a site in the map and the system data is one", "warp lun", END, "warp Luna Dock ", 15, {"Luna Dock"}, true},
        // Names with spaces.
        {"first word of a spaced name", "warp ast", END, "warp Asteroid Belt ", 19, {"Asteroid Belt"}, true},
        {"second word of a spaced name", "warp Asteroid B", END, "warp Asteroid Belt ", 19, {"Asteroid Belt"}, true},
        {"after the space of a spaced name", "warp asteroid ", END, "warp Asteroid Belt ", 19, {"Asteroid Belt"}, true},
        {"command name inside a later span", "scan mine f", END, "scan Mine Field ", 16, {"Mine Field"}, true},
        {"longest span wins over the last word", "warp alpha c", END, "warp Alpha Centauri ", 20, {"Alpha Centauri"}, true},
        // The cursor inside the line.
        {"cursor before the rest", "warp ve to Sol", 7, "warp Vega to Sol", 10, {"Vega"}, true},
        {"cursor before the rest, spaced name", "warp ast now", 8, "warp Asteroid Belt now", 19, {"Asteroid Belt"}, true},
        {"cursor before the rest, several", "warp so now", 7, "warp Sol now", 8, {"Sol", "Solaris Prime"}, false},
        {"cursor inside a word completes the word", "warp ve", 6, "warp Vega ", 10, {"Vega"}, true},
        {"cursor past the end", "warp ve", 100, "warp Vega ", 10, {"Vega"}, true},
        {"no match keeps the cursor", "warp xyz now", 6, "warp xyz now", 6, {}, false},
        // First word: command names only; later words: the world's names only.
        {"local command", "he", END, "help ", 5, {"help"}, true},
        {"local commands sharing a letter", "h", END, "h", 1, {"help", "hlp"}, false},
        {"command sent before", "mi", END, "mine ", 5, {"mine"}, true},
        {"leading spaces", "  sav", END, "  savelog ", 10, {"savelog"}, true},
        {"empty line lists every command",
         "",
         END,
         "",
         0,
         {"clearlog", "cllg", "help", "hlp", "mine", "s", "savelog", "say", "scan", "warp"},
         false},
        {"a system is no command", "ve", END, "ve", 2, {}, false},
        {"a command is no argument", "warp he", END, "warp he", 7, {}, false},
        // UTF-8.
        {"non-ASCII first letter", "warp Ölf", END, "warp Ölfus ", 12, {"Ölfus"}, true},
        {"ASCII letters fold after it", "warp ÖLF", END, "warp Ölfus ", 12, {"Ölfus"}, true},
        {"non-ASCII letters do not fold", "warp ölf", END, "warp ölf", 9, {}, false},
        {"several sharing a two-byte letter", "warp É", END, "warp É", 7, {"Éire Gate", "Émile"}, false},
        {"common prefix stops before a split character", "scan drone ", END, "scan Drone ", 11, {"Drone Ψ-2", "Drone Ω-1"}, false},
        {"after a non-ASCII character", "scan drone Ω", END, "scan Drone Ω-1 ", 16, {"Drone Ω-1"}, true},
        {"cursor inside a character", "warp Ölf", 6, "warp Ölfus ", 12, {"Ölfus"}, true},
        {"no match, cursor inside a character", "warp ölf", 6, "warp ölf", 5, {}, false},
    };
    for (const CompletionCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Only the marker is translated. An offset of 100 is passed on as it is, so complete()
        // itself must bring a cursor past the end back into the line.
        const Completer::Result result = completer.complete(c.line, c.cursor == END ? c.line.size() : c.cursor);
        EXPECT_EQ(result.text, c.text);
        EXPECT_EQ(result.cursor, c.cursorAfter);
        EXPECT_EQ(result.matches, c.matches);
        EXPECT_EQ(result.unique, c.unique);
    }
}

TEST_F(CompleterTest, SetNamesReplacesOneSource) {
    completer.setNames(NameSource::Objects, {"Cargo Pod"});  // another site
    // "Mine Field" and "Mining Drone" went with the old list. The sent command "mine" does not
    // fill the gap, since this is an argument and not the first word.
    EXPECT_TRUE(completer.complete("scan mi", 7).matches.empty());
    EXPECT_EQ(completer.complete("scan car", 8).text, "scan Cargo Pod ");
    EXPECT_EQ(completer.complete("warp ve", 7).text, "warp Vega ");  // the other sources stay

    // An empty list clears its source. "sir" matched a system and a site before; now only the site
    // is left.
    completer.setNames(NameSource::Systems, {});
    EXPECT_EQ(completer.complete("warp sir", 8).matches, std::vector<std::string>{"Sirius Station"});
}

TEST_F(CompleterTest, AddNameKeepsOneOfEach) {
    // Names are compared with case ignored, so the "mine" from SetUp() stays as it was spelled
    // first and neither of these adds an entry. The name with a tab is refused here just as
    // setNames() refuses control characters.
    completer.addName(NameSource::SentCommands, "MINE");
    completer.addName(NameSource::SentCommands, "mine");
    completer.addName(NameSource::SentCommands, "bad\tname");
    EXPECT_EQ(completer.complete("mi", 2).matches, std::vector<std::string>{"mine"});
    EXPECT_TRUE(completer.complete("ba", 2).matches.empty());

    completer.addName(NameSource::Players, "Dave the Trader");  // a chat sender seen later
    EXPECT_EQ(completer.complete("tell dave the t", 15).text, "tell Dave the Trader ");
}

// The players are filled first, yet the spelling of the system wins. The order of the sources
// decides, not the order of the calls.
TEST(CompleterNames, SameNameInTwoSourcesKeepsTheEarlierSourcesCase) {
    Completer completer;
    completer.setNames(NameSource::Players, {"vega"});
    completer.setNames(NameSource::Systems, {"Vega"});
    const Completer::Result result = completer.complete("warp veg", 8);
    EXPECT_EQ(result.matches, std::vector<std::string>{"Vega"});
    EXPECT_EQ(result.text, "warp Vega ");
}

TEST(CompleterNames, LongNamesCompleteFromAnyOfTheirWords) {
    Completer completer;
    const std::string name = "The Long Name Of A Very Distant Place";
    completer.setNames(NameSource::Sites, {name, "The Long Night"});
    // The literals are turned into std::string here because "warp " + typed would not compile for
    // two character pointers. The second one is already the full name, and it still gets its
    // proper case and the closing space.
    for (const std::string typed : {"the long name of a very distant pl", "the long name of a very distant place", "the long na"}) {
        SCOPED_TRACE(typed);
        const std::string line = "warp " + typed;
        EXPECT_EQ(completer.complete(line, line.size()).text, "warp " + name + " ");
    }
    // At "the long n" both names still fit; one more letter, as in "the long na" above, is enough
    // to tell them apart.
    EXPECT_EQ(completer.complete("warp the long n", 15).matches, (std::vector<std::string>{name, "The Long Night"}));
}

// A Tab on an empty word matches every name: the result names the first hundred and counts the
// rest, and the common prefix still comes from all of them.
TEST(Completer, ManyMatchesAreCountedAndTheFirstHundredNamed) {
    Completer completer;
    std::vector<std::string> names;
    // Starting at 1000 keeps every number four digits long, so sorting as text gives the same
    // order as counting and "Name1000" comes first.
    for (int i = 0; i < 250; ++i) names.push_back("Name" + std::to_string(1000 + i));
    // The other 250 names alone would share "Name1". This one sorts after them, beyond the listed
    // hundred, so the expected prefix "Name" can only come from looking at all 251 matches.
    names.push_back("Namexyz");
    completer.setNames(NameSource::Systems, names);
    const Completer::Result all = completer.complete("warp ", 5);
    EXPECT_EQ(all.matchCount, 251u);
    // A fatal check, because front() on an empty list would be undefined.
    ASSERT_EQ(all.matches.size(), Completer::MAX_LISTED);
    EXPECT_EQ(all.matches.front(), "Name1000");
    EXPECT_EQ(all.text, "warp Name");
    // "name12" fits Name1200 to Name1249, which makes 50. That is below the limit, so the list and
    // the count agree, and the prefix cannot grow because the next digit runs from 0 to 4.
    const Completer::Result some = completer.complete("warp name12", 11);
    EXPECT_EQ(some.matchCount, 50u);
    EXPECT_EQ(some.matches.size(), 50u);
    EXPECT_EQ(some.text, "warp Name12");
}

// The command decides the list of its argument where the client knows it: systems after "jump",
// sites after "warp"; every other command completes from every name.
TEST(Completer, TheCommandChoosesTheNamesOfItsArgument) {
    Completer completer;
    completer.setNames(NameSource::Systems, {"Sol", "Sirius"});
    completer.setNames(NameSource::Sites, {"Station Alpha"});
    completer.setNames(NameSource::MapSites, {"Sigma Belt"});
    completer.setNames(NameSource::Players, {"Sam"});
    completer.setArgumentSources("jump", {NameSource::Systems});
    // The names of both sources come out as one sorted list: "Sigma Belt" from the second stands
    // before "Station Alpha" from the first.
    completer.setArgumentSources("warp", {NameSource::Sites, NameSource::MapSites});
    // "JUMP s" shows that the command is looked up with case ignored. "jump st" finds nothing
    // although "Station Alpha" exists, so a command with its own sources does not fall back on the
    // other names.
    const struct {
        const char* line;
        std::vector<std::string> matches;
    } cases[] = {
        {"jump s", {"Sirius", "Sol"}},
        {"JUMP s", {"Sirius", "Sol"}},
        {"jump st", {}},
        {"warp s", {"Sigma Belt", "Station Alpha"}},
        {"scan s", {"Sam", "Sigma Belt", "Sirius", "Sol", "Station Alpha"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const std::string line = c.line;
        EXPECT_EQ(completer.complete(line, line.size()).matches, c.matches);
    }
    EXPECT_EQ(completer.complete("jump so", 7).text, "jump Sol ");
    // Without a match the line comes back unchanged, with no space added.
    EXPECT_EQ(completer.complete("jump st", 7).text, "jump st");
}

// Where the player is decides: after "jump " the systems one jump away, after "warp " the current
// system's sites (the client's own configuration).
TEST(Completer, JumpAndWarpOfferOnlyWhatCanWorkFromHere) {
    Completer completer;
    completer.setNames(NameSource::Systems, {"Sol", "Sirius", "Spica"});
    // "Sirius" is now in two sources. A command without its own list, such as "scan", searches
    // both and must still offer it once.
    completer.setNames(NameSource::Connections, {"Sirius"});
    completer.setNames(NameSource::Sites, {"Sol Gate", "Gate"});
    completer.setNames(NameSource::MapSites, {"Sirius Gate", "Spica Belt"});
    completer.setArgumentSources("jump", {NameSource::Connections});
    completer.setArgumentSources("warp", {NameSource::Sites});
    // "jump sp" stays empty although "Spica" is a known system, and "warp si" although "Sirius
    // Gate" is on the map, because neither name is in the source bound to that command.
    const struct {
        const char* line;
        std::vector<std::string> matches;
    } cases[] = {
        {"jump ", {"Sirius"}},
        {"jump sp", {}},
        {"warp ", {"Gate", "Sol Gate"}},
        {"warp si", {}},
        {"scan s", {"Sirius", "Sirius Gate", "Sol", "Sol Gate", "Spica", "Spica Belt"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const std::string line = c.line;
        EXPECT_EQ(completer.complete(line, line.size()).matches, c.matches);
    }
    // The command is bound to the source, not to the names it held at the time. Replacing the list
    // is enough, and setArgumentSources() need not be called again after a jump.
    completer.setNames(NameSource::Connections, {"Spica", "Sol"});  // the player jumped on
    EXPECT_EQ(completer.complete("jump ", 5).matches, (std::vector<std::string>{"Sol", "Spica"}));
}

}  // namespace
