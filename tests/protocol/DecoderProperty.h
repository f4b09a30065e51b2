#pragma once

// The decoder's contract on arbitrary bytes, shared by the mutation test and the fuzz target:
// decoding a payload either fails with ArchiveError or yields a record that survives a round trip
// (encoding it and decoding the result gives the same record, and encoding is then stable).
// Any other exception escapes to the caller, which counts it as a failure.

#include <cstdint>
#include <string>
#include <string_view>

#include "shared/NetworkMessages.h"
#include "shared/TextArchive.h"

namespace protocol_test {

using namespace ROZUdeduz::Network;

struct DecodeResult {
    bool accepted = false;
    std::string violation;  // empty when the contract holds
};

template <class Record>
DecodeResult checkDecodeAs(std::string_view archive_text) {
    DecodeResult result;
    Record record{};
    try {
        TextIArchive archive(archive_text);
        archive >> record;
    } catch (const ArchiveError& error) {
        const std::string_view what = error.what();
        if (what != "input stream error" && what != "invalid signature" && what != "unsupported version") {
            result.violation = "unexpected error text: " + std::string(what);
        }
        return result;
    }
    result.accepted = true;
    const std::string encoded = encodePayload(NetworkMsgType::MSG_UNKNOWN, record);
    Record again{};
    try {
        TextIArchive archive(std::string_view(encoded).substr(1));
        archive >> again;
    } catch (const ArchiveError& error) {
        result.violation = std::string("re-encoded record does not decode: ") + error.what();
        return result;
    }
    if (!(again == record)) {
        result.violation = "round trip changed the record";
    } else if (encodePayload(NetworkMsgType::MSG_UNKNOWN, again) != encoded) {
        result.violation = "encoding is not stable";
    }
    return result;
}

// The first byte picks the record as the client would (an unknown id picks one of the records by
// its value, so that every byte exercises some decoder); the rest is the archive text.
inline DecodeResult checkPayload(std::string_view payload) {
    if (payload.empty()) return {};
    const auto type = static_cast<uint8_t>(payload[0]);
    const std::string_view text = payload.substr(1);
    switch (static_cast<NetworkMsgType>(type)) {
        case NetworkMsgType::S2C_ASSIGN_PLAYER_ID: return checkDecodeAs<AssignPlayerIdMsg>(text);
        case NetworkMsgType::S2C_LOBBY_WELCOME: return checkDecodeAs<LobbyWelcomeMsg>(text);
        case NetworkMsgType::S2C_COMMAND_ACK: return checkDecodeAs<CommandAckMsg>(text);
        case NetworkMsgType::S2C_CHAT_BROADCAST: return checkDecodeAs<ServerChatBroadcastMsg>(text);
        case NetworkMsgType::S2C_CLIENT_KICKED: return checkDecodeAs<ClientKickedMsg>(text);
        case NetworkMsgType::S2C_PLAYER_INFO: return checkDecodeAs<PlayerNetInfo>(text);
        case NetworkMsgType::S2C_MAP_DATA: return checkDecodeAs<MapDataPayload>(text);
        case NetworkMsgType::S2C_SYSTEM_DATA: return checkDecodeAs<SystemDataPayload>(text);
        case NetworkMsgType::S2C_SITE_DATA: return checkDecodeAs<SiteDataPayload>(text);
        case NetworkMsgType::C2S_LOGIN_REQUEST: return checkDecodeAs<ClientLoginRequestMsg>(text);
        case NetworkMsgType::C2S_CLIENT_COMMAND: return checkDecodeAs<ClientCommandMsg>(text);
        default: break;
    }
    switch (type % 4) {
        case 0: return checkDecodeAs<MapDataPayload>(text);
        case 1: return checkDecodeAs<PlayerNetInfo>(text);
        case 2: return checkDecodeAs<ClientCommandMsg>(text);
        default: return checkDecodeAs<SiteDataPayload>(text);
    }
}

}  // namespace protocol_test
