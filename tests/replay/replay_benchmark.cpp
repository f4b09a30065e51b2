// What recording costs a frame and what a seek through a busy hour costs, printed beside the work
// done. A busy hour is SESSION_RECORDS records (server answers, chat, player records, site and
// system data, the player's commands) over 60 minutes. Printed: the writer's cost per record and as
// a share of a 16 ms frame; reading the file; seeking from the start to the end and back to the
// middle with every record decoded and applied to a Game (the goal: the end in under 1 s, reading
// included). Run by hand: ./tests/replay/replay_benchmark [--smoke] [--keep FILE]  (--smoke: a tenth
// of the records; --keep: the busy hour's recording is also copied to FILE, to try in the desktop)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>
#include <memory>
#include <random>
#include <streambuf>
#include <string>
#include <vector>

#include "Core/Game.h"
#include "Replay/RecordingReader.h"
#include "Replay/RecordingWriter.h"
#include "shared/NetworkMessageTypes.h"
#include "shared/NetworkMessages.h"
#include "shared/TextArchive.h"
#include "support/TempDir.h"

using namespace ROZUdeduz;
using Network::NetworkMsgType;
using Replay::Record;
using Replay::RecordKind;

namespace {

constexpr std::size_t SESSION_RECORDS = 100'000;
constexpr uint64_t SESSION_MS = 60 * 60 * 1000;

class NullBuf : public std::streambuf {
protected:
    int_type overflow(int_type ch) override { return traits_type::not_eof(ch); }
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The process's processor time: on a shared, busy machine the wall clock also counts waiting for a core.
double cpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

std::vector<Record> busySession(std::size_t count) {
    std::mt19937 random(42);
    std::vector<Record> records;
    records.reserve(count);
    auto add = [&](RecordKind kind, uint64_t time, std::string payload) { records.push_back({kind, time, std::move(payload)}); };

    Network::MapDataPayload map;
    for (int i = 0; i < 12; ++i) {
        Core::SystemInformation system;
        system.systemName = "System-" + std::to_string(i);
        system.description = "A system on the rim";
        system.connections = {"System-" + std::to_string((i + 1) % 12)};
        system.sites.push_back({"Outpost", "Mining outpost", {"mining"}});
        system.x = i * 10;
        system.y = i * 7;
        map.systems.push_back(system);
    }
    add(RecordKind::Inbound, 0,
        Network::encodePayload(NetworkMsgType::S2C_LOBBY_WELCOME, Network::LobbyWelcomeMsg{"Welcome, pilot!", 7, 64}));
    add(RecordKind::Inbound, 0, Network::encodePayload(NetworkMsgType::S2C_MAP_DATA, map));
    for (std::size_t i = records.size(); i < count; ++i) {
        const uint64_t time = SESSION_MS * i / count;
        const unsigned pick = random() % 100;
        if (pick < 10) {
            add(RecordKind::CommandSent, time,
                Network::encodePayload(NetworkMsgType::C2S_CLIENT_COMMAND, Network::ClientCommandMsg{"scan", {"all"}, {}}));
        } else if (pick < 50) {
            add(RecordKind::Inbound, time,
                Network::encodePayload(NetworkMsgType::S2C_COMMAND_ACK,
                                       Network::CommandAckMsg{"scan", pick % 7 != 0, "Scan found 3 objects."}));
        } else if (pick < 70) {
            add(RecordKind::Inbound, time,
                Network::encodePayload(NetworkMsgType::S2C_CHAT_BROADCAST,
                                       Network::ServerChatBroadcastMsg{static_cast<int32_t>(pick), "wingmate", "On my way to the relay."}));
        } else if (pick < 90) {
            Network::PlayerNetInfo info;
            info.name = "pilot";
            // A jump every few minutes; in between the player moves about the system's grid.
            info.system = "System-" + std::to_string(i * 20 / count % 12);
            info.proximity = "Outpost";
            info.combat_xp = static_cast<uint32_t>(i);
            info.grid_x = static_cast<int32_t>(pick % 20);
            info.grid_y = static_cast<int32_t>(pick % 13);
            for (int e = 0; e < 10; ++e) info.site_entities.push_back({e, e * 3, -e});
            add(RecordKind::Inbound, time, Network::encodePayload(NetworkMsgType::S2C_PLAYER_INFO, info));
        } else if (pick < 95) {
            Network::SiteDataPayload site;
            site.x = static_cast<int32_t>(pick);
            for (int o = 0; o < 5; ++o) site.objects.push_back({"Asteroid " + std::to_string(o), o * 11, o * 5});
            add(RecordKind::Inbound, time, Network::encodePayload(NetworkMsgType::S2C_SITE_DATA, site));
        } else {
            Network::SystemDataPayload system;
            system.x = static_cast<int32_t>(pick);
            for (int s = 0; s < 3; ++s) system.sites.push_back({"Site " + std::to_string(s), s * 40, s * 20});
            add(RecordKind::Inbound, time, Network::encodePayload(NetworkMsgType::S2C_SYSTEM_DATA, system));
        }
    }
    return records;
}

}  // namespace

int main(int argc, char** argv) {
    bool smoke = false;
    std::string keep;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--smoke") == 0) smoke = true;
        if (std::strcmp(argv[i], "--keep") == 0 && i + 1 < argc) keep = argv[++i];
    }
    const std::vector<Record> session = busySession(smoke ? SESSION_RECORDS / 10 : SESSION_RECORDS);
    uint64_t payloadBytes = 0;
    for (const Record& r : session) payloadBytes += r.payload.size();
    // The recording in a folder of its own (the client's files are in the run's home: support/bench_home.cpp).
    orbitra_test::TempDir dir;
    const auto file = dir.path() / "busy.orbrec";

