// Holds our text archive against Boost.Serialization 1.83 itself. That library writes archive
// version 19 and refuses 20, so its side runs under no_header: Boost's bytes are compared after
// the hand-written header "22 serialization::archive 20 ", and Boost reads ours after that header.

#include <gtest/gtest.h>

#include <boost/archive/text_iarchive.hpp>
#include <boost/archive/text_oarchive.hpp>
#include <boost/serialization/string.hpp>
#include <boost/serialization/vector.hpp>
#include <sstream>
#include <string>

#include "RandomRecords.h"
#include "shared/TextArchive.h"

namespace {

using namespace ROZUdeduz::Network;
using protocol_test::RandomRecords;

// The trailing space belongs to the header: under no_header Boost starts straight with its first
// value, so the two pieces join into the text that a single writer would produce.
const std::string kHeader = "22 serialization::archive 20 ";

template <class Record>
std::string boostEncode(const Record& record, unsigned flags) {
    // text_oarchive writes the closing newline in its destructor, so the inner block has to end
    // before str() is called; otherwise the text would lack its last byte.
    std::ostringstream os;
    {
        boost::archive::text_oarchive archive(os, flags);
        archive << record;
    }
    return os.str();
}

template <class Record>
Record boostDecode(const std::string& text) {
    std::istringstream is(text);
    boost::archive::text_iarchive archive(is, boost::archive::no_header);
    Record record{};
    archive >> record;
    return record;
}

template <class Record>
std::string ourEncode(const Record& record) {
    std::string text;
    {
        TextOArchive archive(text);
        archive << record;
    }
    return text;
}

template <class Record>
Record ourDecode(std::string_view text) {
    TextIArchive archive(text);
    Record record{};
    archive >> record;
    return record;
}

template <class Record>
class BoostDifferential : public ::testing::Test {};

using MessageRecords =
    ::testing::Types<AssignPlayerIdMsg, LobbyWelcomeMsg, MapDataPayload, PlayerNetInfo, CommandAckMsg, ClientKickedMsg,
                     ServerChatBroadcastMsg, SiteDataPayload, SystemDataPayload, ClientCommandMsg, ClientLoginRequestMsg>;
TYPED_TEST_SUITE(BoostDifferential, MessageRecords);

TYPED_TEST(BoostDifferential, RandomRecordsBothWays) {
    using Record = TypeParam;
    // A different fixed seed per record type, from its name.
    uint64_t seed = 1469598103934665603ULL;
    // Each byte of the name is xored in and the result multiplied, with the unsigned wrap at 2^64
    // as part of the mix. Type names are up to the compiler, so the records repeat from run to run
    // but may differ between compilers.
    for (const char* c = typeid(Record).name(); *c; ++c) seed = (seed ^ static_cast<unsigned char>(*c)) * 1099511628211ULL;
    RandomRecords random(seed);

    for (int i = 0; i < 3000; ++i) {
        const Record record = random.template next<Record>();
        const std::string ours = ourEncode(record);
        const std::string boost = kHeader + boostEncode(record, boost::archive::no_header);
        // Equal bytes are required first, so both decoders below work on the same text: ours reads
        // all of it, Boost the part after the header.
        ASSERT_EQ(ours, boost) << "record " << i;
        ASSERT_TRUE(ourDecode<Record>(boost) == record) << "record " << i;
        ASSERT_TRUE(boostDecode<Record>(ours.substr(kHeader.size())) == record) << "record " << i;
        // Boost's own header (library version 19) is read as well.
        if (i % 100 == 0) {
            // Flag 0 makes Boost write its own header. This runs for i = 0, 100, 200 and so on, 30
            // of the 3000 records.
            ASSERT_TRUE(ourDecode<Record>(boostEncode(record, 0)) == record) << "record " << i;
        }
    }
}

// Our writer is not called: Boost itself is held to the literal that the MapData test in
// text_archive_test.cpp expects from encodePayload, which ties that hand-written example to the
// library.
TEST(BoostDifferentialExamples, WorkedMapExampleMatchesBoost) {
    MapDataPayload map;
    ROZUdeduz::Core::SystemInformation alpha{"Alpha", "Home", {"Beta"}, {}, 0, 0};
    ROZUdeduz::Core::SystemInformation beta{"Beta", "", {}, {{"Dock", "Repairs", {"trade"}}}, 4, -1};
    map.systems = {alpha, beta};
    EXPECT_EQ(kHeader + boostEncode(map, boost::archive::no_header),
              "22 serialization::archive 20 0 0 0 0 2 0 0 0 5 Alpha 4 Home 0 0 1 0 4 Beta 0 0 0 0 0 0 4 Beta 0  0 0 1 0 0 0 4 Dock 7 "
              "Repairs 1 0 5 trade 4 -1\n");
}

TEST(BoostDifferentialExamples, LargeMapBothWays) {
    // largeMap measures the payload with its type byte, so the archive text is at least one byte
    // shorter than 1048576.
    const MapDataPayload map = protocol_test::largeMap(1 << 20);
    const std::string ours = ourEncode(map);
    ASSERT_EQ(ours, kHeader + boostEncode(map, boost::archive::no_header));
    EXPECT_TRUE(ourDecode<MapDataPayload>(ours) == map);
}

}  // namespace
