// Timing of the development server binary: one command's round trip, a whole connect-login-leave
// cycle, and 50 clients sending 100 commands each. Built with the tests, run by hand:
//   build/tests/devserver/devserver_benchmark
#include <benchmark/benchmark.h>

#include "LoadScenarios.h"

namespace {

using namespace devserver_test;

// Started at first use and shared by all the benchmarks, so start-up is paid once, and the memory
// figures include what earlier benchmarks left behind.
ServerProcess& server() {
    static ServerProcess process;
    return process;
}

// Connecting and logging in happen before the timed loop. Only one command is under way at a time,
// so the next acknowledgement belongs to it.
void BM_CommandRoundTrip(benchmark::State& state) {
    auto client = std::make_unique<TestClient>(server().certificate());
    if (!client->connect(server().port()) || !client->login("timer") ||
        !client->read<ROZUdeduz::Network::PlayerNetInfo>(NetworkMsgType::S2C_PLAYER_INFO)) {
        state.SkipWithError("login failed");
        return;
    }
    for (auto _ : state) {
        if (!client->command("look") || !client->read<ROZUdeduz::Network::CommandAckMsg>(NetworkMsgType::S2C_COMMAND_ACK)) {
            state.SkipWithError("no answer");
            break;
        }
    }
    client->closeTls();
}
// The work is done in another process, which this thread's CPU time would miss, so wall-clock time
// is measured.
BENCHMARK(BM_CommandRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_ConnectLoginLeave(benchmark::State& state) {
    int i = 0;
    for (auto _ : state) {
        if (connectAndLeave(server().port(), server().certificate(), "cycle" + std::to_string(i++)) < 0) {
            state.SkipWithError("cycle failed");
            break;
        }
    }
    state.counters["server_rss_kib"] = static_cast<double>(server().residentBytes() / 1024);
}
BENCHMARK(BM_ConnectLoginLeave)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FiftyClientsHundredCommands(benchmark::State& state) {
    int round = 0;
    for (auto _ : state) {
        // The round number keeps names apart between iterations: round 0 uses r0p0 to r0p49.
        const LoadResult result = runLoad(server().port(), server().certificate(), 50, 100, "r" + std::to_string(round++) + "p");
        // 50 clients times 100 commands. A client that fails partway adds nothing to the total, so
        // one lost answer is enough to stop the run.
        if (result.acknowledged != 5000) {
            state.SkipWithError("answers lost or out of order");
            break;
        }
    }
    // kIsRate divides by the elapsed time: 10 iterations give 50000 commands over the measured
    // seconds.
    state.counters["commands_per_s"] = benchmark::Counter(5000.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["server_rss_kib"] = static_cast<double>(server().residentBytes() / 1024);
}
BENCHMARK(BM_FiftyClientsHundredCommands)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
