#pragma once

// Deterministic random protocol records for the differential, mutation and benchmark code. Only
// the raw output of std::mt19937_64 is used (its sequence is fixed by the standard), so a seed
// gives the same records everywhere.

#include <algorithm>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "shared/NetworkMessages.h"
#include "shared/TextArchive.h"

namespace protocol_test {

using namespace ROZUdeduz::Network;
using ROZUdeduz::Core::SiteInformation;
using ROZUdeduz::Core::SystemInformation;

class RandomRecords {
public:
    explicit RandomRecords(uint64_t seed, std::size_t max_list = 4) : rng_(seed), max_list_(max_list) {}

    uint64_t bits() { return rng_(); }
    // Uniform enough in [0, n) for test data.
    uint64_t below(uint64_t n) { return n == 0 ? 0 : rng_() % n; }
    bool chance(unsigned percent) { return below(100) < percent; }

    int32_t int32() {
        switch (below(6)) {
            case 0: return std::numeric_limits<int32_t>::min();
            case 1: return std::numeric_limits<int32_t>::max();
            case 2: return static_cast<int32_t>(below(21)) - 10;
            default: return static_cast<int32_t>(static_cast<uint32_t>(rng_()));
        }
    }
    uint32_t uint32() {
        switch (below(5)) {
            case 0: return std::numeric_limits<uint32_t>::max();
            case 1: return static_cast<uint32_t>(below(10));
            default: return static_cast<uint32_t>(rng_());
        }
    }
    bool boolean() { return (rng_() & 1) != 0; }

    // Strings that a text format could trip over: empty ones, numbers, spaces, newlines, NUL and
    // bytes above 0x7f.
    std::string string() {
        static const std::string kTricky[] = {"", " ", "\n", "0", "-1", "12 34", "22 serialization::archive 20", std::string(1, '\0')};
        if (chance(25)) return kTricky[below(std::size(kTricky))];
        std::string s(below(chance(10) ? 300 : 24), '\0');
        for (char& c : s) {
            switch (below(4)) {
                case 0: c = static_cast<char>(rng_()); break;
                case 1: c = " \n\t\r"[below(4)]; break;
                case 2: c = static_cast<char>('0' + below(10)); break;
                default: c = static_cast<char>('a' + below(26)); break;
            }
        }
        return s;
    }

    template <class F>
    auto list(F make) {
        std::vector<decltype(make())> items(below(max_list_ + 1));
        for (auto& item : items) item = make();
        return items;
    }
    std::vector<std::string> strings() {
        return list([this] { return string(); });
    }
    std::vector<int32_t> int32s() {
        return list([this] { return int32(); });
    }

    SiteInformation siteInformation() { return {string(), string(), strings()}; }
    SystemInformation systemInformation() {
        SystemInformation s;
        s.systemName = string();
        s.description = string();
        s.connections = strings();
        s.sites = list([this] { return siteInformation(); });
        s.x = int32();
        s.y = int32();
        return s;
    }
    SiteEntityData siteEntity() { return {int32(), int32(), int32()}; }
    SiteObjectData siteObject() { return {string(), int32(), int32()}; }
    SiteSystemData siteSystem() { return {string(), int32(), int32()}; }

    // One record of each message type.
    void make(AssignPlayerIdMsg& r) { r.playerId = int32(); }
    void make(LobbyWelcomeMsg& r) { r = {string(), int32(), int32()}; }
    void make(MapDataPayload& r) {
        r.systems = list([this] { return systemInformation(); });
    }
    void make(PlayerNetInfo& r) {
        r.name = string();
        r.system = string();
        r.proximity = string();
        for (uint32_t* xp : {&r.combat_xp, &r.explore_xp, &r.trade_xp, &r.mining_xp, &r.diplomacy_xp, &r.processing_xp, &r.research_xp,
                             &r.influence_xp, &r.archaeology_xp, &r.trade_illegal_xp}) {
            *xp = uint32();
        }
        r.grid_x = int32();
        r.grid_y = int32();
        r.site_x = int32();
        r.site_y = int32();
        r.site_entities = list([this] { return siteEntity(); });
        r.you = boolean();
    }
    void make(CommandAckMsg& r) { r = {string(), boolean(), string()}; }
    void make(ClientKickedMsg& r) { r = {int32(), string()}; }
    void make(ServerChatBroadcastMsg& r) { r = {int32(), string(), string()}; }
    void make(SiteDataPayload& r) {
        r.x = int32();
        r.y = int32();
        r.objects = list([this] { return siteObject(); });
    }
    void make(SystemDataPayload& r) {
        r.x = int32();
        r.y = int32();
        r.sites = list([this] { return siteSystem(); });
    }
    void make(ClientCommandMsg& r) { r = {string(), strings(), int32s()}; }
    void make(ClientLoginRequestMsg& r) { r = {string(), string()}; }

    template <class Record>
    Record next() {
        Record r{};
        make(r);
        return r;
    }

private:
    std::mt19937_64 rng_;
    std::size_t max_list_;
};

// A map shaped like a real universe map whose payload is at most `bytes` long and within a
// system's size of it. With `short_texts` every string fits the standard library's in-place
// buffer (no allocation per string); otherwise descriptions and site names are sentences.
inline MapDataPayload largeMap(std::size_t bytes, bool short_texts = false) {
    auto system = [short_texts](int i) {
        SystemInformation s;
        s.systemName = "System-" + std::to_string(i);
        s.description = short_texts ? "Star " + std::to_string(i % 1000)
                                    : "A star system with an unremarkable description number " + std::to_string(int64_t{i} * 7919 % 100003);
        for (int c = 0; c < 3; ++c) s.connections.push_back("System-" + std::to_string((i * 31 + c * 17) % 5000));
        for (int k = 0; k < 4; ++k) {
            s.sites.push_back(
                SiteInformation{short_texts ? "Site " + std::to_string(k) : "Site " + std::to_string(k) + " of " + s.systemName,
                                short_texts ? "Belt" : "Asteroid belt and a trading post",
                                {"trade", "mining", "explore"}});
        }
        s.x = static_cast<int32_t>(int64_t{i} * 104729 % 20001) - 10000;
        s.y = static_cast<int32_t>(int64_t{i} * 1299709 % 20001) - 10000;
        return s;
    };
    auto size = [](const MapDataPayload& m) { return encodePayload(NetworkMsgType::S2C_MAP_DATA, m).size(); };
    MapDataPayload map;
    for (int i = 0; i < 100; ++i) map.systems.push_back(system(i));
    // Size the map from the first hundred systems, then settle one system at a time.
    const std::size_t per_system = std::max<std::size_t>(1, size(map) / 100);
    int next = 100;
    while (map.systems.size() + 1 < bytes / per_system) map.systems.push_back(system(next++));
    while (size(map) < bytes) map.systems.push_back(system(next++));
    while (!map.systems.empty() && size(map) > bytes) map.systems.pop_back();
    return map;
}

}  // namespace protocol_test