    // Writing: every record appended as the live session would, one at a time.
    Replay::RecordingWriter writer;
    std::string error;
    if (!writer.open(file, {"bench", "127.0.0.1", 12345, "pilot", 0}, error)) {
        std::fprintf(stderr, "cannot open %s: %s\n", file.c_str(), error.c_str());
        return 1;
    }
    auto start = std::chrono::steady_clock::now();
    double cpuStart = cpuSeconds();
    for (const Record& r : session) writer.appendAt(r.kind, r.timeMs, r.payload);
    const double writeSeconds = secondsSince(start);
    const double writeCpu = cpuSeconds() - cpuStart;
    writer.close();
    if (!keep.empty()) std::filesystem::copy_file(file, keep, std::filesystem::copy_options::overwrite_existing);
    const double perRecordUs = writeSeconds * 1e6 / static_cast<double>(session.size());
    // A busy hour has about 28 records a second: two in a 16 ms frame at most, usually none.
    std::printf("write:  %zu records, %llu payload bytes, %.3f s (cpu %.3f s), %.2f us a record = %.4f%% of a 16 ms frame\n",
                session.size(), static_cast<unsigned long long>(payloadBytes), writeSeconds, writeCpu, perRecordUs,
                perRecordUs / 16000.0 * 100.0);

    start = std::chrono::steady_clock::now();
    cpuStart = cpuSeconds();
    Replay::RecordingRead read = Replay::readRecording(file);
    const double readSeconds = secondsSince(start);
    const double readCpu = cpuSeconds() - cpuStart;
    if (!read.ok() || read.records.size() != session.size()) {
        std::fprintf(stderr, "read back %zu of %zu records: %s\n", read.records.size(), session.size(), read.error.c_str());
        return 1;
    }
    std::printf("read:   %zu records, %llu bytes, %.3f s (cpu %.3f s)\n", read.records.size(),
                static_cast<unsigned long long>(std::filesystem::file_size(file)), readSeconds, readCpu);

    NullBuf sink;
    std::streambuf* previous = std::cout.rdbuf(&sink);
    std::streambuf* previousErr = std::cerr.rdbuf(&sink);
    // The desktop's own replay: the file read again, then every record through the Game's one entry
    // point for payloads, as the replay bar's seek does.
    Core::Game game(false, "127.0.0.1", 12345);
    start = std::chrono::steady_clock::now();
    cpuStart = cpuSeconds();
    game.startReplay(file.string());
    const double openSeconds = secondsSince(start);
    const double openCpu = cpuSeconds() - cpuStart;
    start = std::chrono::steady_clock::now();
    cpuStart = cpuSeconds();
    game.replaySeek(game.replay()->durationMs());
    const double toEndSeconds = secondsSince(start);
    const double toEndCpu = cpuSeconds() - cpuStart;
    const std::size_t toEndApplied = game.replay()->applied();
    const std::string endSystem = game.myPlayer.system;
    start = std::chrono::steady_clock::now();
    cpuStart = cpuSeconds();
    game.replaySeek(game.replay()->durationMs() / 2);
    const double toMiddleSeconds = secondsSince(start);
    const double toMiddleCpu = cpuSeconds() - cpuStart;
    const std::size_t toMiddleApplied = game.replay()->applied();
    std::cout.rdbuf(previous);
    std::cerr.rdbuf(previousErr);

    std::printf("seek:   start to end: %zu records applied in %.3f s (cpu %.3f s, %.2f us a record), player in %s\n", toEndApplied,
                toEndSeconds, toEndCpu, toEndCpu * 1e6 / static_cast<double>(toEndApplied), endSystem.c_str());
    std::printf("seek:   end back to the middle (from the start again): %zu records applied in %.3f s (cpu %.3f s)\n", toMiddleApplied,
                toMiddleSeconds, toMiddleCpu);
    const double total = openSeconds + toEndSeconds;
    const double totalCpu = openCpu + toEndCpu;
    std::printf("goal:   open (read) + seek to the end of %zu records in %.3f s (cpu %.3f s): %s the goal of 1 s\n", session.size(), total,
                totalCpu,
                total < 1.0 ? "within" : (totalCpu < 1.0 ? "over by the clock (a busy machine), within by the processor" : "over"));
    return 0;
}
