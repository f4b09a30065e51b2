// The recording format: written and read back, cut anywhere, damaged in each field, and named
// safely from outside texts.
#include "Replay/Recording.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "Replay/RecordingReader.h"
#include "Replay/RecordingWriter.h"
#include "Replay/SessionRecorder.h"
#include "shared/FrameLimits.h"
#include "shared/NetworkMessageTypes.h"
#include "shared/NetworkMessages.h"
#include "shared/TextArchive.h"
#include "support/OutputCapture.h"
#include "support/TempDir.h"

namespace {

using namespace ROZUdeduz::Replay;
using ROZUdeduz::Network::NetworkMsgType;

// A payload is one type byte and then the body. The body here is mostly plain text, not an
// archive, which is enough where a test looks at the framing and not at the decoded message.
std::string payload(NetworkMsgType type, const std::string& text) { return std::string(1, static_cast<char>(type)) + text; }

// The start time ends in 123 ms, so a header that kept whole seconds would not compare equal.
RecordingHeader sampleHeader() { return RecordingHeader{"0.1.0", "game.example.org", 12345, "pilot", 1765951200123}; }

// Picks values that strain the format: two records at the same 1200 ms, a body of 70000 bytes,
// which a 16-bit length could not hold, and a time three days in.
std::vector<Record> sampleRecords() {
    return {
        {RecordKind::Inbound, 0, payload(NetworkMsgType::S2C_ASSIGN_PLAYER_ID, "22 serialization::archive 20 0 0 7")},
        {RecordKind::Inbound, 15, payload(NetworkMsgType::S2C_LOBBY_WELCOME, "hello\nthere\0with a nul")},
        {RecordKind::CommandSent, 1200, payload(NetworkMsgType::C2S_CLIENT_COMMAND, "look")},
        {RecordKind::Inbound, 1200, payload(NetworkMsgType::S2C_COMMAND_ACK, std::string(70000, 'x'))},
        {RecordKind::Inbound, 86'400'000ull * 3, payload(NetworkMsgType::S2C_CHAT_BROADCAST, "late")},
    };
}

// Builds the expected file from the encoder alone, without the writer, so the two can be checked
// against each other and damaged copies can be made in memory.
std::string fileBytes(const std::vector<Record>& records, const RecordingHeader& header = sampleHeader()) {
    std::string bytes = encodeHeader(header);
    for (const Record& r : records) encodeRecord(r.kind, r.timeMs, r.payload, bytes);
    return bytes;
}

std::string readAll(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Goes through the disk: the writer makes the file, then the reader and a raw byte comparison both
// check it. Neither "deep" nor "folder" exists beforehand, so open has to create them.
TEST(Recording, WrittenFileReadsBackAsWritten) {
    orbitra_test::TempDir dir;
    const auto file = dir.path() / "deep" / "folder" / "s.orbrec";
    RecordingWriter writer;
    std::string error;
    ASSERT_TRUE(writer.open(file, sampleHeader(), error)) << error;
    // Explicit times, not the clock's, make the bytes predictable enough for the comparison at the
    // end.
    for (const Record& r : sampleRecords()) ASSERT_TRUE(writer.appendAt(r.kind, r.timeMs, r.payload));
    EXPECT_EQ(writer.recordsWritten(), sampleRecords().size());
    writer.close();

    // The mask drops the file type bits and leaves the permissions: the owner alone may read the
    // recording or enter the folder made for it.
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(file.parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    const RecordingRead read = readRecording(file);
    EXPECT_TRUE(read.ok()) << read.error;
    EXPECT_EQ(read.header, sampleHeader());
    EXPECT_EQ(read.records, sampleRecords());
    EXPECT_EQ(readAll(file), fileBytes(sampleRecords())) << "the writer and the encoder agree byte for byte";
}

// A refused record returns false and leaves the writer usable: the four refusals come first, and
// the two records after them still land in a file that reads without error.
TEST(Recording, WriterLeavesOutWhatMustNotOrCannotBeRecorded) {
    orbitra_test::TempDir dir;
    RecordingWriter writer;
    std::string error;
    ASSERT_TRUE(writer.open(dir.path() / "a.orbrec", sampleHeader(), error)) << error;
    // The login request is tried under both kinds, since the refusal has to follow the payload's
    // type byte and not the kind the caller gives.
    EXPECT_FALSE(writer.append(RecordKind::CommandSent, payload(NetworkMsgType::C2S_LOGIN_REQUEST, "pilot hunter2")));
    EXPECT_FALSE(writer.append(RecordKind::Inbound, payload(NetworkMsgType::C2S_LOGIN_REQUEST, "pilot hunter2")));
    EXPECT_FALSE(writer.append(RecordKind::Inbound, ""));
    // One byte over the largest frame payload, the nearest size that must be refused.
    EXPECT_FALSE(writer.append(RecordKind::Inbound, std::string(ROZUdeduz::Network::MAX_FRAME_PAYLOAD + 1, 'x')));
    EXPECT_TRUE(writer.appendAt(RecordKind::Inbound, 50, payload(NetworkMsgType::S2C_COMMAND_ACK, "a")));
    // The late record is kept with a lifted time instead of being dropped; written as 10 ms it
    // would make the reader stop there.
    EXPECT_TRUE(writer.appendAt(RecordKind::Inbound, 10, payload(NetworkMsgType::S2C_COMMAND_ACK, "b"))) << "raised to 50";
    writer.close();
    // Searches the raw bytes, so the password would be found even in a part the reader does not
    // return.
    EXPECT_EQ(readAll(dir.path() / "a.orbrec").find("hunter2"), std::string::npos);
    const RecordingRead read = readRecording(dir.path() / "a.orbrec");
    ASSERT_TRUE(read.ok()) << read.error;
    ASSERT_EQ(read.records.size(), 2u);
    EXPECT_EQ(read.records[1].timeMs, 50u);
}

// Tries the taken name directly and through a symbolic link to it. Following the link would reach
// the same file, so its content is compared after both attempts.
TEST(Recording, WriterNeverOpensOverWhatStandsThere) {
    orbitra_test::TempDir dir;
    const std::string existing = dir.write("taken.orbrec", "keep me");
    ::symlink(existing.c_str(), (dir.path() / "link.orbrec").c_str());
    RecordingWriter writer;
    std::string error;
    EXPECT_FALSE(writer.open(existing, sampleHeader(), error));
    EXPECT_FALSE(writer.open(dir.path() / "link.orbrec", sampleHeader(), error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(readAll(existing), "keep me");
}

// A kill can stop the file after any byte: every cut reads the whole records before it, a cut
// inside a record is reported at that record's offset, and a cut between records reads clean.
TEST(Recording, EveryCutReadsTheWholeRecordsBeforeIt) {
    const std::vector<Record> records = {
        {RecordKind::Inbound, 0, payload(NetworkMsgType::S2C_LOBBY_WELCOME, "welcome")},
        {RecordKind::CommandSent, 5, payload(NetworkMsgType::C2S_CLIENT_COMMAND, "scan")},
        {RecordKind::Inbound, 9, payload(NetworkMsgType::S2C_COMMAND_ACK, "ok")},
    };
    const std::string bytes = fileBytes(records);
    const std::size_t headerSize = encodeHeader(sampleHeader()).size();
    // Offsets just past each record's trailer. The running sum starts at the header's end, and the
    // += both moves it on and gives the value to store.
    std::vector<std::size_t> ends;  // where each record ends
    std::size_t at = headerSize;
    for (const Record& r : records) ends.push_back(at += RECORD_HEAD_BYTES + r.payload.size() + RECORD_TRAILER_BYTES);

    // Runs up to and including the full size, so the uncut file is one of the cases.
    for (std::size_t cut = 0; cut <= bytes.size(); ++cut) {
        const RecordingRead read = parseRecording(std::string_view(bytes).substr(0, cut), "cut.orbrec");
        // Counts the records that end at or before the cut. With ends at 100 and 150, a cut at 149
        // gives 1 and a cut at 150 gives 2.
        std::size_t whole = 0;
        while (whole < ends.size() && ends[whole] <= cut) ++whole;
        SCOPED_TRACE("cut at " + std::to_string(cut));
        EXPECT_EQ(read.headerValid, cut >= headerSize);
        ASSERT_EQ(read.records.size(), read.headerValid ? whole : 0u);
        for (std::size_t i = 0; i < read.records.size(); ++i) EXPECT_EQ(read.records[i], records[i]);
        // A header with no records after it is a complete recording, so a cut exactly there gives
        // no error either.
        const bool complete = cut == headerSize || (whole > 0 && ends[whole - 1] == cut);
        EXPECT_EQ(read.error.empty(), complete) << read.error;
        // The offset is where the broken record starts, not where the bytes run out. Cuts inside
        // the header are only checked for having some message, as the wording differs there.
        if (!complete && read.headerValid) {
            const std::size_t recordStart = whole == 0 ? headerSize : ends[whole - 1];
            EXPECT_EQ(read.error, "cut.orbrec: truncated record at offset " + std::to_string(recordStart));
        }
    }
}

// Overwrites four bytes in place, highest first: 1000 becomes 00 00 03 E8. The string does not
// grow, so at + 4 must lie within it. Checksums are left as they were, so a case that expects a
// length message also shows that the length is judged before the checksum.
void putBig32(std::string& bytes, std::size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((value >> (24 - 8 * i)) & 0xFF);
}

// Damage in each part of a file: the message names the file and the offset, and the records before
// the damage are kept.
TEST(Recording, DamagedFilesSayWhereAndKeepWhatCameBefore) {
    const std::vector<Record> records = {
        {RecordKind::Inbound, 0, payload(NetworkMsgType::S2C_LOBBY_WELCOME, "welcome")},
        {RecordKind::Inbound, 100, payload(NetworkMsgType::S2C_COMMAND_ACK, "ok")},
    };
    const std::string good = fileBytes(records);
    const std::size_t h = encodeHeader(sampleHeader()).size();
    // Start of the second record. Its kind is at this offset, its time at + 1 and its length at +
    // 9, as the messages below show. Damage from here on must leave the first record readable.
    const std::size_t second = h + RECORD_HEAD_BYTES + records[0].payload.size() + RECORD_TRAILER_BYTES;

    struct Case {
        const char* name;
        std::function<void(std::string&)> damage;
        bool headerValid;
        std::size_t recordsKept;
        std::string message;  // after "bad.orbrec: "
    };
    // The expected messages pin down which check speaks first. A length of 1000 runs past the end
    // and is called truncated, not a bad checksum, while 0 and 0xFFFFFFF0 are refused by range
    // before any bytes are sought. Two stray bytes at the end count as the start of a third
    // record, so both real ones are kept.
    const std::vector<Case> cases = {
        {"not a recording", [](std::string& b) { b = "PK\x03\x04 a zip file"; }, false, 0,
         "not a recording (no ORBREC signature) at offset 0"},
        {"empty", [](std::string& b) { b.clear(); }, false, 0, "empty file, not a recording at offset 0"},
        {"newer format", [](std::string& b) { b[9] = 2; }, false, 0, "format version 2 is not one this client reads (1 to 1) at offset 8"},
        {"huge header", [](std::string& b) { putBig32(b, 10, 0xFFFFFFFF); }, false, 0,
         "header of 4294967295 bytes, more than 4096 at offset 10"},
        {"header bit flipped", [](std::string& b) { b[HEADER_PREFIX_BYTES + 3] ^= 1; }, false, 0,
         "header checksum does not match at offset 14"},
        {"unknown kind", [&](std::string& b) { b[second] = 9; }, true, 1, "unknown record kind 9 at offset " + std::to_string(second)},
        {"length zero", [&](std::string& b) { putBig32(b, second + 9, 0); }, true, 1,
         "record length 0 outside 1 to 1048575 at offset " + std::to_string(second + 9)},
        {"length past a frame", [&](std::string& b) { putBig32(b, second + 9, 0xFFFFFFF0); }, true, 1,
         "record length 4294967280 outside 1 to 1048575 at offset " + std::to_string(second + 9)},
        {"time backwards",
         [&](std::string& b) {
             // Encoded afresh instead of patched, so the checksums match and the time order is the
             // one thing wrong. The payloads keep their sizes, so the offset of the second record
             // still holds.
             b = fileBytes({{records[0].kind, 100, records[0].payload}, {records[1].kind, 50, records[1].payload}});
         },
         true, 1, "record time 50 ms before the one ahead of it (100 ms) at offset " + std::to_string(second + 1)},
        {"payload bit flipped", [&](std::string& b) { b[second + RECORD_HEAD_BYTES] ^= 0x40; }, true, 1,
         "record checksum does not match at offset " + std::to_string(second)},
        {"length grown, rest too short", [&](std::string& b) { putBig32(b, second + 9, 1000); }, true, 1,
         "truncated record at offset " + std::to_string(second)},
        {"garbage appended", [](std::string& b) { b += "zz"; }, true, 2, "truncated record at offset " + std::to_string(good.size())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case damages its own copy, so no damage carries over to the next.
        std::string bytes = good;
        c.damage(bytes);
        const RecordingRead read = parseRecording(bytes, "bad.orbrec");
        EXPECT_EQ(read.headerValid, c.headerValid);
        EXPECT_EQ(read.records.size(), c.recordsKept);
        EXPECT_EQ(read.error, "bad.orbrec: " + c.message);
    }
}

// The encoder is used directly because the writer would drop the login request. The reader needs
// its own refusal for files that came about some other way, and it still keeps the record ahead of
// it.
TEST(Recording, ALoginRequestInAFileIsRefused) {
    std::string bytes = encodeHeader(sampleHeader());
    encodeRecord(RecordKind::Inbound, 0, payload(NetworkMsgType::S2C_LOBBY_WELCOME, "hi"), bytes);
    encodeRecord(RecordKind::CommandSent, 1, payload(NetworkMsgType::C2S_LOGIN_REQUEST, "pilot secret"), bytes);
    const RecordingRead read = parseRecording(bytes, "x.orbrec");
    EXPECT_EQ(read.records.size(), 1u);
    EXPECT_NE(read.error.find("a login request"), std::string::npos) << read.error;
}

// Opening a FIFO for reading normally waits until someone opens it for writing, so a reader that
// did not look at the file type first could hang here.
TEST(Recording, FilesThatAreNotRegularAreNeverOpened) {
    orbitra_test::TempDir dir;
    const auto fifo = dir.path() / "pipe.orbrec";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const RecordingRead read = readRecording(fifo);  // must not block
    EXPECT_FALSE(read.headerValid);
    EXPECT_NE(read.error.find("pipe.orbrec: cannot open (it is a FIFO"), std::string::npos) << read.error;
    const RecordingRead missing = readRecording(dir.path() / "none.orbrec");
    EXPECT_NE(missing.error.find("none.orbrec: cannot open (no such file) at offset 0"), std::string::npos) << missing.error;
}

// The name is host, port and user joined by underscores, then a dash and the start time. Host and
// user come from outside, so neither may add a folder level or a leading dot.
TEST(Recording, FileNamesTakeOnlySafeCharacters) {
    orbitra_test::TempDir dir;
    const std::time_t start = 1765951200;  // any time: the stamp is local time
    std::tm local{};
    localtime_r(&start, &local);
    char stamp[32];
    // The expected stamp uses the same local time conversion, so the test holds in whatever time
    // zone it runs.
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    struct Case {
        std::string host, user, expected;
    };
    // Replacement goes byte by byte: Ü is two bytes in UTF-8 and gives two underscores. A leading
    // dot is replaced but later ones stay, so "../../etc" becomes "_._.._etc". An empty host
    // becomes a single underscore.
    const std::vector<Case> cases = {
        {"game.example.org", "pilot", "game.example.org_12345_pilot-"},
        {"::1", "Ünïcode user", "__1_12345___n__code_user-"},
        {"../../etc", "a/b\\c", "_._.._etc_12345_a_b_c-"},
        {"", "\n", "__12345__-"},
        {"..", ".hidden", "_._12345__hidden-"},
    };
    for (const Case& c : cases) {
        const auto path = recordingPath(dir.path(), c.host, 12345, c.user, start);
        EXPECT_EQ(path.parent_path(), dir.path());
        EXPECT_EQ(path.filename().string(), c.expected + stamp + ".orbrec");
    }
    // With the first name taken, the next call for the same second puts -2 before the extension,
    // so a second login does not meet the writer's refusal to open an existing file. An empty
    // folder gives an empty path.
    const auto first = recordingPath(dir.path(), "h", 1, "u", start);
    dir.write(first.filename().string(), "");
    EXPECT_EQ(recordingPath(dir.path(), "h", 1, "u", start).filename().string(), std::string("h_1_u-") + stamp + "-2.orbrec");
    EXPECT_TRUE(recordingPath({}, "h", 1, "u", start).empty());
}

// Follows one recorder through its states: before begin, begun while switched off, recording,
// ended, and begun again where it must fail. Payloads handed over while it is not recording are
// dropped without an error.
TEST(SessionRecorder, RecordsALoginOnlyWhenOnAndSaysWhyItCannot) {
    orbitra_test::TempDir dir;
    SessionRecorder recorder;
    recorder.inbound(payload(NetworkMsgType::S2C_COMMAND_ACK, "before any login"));
    EXPECT_TRUE(recorder.begin(false, dir.path() / "recordings", sampleHeader(), 1765951200).empty());
    EXPECT_FALSE(recorder.recording());

    const auto file = recorder.begin(true, dir.path() / "recordings", sampleHeader(), 1765951200);
    ASSERT_FALSE(file.empty());
    EXPECT_EQ(file.parent_path(), dir.path() / "recordings");
    recorder.inbound(payload(NetworkMsgType::S2C_LOBBY_WELCOME, "welcome"));
    // Passed on like any other command; of the three payloads given between begin and end, two
    // reach the file.
    recorder.commandSent(payload(NetworkMsgType::C2S_LOGIN_REQUEST, "pilot hunter2"));
    recorder.commandSent(payload(NetworkMsgType::C2S_CLIENT_COMMAND, "look"));
    recorder.end();
    recorder.inbound(payload(NetworkMsgType::S2C_COMMAND_ACK, "after the end"));
    const RecordingRead read = readRecording(file);
    ASSERT_TRUE(read.ok()) << read.error;
    ASSERT_EQ(read.records.size(), 2u);
    EXPECT_EQ(read.records[0].kind, RecordKind::Inbound);
    EXPECT_EQ(read.records[1].kind, RecordKind::CommandSent);
    EXPECT_EQ(readAll(file).find("hunter2"), std::string::npos);

    // A file where the folder should be: one warning, no recording, nothing thrown.
    dir.write("blocked", "a file");
    orbitra_test::OutputCapture capture;
    EXPECT_TRUE(recorder.begin(true, dir.path() / "blocked", sampleHeader(), 1765951200).empty());
    EXPECT_FALSE(recorder.recording());
    EXPECT_TRUE(capture.contains("Client Warning: cannot record the session to " + (dir.path() / "blocked").string()));
}

// Name and arguments are joined by spaces, and chat_message is shown as "say". An empty value
// means the payload has no command to show: a body that does not decode, another message type, or
// no bytes at all.
TEST(Recording, SentCommandsShowAsTheLogShowedThem) {
    using ROZUdeduz::Network::ClientCommandMsg;
    using ROZUdeduz::Network::encodePayload;
    EXPECT_EQ(sentCommandText(encodePayload(NetworkMsgType::C2S_CLIENT_COMMAND, ClientCommandMsg{"look", {}, {}})), "look");
    EXPECT_EQ(sentCommandText(encodePayload(NetworkMsgType::C2S_CLIENT_COMMAND, ClientCommandMsg{"jump", {"Sol", "Prime"}, {}})),
              "jump Sol Prime");
    EXPECT_EQ(sentCommandText(encodePayload(NetworkMsgType::C2S_CLIENT_COMMAND, ClientCommandMsg{"chat_message", {"hi all"}, {}})),
              "say hi all");
    EXPECT_EQ(sentCommandText(payload(NetworkMsgType::C2S_CLIENT_COMMAND, "not an archive")), std::nullopt);
    EXPECT_EQ(sentCommandText(payload(NetworkMsgType::S2C_COMMAND_ACK, "")), std::nullopt);
    EXPECT_EQ(sentCommandText(""), std::nullopt);
}

// 0xCBF43926 is the well-known check value of CRC-32 for the digits 1 to 9. The last case passes
// an earlier result as the second argument: a checksum taken in pieces must equal the one over the
// whole.
TEST(Recording, Crc32IsTheStandardOne) {
    EXPECT_EQ(crc32("123456789"), 0xCBF43926u);
    EXPECT_EQ(crc32(""), 0u);
    EXPECT_EQ(crc32("56789", crc32("1234")), 0xCBF43926u);
}

}  // namespace
