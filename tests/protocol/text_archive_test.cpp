/*
 * Pins the text format byte by byte and the decoder's answer to input that a writer would not
 * produce. Writer tests compare the output with literals; reader tests feed hand-written text and
 * check the record or the exact error message. encodePayload puts a type byte before the archive
 * text, so its result loses one byte before it is decoded. An archive remembers which types have
 * already had their class information, and the helpers open a fresh archive per call, so the text
 * starts again with a header and full class information.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "shared/NetworkMessages.h"
#include "shared/TextArchive.h"

namespace {

using namespace ROZUdeduz::Network;
using ROZUdeduz::Core::SiteInformation;
using ROZUdeduz::Core::SystemInformation;
using namespace std::string_literals;

// The final newline is written when the archive is destroyed, not after each record, so the inner
// block must close before the text is returned.
template <class Record>
std::string archiveText(const Record& record) {
    std::string text;
    {
        TextOArchive archive(text);
        archive << record;
    }
    return text;
}

// An ArchiveError passes through to the caller, and text left over after the record goes
// unnoticed.
template <class Record>
Record decode(std::string_view text) {
    Record record{};
    TextIArchive archive(text);
    archive >> record;
    return record;
}

// Decodes and returns the error text, or "" when decoding succeeded.
template <class Record>
std::string decodeError(std::string_view text) {
    // The decoded record is dropped, as only the outcome matters. Exceptions of other types are
    // not caught and fail the test.
    try {
        decode<Record>(text);
    } catch (const ArchiveError& error) {
        return error.what();
    }
    return "";
}

// Between them the two systems cover an empty and a filled list of each kind, an empty description
// and a negative coordinate.
MapDataPayload workedMap() {
    MapDataPayload map;
    SystemInformation alpha;
    alpha.systemName = "Alpha";
    alpha.description = "Home";
    alpha.connections = {"Beta"};
    alpha.x = 0;
    alpha.y = 0;
    SystemInformation beta;
    beta.systemName = "Beta";
    beta.sites = {SiteInformation{"Dock", "Repairs", {"trade"}}};
    beta.x = 4;
    beta.y = -1;
    map.systems = {alpha, beta};
    return map;
}

// ---- the four worked examples of the protocol

TEST(TextArchiveWorkedExamples, ChatCommand) {
    ClientCommandMsg msg;
    msg.command_name = "chat_message";
    msg.args = {"hello there"};
    const std::string payload = encodePayload(NetworkMsgType::C2S_CLIENT_COMMAND, msg);
    // The type byte has its own literal because a hex escape swallows all hex digits after it, so
    // "\x6522" would be one escape. After the header, "0 0" is the record's class information, "0
    // 0 1 0" introduces the list of strings with count 1 and item version 0, and the last "0 0" is
    // count and item version of the empty int32 list.
    EXPECT_EQ(payload, "\x65"s + "22 serialization::archive 20 0 0 12 chat_message 0 0 1 0 11 hello there 0 0\n");
    EXPECT_EQ(decode<ClientCommandMsg>(std::string_view(payload).substr(1)), msg);
}

TEST(TextArchiveWorkedExamples, SystemData) {
    SystemDataPayload system;
    system.x = 3;
    system.y = -2;
    system.sites = {{"Alpha Station", 1, 2}, {"Belt", 5, 0}};
    // After "3 -2" come "0 0" for the list type, "2 0" for count and item version, and "0 0" for
    // the element type. The second site, "4 Belt 5 0", has no class information because its type
    // was seen with the first.
    const std::string text = "22 serialization::archive 20 0 0 3 -2 0 0 2 0 0 0 13 Alpha Station 1 2 4 Belt 5 0";
    EXPECT_EQ(encodePayload(NetworkMsgType::S2C_SYSTEM_DATA, system), "\x0b" + text + "\n");
    EXPECT_EQ(decode<SystemDataPayload>(text), system);
}

TEST(TextArchiveWorkedExamples, MapData) {
    const std::string text =
        "22 serialization::archive 20 0 0 0 0 2 0 0 0 5 Alpha 4 Home 0 0 1 0 4 Beta 0 0 0 0 0 0 4 Beta 0  0 0 1 0 0 0 4 Dock 7 Repairs 1 0 "
        "5 "
        "trade 4 -1";
    // The six zeros after the first "4 Beta" are Alpha's site list (class information, then count
    // and item version) and its x and y. The double space after the second "4 Beta 0" is the
    // separator of the empty description followed by the ordinary space before the next number.
    EXPECT_EQ(encodePayload(NetworkMsgType::S2C_MAP_DATA, workedMap()), "\x0a" + text + "\n");
    EXPECT_EQ(decode<MapDataPayload>(text), workedMap());
}

TEST(TextArchiveWorkedExamples, LoginRequest) {
    // The length counts raw bytes: "pa ss\nword" is 10 with the space and the newline, and neither
    // is escaped.
    EXPECT_EQ(encodePayload(NetworkMsgType::C2S_LOGIN_REQUEST, ClientLoginRequestMsg{"abc", "pa ss\nword"}),
              "\x64"s + "22 serialization::archive 20 0 0 3 abc 10 pa ss\nword\n");
    // An empty last string leaves its separator before the final newline.
    EXPECT_EQ(encodePayload(NetworkMsgType::C2S_LOGIN_REQUEST, ClientLoginRequestMsg{"abc", ""}),
              "\x64"s + "22 serialization::archive 20 0 0 3 abc 0 \n");
}

// ---- writer edge cases

TEST(TextArchiveWriter, ClassInformationOnlyOnFirstUseOfAType) {
    // Two lists of string in one record: only the first carries "0 0"; the list of int32 never.
    ClientCommandMsg msg{"go", {"a", "b"}, {7, -8}};
    EXPECT_EQ(archiveText(msg), "22 serialization::archive 20 0 0 2 go 0 0 2 0 1 a 1 b 2 0 7 -8\n");

    SiteInformation site{"s", "", {}};
    SystemInformation system{"sys", "", {"c"}, {site, site}, -5, 6};
    // The connections introduce the list of strings, so both sites write their empty lists as a
    // bare "0 0". The second site also omits the class information that the first one carries.
    EXPECT_EQ(archiveText(MapDataPayload{{system}}),
              "22 serialization::archive 20 0 0 0 0 1 0 0 0 3 sys 0  0 0 1 0 1 c 0 0 2 0 0 0 1 s 0  0 0 1 s 0  0 0 -5 6\n");
}

TEST(TextArchiveWriter, ElementTypeIntroducedAfterAnEmptyList) {
    // The first system has no sites: its empty list introduces the list type only, so the class
    // information of SiteInformation comes with the second system's first site.
    SystemInformation empty{"a", "", {}, {}, 1, 2};
    SystemInformation withSite{"b", "", {}, {SiteInformation{"s", "d", {}}}, 3, 4};
    const std::string text = archiveText(MapDataPayload{{empty, withSite}});
    // The first system has eight zeros after its empty description: class information, count and
    // item version for each of its two lists. In the second, "1 0" is the site count with its item
    // version and the next "0 0" introduces SiteInformation.
    EXPECT_EQ(text,
              "22 serialization::archive 20 0 0 0 0 2 0 0 0 1 a 0  0 0 0 0 0 0 0 0 1 2 "
              "1 b 0  0 0 1 0 0 0 1 s 1 d 0 0 3 4\n");
    // The reader has to apply the same first-use rule, or it would take the late class information
    // for a string length.
    EXPECT_EQ(decode<MapDataPayload>(text), (MapDataPayload{{empty, withSite}}));
}

TEST(TextArchiveWriter, NumbersAndBools) {
    PlayerNetInfo info;
    info.name = "";
    info.combat_xp = 4294967295u;
    // Written as a subtraction because 2147483648 does not fit an int, so negating that literal
    // would give a wider type.
    info.grid_x = -2147483647 - 1;
    info.grid_y = 2147483647;
    info.site_entities = {{-1, -2, -3}};
    info.you = false;
    const std::string text = archiveText(info);
    // Three empty strings, "0  0  0  ", come first, then the ten unsigned counters, the four
    // coordinates, the entity list and the bool as 0.
    EXPECT_EQ(text,
              "22 serialization::archive 20 0 0 0  0  0  4294967295 0 0 0 0 0 0 0 0 0 -2147483648 2147483647 0 0 "
              "0 0 1 0 0 0 -1 -2 -3 0\n");
    EXPECT_EQ(decode<PlayerNetInfo>(text), info);
    EXPECT_EQ(archiveText(CommandAckMsg{"x", true, ""}), "22 serialization::archive 20 0 0 1 x 1 0 \n");
}

TEST(TextArchiveWriter, AppendsToExistingText) {
    std::string out = "prefix:";
    {
        TextOArchive archive(out);
        archive << AssignPlayerIdMsg{42};
    }
    EXPECT_EQ(out, "prefix:22 serialization::archive 20 0 0 42\n");
}

TEST(TextArchiveWriter, GrowsWhenWrittenFieldByField) {
    // operator& writes without sizing the record first: the text grows as it goes.
    const std::string big(100000, 'x');
    std::string out;
    {
        TextOArchive archive(out);
        // Strings and int32 values carry no class information, so each field adds just its length
        // and content or its number.
        archive& big;
        archive& int32_t{-7};
        archive& big;
    }
    EXPECT_EQ(out, "22 serialization::archive 20 100000 " + big + " -7 100000 " + big + "\n");
}

// ---- reader edge cases

// The reader keeps a view of its text, so it refuses a temporary string.
static_assert(!std::is_constructible_v<TextIArchive, std::string&&>);
// Without this half, the assertion above would also hold for a class that no string could
// construct.
static_assert(std::is_constructible_v<TextIArchive, const std::string&>);

TEST(TextArchiveReader, StringContentIsGovernedByItsLength) {
    // The s suffix keeps the NUL byte: "\xff\x00\x80" is three bytes long here, while a plain
    // literal converted to a string would end after the first.
    for (const std::string& content : {"1 2 3"s, "\n\n"s, "0"s, "  lead"s, "\xff\x00\x80"s, ""s}) {
        ClientKickedMsg msg{-3, content};
        EXPECT_EQ(decode<ClientKickedMsg>(archiveText(msg)), msg);
    }
}

TEST(TextArchiveReader, HeaderVersions) {
    EXPECT_EQ(decode<AssignPlayerIdMsg>("22 serialization::archive 20 0 0 5").playerId, 5);
    EXPECT_EQ(decode<AssignPlayerIdMsg>("22 serialization::archive 19 0 0 5").playerId, 5);
    EXPECT_EQ(decodeError<AssignPlayerIdMsg>("22 serialization::archive 21 0 0 5"), "unsupported version");
    // A version too large to parse fails as a number, before it can be compared with the highest
    // supported one.
    EXPECT_EQ(decodeError<AssignPlayerIdMsg>("22 serialization::archive 99999999999999999999999 0 0 5"), "input stream error");
}

// Here "1 1 y" is count 1, length 1 and the content. Under version 20 the second 1 would be taken
// as the item version, and y would then fail as a length.
TEST(TextArchiveReader, OldLibraryVersionsHaveNoItemVersion) {
    // Before library version 4 a list carries no item version.
    EXPECT_EQ(decode<ClientCommandMsg>("22 serialization::archive 3 0 0 1 x 0 0 1 1 y 2 4 5"), (ClientCommandMsg{"x", {"y"}, {4, 5}}));
}

TEST(TextArchiveReader, ExtraWhitespaceBetweenNumbersIsAccepted) {
    // Whitespace is skipped before numbers, including the very first. The single bytes after the
    // lengths 22 and 1 are string separators, which do not stretch in this way.
    EXPECT_EQ(decode<SystemDataPayload>("  22 serialization::archive\n20\t0 0   3\r\n-2 0 0 1\v0 0\f0 1 s 1 2"),
              (SystemDataPayload{3, -2, {{"s", 1, 2}}}));
}

TEST(TextArchiveReader, OneSeparatorAfterAStringLengthWhateverItIs) {
    // Exactly one byte is consumed after the length: an extra space becomes the first byte, and
    // any byte (here 'X' and a newline) serves as the separator.
    EXPECT_EQ(decode<ClientKickedMsg>("22 serialization::archive 20 0 0 1 3  ab").message, " ab");
    // The digits end at X, which is then consumed as the separator, so the message starts at a.
    EXPECT_EQ(decode<ClientKickedMsg>("22 serialization::archive 20 0 0 1 3Xabc").message, "abc");
    EXPECT_EQ(decode<ClientKickedMsg>("22 serialization::archive 20 0 0 1 3\nabc").message, "abc");
}

TEST(TextArchiveReader, TrailingTextAfterTheRecordIsIgnored) {
    EXPECT_EQ(decode<AssignPlayerIdMsg>("22 serialization::archive 20 0 0 5 and more\n").playerId, 5);
}

TEST(TextArchiveReader, SignedAndUnsignedRanges) {
    struct Case {
        const char* text;
        const char* error;  // "" when accepted
    };
    // The tested number is y, after the class information and x = 0; the zeros behind it are an
    // empty object list. A sign must touch its digits, so "- 5" fails, and the last case ends
    // before the list.
    const Case cases[] = {
        {"22 serialization::archive 20 0 0 0 -2147483648 0 0 0 0", ""},
        {"22 serialization::archive 20 0 0 0 +2147483647 0 0 0 0", ""},
        {"22 serialization::archive 20 0 0 0 -2147483649 0 0 0 0", "input stream error"},
        {"22 serialization::archive 20 0 0 0 2147483648 0 0 0 0", "input stream error"},
        {"22 serialization::archive 20 0 0 0 - 5 0 0 0 0", "input stream error"},
        {"22 serialization::archive 20 0 0 0 x 0 0 0 0", "input stream error"},
        {"22 serialization::archive 20 0 0 0 1", "input stream error"},
    };
    for (const Case& c : cases) EXPECT_EQ(decodeError<SiteDataPayload>(c.text), c.error) << c.text;

    // The prefix ends after the three empty strings, so the number placed next is combat_xp. The
    // rest supplies the other nine counters, the coordinates, an empty list and the bool.
    const std::string xp = "22 serialization::archive 20 0 0 0  0  0  ";
    const std::string rest = " 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 1";
    EXPECT_EQ(decode<PlayerNetInfo>(xp + "4294967295" + rest).combat_xp, 4294967295u);
    EXPECT_EQ(decodeError<PlayerNetInfo>(xp + "4294967296" + rest), "input stream error");
    // A negative value is refused, not wrapped around to 4294967295.
    EXPECT_EQ(decodeError<PlayerNetInfo>(xp + "-1" + rest), "input stream error");
}

TEST(TextArchiveReader, BoolIsZeroOrOne) {
    const std::string head = "22 serialization::archive 20 0 0 1 x ";
    // Each accepted ending needs its trailing space: it is the separator of the empty last string,
    // without which decoding would fail for another reason.
    EXPECT_FALSE(decode<CommandAckMsg>(head + "0 0 ").success);
    EXPECT_TRUE(decode<CommandAckMsg>(head + "1 0 ").success);
    for (const char* bad : {"2 0 ", "-1 0 ", "true 0 ", "t 0 ", ""}) {
        EXPECT_EQ(decodeError<CommandAckMsg>(head + bad), "input stream error") << bad;
    }
}

TEST(TextArchiveReader, BadHeaders) {
    struct Case {
        std::string text;
        const char* error;
    };
    // Two kinds of failure are told apart. A length that cannot be parsed, or a missing or
    // negative version, is a stream error; a readable length with the wrong text, or with too few
    // bytes behind it, is an invalid signature. Hence 18446744073709551615 and the next number up
    // give different messages.
    const Case cases[] = {
        {"", "input stream error"},
        {"   \n", "input stream error"},
        {"x", "input stream error"},
        {"22 serialization::archivX 20 0 0 5", "invalid signature"},
        {"21 serialization::archiv 20 0 0 5", "invalid signature"},
        {"22 serialization::arch", "invalid signature"},
        {"18446744073709551615 serialization::archive 20 0 0 5", "invalid signature"},
        {"18446744073709551616 serialization::archive 20 0 0 5", "input stream error"},
        {"22 serialization::archive", "input stream error"},
        {"22 serialization::archive -1", "input stream error"},
    };
    for (const Case& c : cases) EXPECT_EQ(decodeError<AssignPlayerIdMsg>(c.text), c.error) << c.text;
}

TEST(TextArchiveReader, HostileLengthsAndCounts) {
    struct Case {
        std::string text;
        const char* error;
    };
    // The number before abc is the message length, and 3 bytes are left, so 4 is refused. For
    // 18446744073709551615 a sum of position and length would wrap around, so the length has to be
    // held against the bytes left.
    const Case cases[] = {
        // String lengths beyond the bytes left, up to the largest size_t and beyond it.
        {"22 serialization::archive 20 0 0 1 4 abc", "input stream error"},
        {"22 serialization::archive 20 0 0 1 3 abc", ""},
        {"22 serialization::archive 20 0 0 1 18446744073709551615 abc", "input stream error"},
        {"22 serialization::archive 20 0 0 1 99999999999999999999999999 abc", "input stream error"},
        {"22 serialization::archive 20 0 0 1 0", "input stream error"},  // no separator left
        {"22 serialization::archive 20 0 0 1 0 ", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(decodeError<ClientKickedMsg>(c.text), c.error) << c.text;

    // Element counts beyond the bytes left, in each kind of list.
    EXPECT_EQ(decodeError<ClientCommandMsg>("22 serialization::archive 20 0 0 1 x 0 0 4000000000 0 1 a"), "input stream error");
    // The string list is empty ("0 0 0 0"), so 1000000 is the count of the int32 list, with two
    // numbers behind it.
    EXPECT_EQ(decodeError<ClientCommandMsg>("22 serialization::archive 20 0 0 1 x 0 0 0 0 1000000 0 1 2"), "input stream error");
    EXPECT_EQ(decodeError<MapDataPayload>("22 serialization::archive 20 0 0 0 0 18446744073709551615 0"), "input stream error");
    // Count 3, but a single object follows.
    EXPECT_EQ(decodeError<SiteDataPayload>("22 serialization::archive 20 0 0 1 2 0 0 3 0 0 0 1 a 1 2"), "input stream error");
    // A count that the bytes left could hold but the elements do not follow.
    EXPECT_EQ(decodeError<SiteDataPayload>("22 serialization::archive 20 0 0 1 2 0 0 9 0 0 0 1 a 1 2 1 b 1 2      "), "input stream error");
}

TEST(TextArchiveReader, ClassInformation) {
    // A tracked value would be followed by an object id: never written by this protocol.
    EXPECT_EQ(decodeError<AssignPlayerIdMsg>("22 serialization::archive 20 1 0 5"), "input stream error");
    // The first number of the pair is the tracking flag, and 2 is refused just like 1.
    EXPECT_EQ(decodeError<AssignPlayerIdMsg>("22 serialization::archive 20 2 0 5"), "input stream error");
    // The class version is read and ignored.
    EXPECT_EQ(decode<AssignPlayerIdMsg>("22 serialization::archive 20 0 7 5").playerId, 5);
}

TEST(TextArchiveReader, ReadsIntoAnExistingRecord) {
    // Lists are replaced, not appended to.
    SiteDataPayload site{1, 1, {{"old", 0, 0}, {"older", 0, 0}}};
    // The archive reads from the literal itself, which lives for the whole program, so the view
    // stays valid.
    TextIArchive archive("22 serialization::archive 20 0 0 7 8 0 0 1 0 0 0 3 new 1 2");
    archive >> site;
    EXPECT_EQ(site, (SiteDataPayload{7, 8, {{"new", 1, 2}}}));
}

TEST(TextArchiveReader, TwoRecordsInOneArchiveShareTheSeenTypes) {
    std::string text;
    {
        TextOArchive out(text);
        out << SiteObjectData{"a", 1, 2} << SiteObjectData{"b", 3, 4};
    }
    EXPECT_EQ(text, "22 serialization::archive 20 0 0 1 a 1 2 1 b 3 4\n");
    // One archive must read both records: the second has neither a header nor class information of
    // its own, as "1 b 3 4" shows.
    TextIArchive in(text);
    SiteObjectData first, second;
    in >> first >> second;
    EXPECT_EQ(second, (SiteObjectData{"b", 3, 4}));
}

}  // namespace
