// Fixed-seed mutation test of the decoder: valid payloads of every message type are damaged in
// the ways a hostile or broken peer would (flipped, inserted, deleted and repeated bytes, numbers
// replaced by extreme ones, truncation) and fed to the decoder, which must either reject them with
// ArchiveError or give a record that survives a round trip. Under the sanitizer build this also
// checks that no input reads out of bounds.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DecoderProperty.h"
#include "RandomRecords.h"

namespace {

using namespace protocol_test;

std::vector<std::string> seedPayloads() {
    RandomRecords random(20240611, 3);
    std::vector<std::string> seeds;
    for (int i = 0; i < 8; ++i) {
        seeds.push_back(encodePayload(NetworkMsgType::S2C_ASSIGN_PLAYER_ID, random.next<AssignPlayerIdMsg>()));
        seeds.push_back(encodePayload(NetworkMsgType::S2C_LOBBY_WELCOME, random.next<LobbyWelcomeMsg>()));
        seeds.push_back(encodePayload(NetworkMsgType::S2C_COMMAND_ACK, random.next<CommandAckMsg>()));
        seeds.push_back(encodePayload(NetworkMsgType::S2C_CHAT_BROADCAST, random.next<ServerChatBroadcastMsg>()));
        seeds.push_back(encodePayload(NetworkMsgType::S2C_CLIENT_KICKED, random.next<ClientKickedMsg>()));
        seeds.push_back(encodePayload(NetworkMsgType::S2C_PLAYER_INFO, random.next<PlayerNetInfo>()));
        seeds.push_back(encodePayload(NetworkMsgType::S2C_MAP_DATA, random.next<MapDataPayload>()));
        seeds.push_back(encodePayload(NetworkMsgType::S2C_SYSTEM_DATA, random.next<SystemDataPayload>()));
        seeds.push_back(encodePayload(NetworkMsgType::S2C_SITE_DATA, random.next<SiteDataPayload>()));
        seeds.push_back(encodePayload(NetworkMsgType::C2S_LOGIN_REQUEST, random.next<ClientLoginRequestMsg>()));
        seeds.push_back(encodePayload(NetworkMsgType::C2S_CLIENT_COMMAND, random.next<ClientCommandMsg>()));
    }
    return seeds;
}

class Mutator {
public:
    explicit Mutator(uint64_t seed) : random_(seed) {}

    void mutate(std::string& s) {
        const int rounds = 1 + static_cast<int>(random_.below(4));
        for (int r = 0; r < rounds; ++r) mutateOnce(s);
    }

private:
    std::size_t position(const std::string& s) { return random_.below(s.size() + 1); }

    void mutateOnce(std::string& s) {
        static const char* const kNumbers[] = {"0",
                                               "1",
                                               "2",
                                               "-1",
                                               "-0",
                                               "+1",
                                               "4294967295",
                                               "4294967296",
                                               "2147483648",
                                               "-2147483649",
                                               "18446744073709551615",
                                               "18446744073709551616",
                                               "99999999999999999999999",
                                               "21",
                                               "22",
                                               "1048576"};
        switch (random_.below(8)) {
            case 0:  // overwrite one byte
                if (!s.empty()) s[random_.below(s.size())] = static_cast<char>(random_.bits());
                break;
            case 1: {  // insert a few bytes from a small alphabet
                std::string bytes(1 + random_.below(3), ' ');
                for (char& c : bytes) c = " 0123456789-+\n\t\xff"[random_.below(16)];
                s.insert(position(s), bytes);
                break;
            }
            case 2: {  // delete a range
                const std::size_t at = position(s);
                s.erase(at, random_.below(8));
                break;
            }
            case 3: {  // repeat a range
                const std::size_t at = position(s);
                const std::string piece = s.substr(at, random_.below(16));
                s.insert(position(s), piece);
                break;
            }
            case 4:
            case 5: {  // replace a number token by an extreme one
                std::size_t at = position(s);
                while (at < s.size() && !(s[at] >= '0' && s[at] <= '9')) ++at;
                std::size_t end = at;
                while (end < s.size() && s[end] >= '0' && s[end] <= '9') ++end;
                s.replace(at, end - at, kNumbers[random_.below(std::size(kNumbers))]);
                break;
            }
            case 6:  // truncate
                s.resize(position(s));
                break;
            default:  // change the type byte
                if (!s.empty()) s[0] = static_cast<char>(random_.below(256));
                break;
        }
    }

    RandomRecords random_;
};

TEST(DecoderMutation, DamagedPayloadsAreRejectedCleanlyOrRoundTrip) {
    const std::vector<std::string> seeds = seedPayloads();
    // The undamaged payloads decode.
    for (const std::string& seed : seeds) {
        const DecodeResult result = checkPayload(seed);
        ASSERT_TRUE(result.accepted) << seed;
        ASSERT_EQ(result.violation, "") << seed;
    }

    Mutator mutator(0x5eed0fdecafULL);
    RandomRecords pick(7);
    int accepted = 0, rejected = 0;
    for (int i = 0; i < 300000; ++i) {
        std::string payload = seeds[pick.below(seeds.size())];
        mutator.mutate(payload);
        DecodeResult result;
        try {
            result = checkPayload(payload);
        } catch (const std::exception& error) {
            FAIL() << "iteration " << i << ": " << error.what();
        }
        ASSERT_EQ(result.violation, "") << "iteration " << i;
        (result.accepted ? accepted : rejected)++;
    }
    // Both outcomes must be common, or the mutations are too mild or too harsh to mean anything.
    EXPECT_GT(accepted, 20000);
    EXPECT_GT(rejected, 20000);
    std::cout << "accepted " << accepted << ", rejected " << rejected << std::endl;
}

}  // namespace
