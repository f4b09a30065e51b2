// Decoding and applying the largest payloads a frame can carry (just under 1 MiB), within one
// frame's budget of 16 ms. Built with the tests, run by hand: ./tests/messages/messages_benchmark
#include <benchmark/benchmark.h>

#include <iostream>
#include <streambuf>
#include <string>

#include "Core/Game.h"
#include "shared/NetworkMessageTypes.h"
#include "shared/NetworkMessages.h"
#include "shared/TextArchive.h"
#include "support/GameTestAccess.h"

using namespace ROZUdeduz;
using Core::Game;
using Core::GameTestAccess;
using Network::NetworkMsgType;

namespace {

constexpr std::size_t LARGEST_PAYLOAD = 0xFFFFF;  // the largest payload a frame may announce

class NullBuf : public std::streambuf {
protected:
    int_type overflow(int_type ch) override { return traits_type::not_eof(ch); }
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

// Pads `text` so that the payload ends within a few bytes of the limit (the length token grows too).
template <class Record>
std::string fillToLimit(NetworkMsgType type, Record& record, std::string& text) {
    const std::size_t size = Network::encodePayload(type, record).size();
    if (size + 16 < LARGEST_PAYLOAD) text.append(LARGEST_PAYLOAD - size - 16, 'x');
    return Network::encodePayload(type, record);
}

// A universe map of systems with descriptions, connections and sites, grown to just under the limit.
std::string bigMapPayload() {
    Network::MapDataPayload map;
    for (int i = 0;; ++i) {
        Core::SystemInformation system;
        system.systemName = "System-" + std::to_string(i);
        system.description = "A quiet system on the outer rim, number " + std::to_string(i) + ".";
        system.connections = {"System-" + std::to_string(i + 1), "System-" + std::to_string(i + 7)};
        for (int s = 0; s < 3; ++s) system.sites.push_back({"Site " + std::to_string(s), "Mining outpost and relay", {"trade", "mining"}});
        system.x = i % 1000 - 500;
        system.y = -(i / 1000);
        map.systems.push_back(std::move(system));
        if (i % 64 == 0 && Network::encodePayload(NetworkMsgType::S2C_MAP_DATA, map).size() > LARGEST_PAYLOAD) {
            map.systems.resize(map.systems.size() - 65);
            break;
        }
    }
    map.systems.push_back(Core::SystemInformation{"Padding", "", {}, {}, 1, 1});
    return fillToLimit(NetworkMsgType::S2C_MAP_DATA, map, map.systems.back().description);
}

// The densest case: a player record whose entity list fills the payload with short number tokens.
std::string bigPlayerInfoPayload() {
    Network::PlayerNetInfo info;
    for (int32_t n = 0;; ++n) {
        info.site_entities.push_back({n, n % 200 - 100, n % 97});
        if (n % 4096 == 0 && Network::encodePayload(NetworkMsgType::S2C_PLAYER_INFO, info).size() > LARGEST_PAYLOAD) {
            info.site_entities.resize(info.site_entities.size() - 4097);
            break;
        }
    }
    return fillToLimit(NetworkMsgType::S2C_PLAYER_INFO, info, info.name);
}

void applyPayload(benchmark::State& state, const std::string& payload) {
    Game game(false, "127.0.0.1", 12345);
    NullBuf sink;
    std::streambuf* previous = std::cout.rdbuf(&sink);
    for (auto _ : state) {
        state.PauseTiming();
        GameTestAccess::enqueue(game, payload);  // the network thread's copy, not part of the frame
        state.ResumeTiming();
        game.client_process_incoming_messages();
    }
    std::cout.rdbuf(previous);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * payload.size()));
    state.counters["payload_bytes"] = static_cast<double>(payload.size());
}

void BM_MapDataNearOneMiB(benchmark::State& state) {
    static const std::string payload = bigMapPayload();
    applyPayload(state, payload);
}
BENCHMARK(BM_MapDataNearOneMiB)->Unit(benchmark::kMillisecond);

void BM_PlayerInfoEntitiesNearOneMiB(benchmark::State& state) {
    static const std::string payload = bigPlayerInfoPayload();
    applyPayload(state, payload);
}
BENCHMARK(BM_PlayerInfoEntitiesNearOneMiB)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
