// The reader against many damaged copies of real recordings (the fuzz target runs the same
// contract for longer): random byte flips, cuts, insertions and length fields set to extremes.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "ReaderProperty.h"
#include "Replay/Recording.h"
#include "shared/NetworkMessageTypes.h"

namespace {

using namespace ROZUdeduz::Replay;

// Six records: those at index 2 and 5 are sent commands, the others inbound with a type byte from
// 1 to 12. The steps of 0 to 1999 ms never go backwards, and the type byte keeps a payload from
// being empty, so the undamaged copy is valid.
std::string seedRecording(std::mt19937& random) {
    std::string bytes = encodeHeader({"0.1.0", "127.0.0.1", 12345, "pilot", 1765951200000});
    uint64_t time = 0;
    for (int i = 0; i < 6; ++i) {
        time += random() % 2000;
        const auto type = static_cast<char>(i % 3 == 2 ? 101 : 1 + random() % 12);
        encodeRecord(i % 3 == 2 ? RecordKind::CommandSent : RecordKind::Inbound, time,
                     std::string(1, type) + "22 serialization::archive 20 0 0 " + std::string(random() % 40, 'a'), bytes);
    }
    return bytes;
}

// The fixed seed repeats the same run with the same build, so the round number in a failure is
// enough to find the bytes again.
TEST(RecordingReader, DamagedCopiesKeepTheContract) {
    std::mt19937 random(20261217);
    for (int round = 0; round < 4000; ++round) {
        std::string bytes = seedRecording(random);
        const int edits = 1 + static_cast<int>(random() % 4);
        // A cut at 0 leaves nothing, and the next draw would then take a remainder by zero; hence
        // the check for empty.
        for (int e = 0; e < edits && !bytes.empty(); ++e) {
            const std::size_t at = random() % bytes.size();
            switch (random() % 5) {
                case 0: bytes[at] = static_cast<char>(bytes[at] ^ (1 << (random() % 8))); break;
                case 1: bytes.resize(at); break;
                case 2: bytes.insert(at, std::string(1 + random() % 8, static_cast<char>(random()))); break;
                case 3: bytes[at] = '\xFF'; break;
                default: bytes.erase(at, 1 + random() % 8); break;
            }
        }
        const std::string violation = replay_test::checkRecordingBytes(bytes);
        ASSERT_TRUE(violation.empty()) << "round " << round << ": " << violation;
    }
}

// Shows that the seeds are valid before damage; otherwise the test above could pass on bytes the
// reader turned away at once.
TEST(RecordingReader, UndamagedRecordingsReadClean) {
    std::mt19937 random(7);
    for (int round = 0; round < 50; ++round) {
        const std::string bytes = seedRecording(random);
        const RecordingRead read = parseRecording(bytes, "clean.orbrec");
        ASSERT_TRUE(read.ok()) << read.error;
        EXPECT_EQ(read.records.size(), 6u);
        EXPECT_TRUE(replay_test::checkRecordingBytes(bytes).empty());
    }
}

}  // namespace
