// Ingest throughput: frames written by a TLS peer over loopback until their payloads are in the
// Game's inbound queue and taken by the main thread. Run:  tests/network/network_bench
#include <benchmark/benchmark.h>

#include <memory>

#include "Core/Game.h"
#include "TestPki.h"
#include "TlsTestPeer.h"
#include "support/GameTestAccess.h"
#include "support/OutputCapture.h"

namespace {

using namespace orbitra_test;
using ROZUdeduz::Core::Game;
using ROZUdeduz::Core::GameTestAccess;

// One connected client and its peer for a benchmark run.
struct Connection {
    OutputCapture quiet;  // the Game's log lines would mix with the report
    TestPki pki;
    TempDir dir;
    std::unique_ptr<TlsTestPeer> peer;
    std::unique_ptr<Game> game;
    std::shared_ptr<PeerConnection> conn;

    Connection() {
        const std::string caPath = dir.write("server.crt", pki.ca.certPem());
        TlsTestPeer::Options options;
        options.certPem = pki.server.certPem();
        options.keyPem = pki.server.keyPem();
        peer = std::make_unique<TlsTestPeer>(options);
        game = std::make_unique<Game>(false, "127.0.0.1", peer->port());
        GameTestAccess::trustAnchorsPath(*game) = caPath;
        char user[] = "bench";
        char pass[] = "bench";
        game->clientInitiateConnection(user, pass);
        conn = peer->accept();
        if (!conn || !conn->waitHandshake()) throw std::runtime_error("benchmark peer: no connection");
    }
    ~Connection() {
        game.reset();
        conn.reset();
        peer.reset();
    }

    // Takes payloads from the inbound queue as the main thread does, until `count` have come.
    std::size_t drain(std::size_t count) {
        std::size_t got = 0;
        std::deque<std::string> batch;
        while (got < count) {
            for (auto& payload : GameTestAccess::takeInbound(*game)) batch.push_back(std::move(payload));
            got += batch.size();
            if (batch.empty()) std::this_thread::sleep_for(std::chrono::microseconds(100));
            batch.clear();
        }
        return got;
    }
};

void BM_Ingest(benchmark::State& state) {
    const auto payloadSize = static_cast<std::size_t>(state.range(0));
    const auto framesPerBatch = static_cast<std::size_t>(state.range(1));
    Connection c;
    // The batch goes out in writes of about 64 KiB (large frames one by one).
    std::vector<std::string> pieces;
    std::string piece;
    const std::string one = frame(std::string(payloadSize, 'x'));
    for (std::size_t i = 0; i < framesPerBatch; ++i) {
        piece += one;
        if (piece.size() >= 65536) pieces.push_back(std::move(piece)), piece.clear();
    }
    if (!piece.empty()) pieces.push_back(std::move(piece));

    for (auto _ : state) {
        auto sent = c.conn->sendAsync(pieces);
        c.drain(framesPerBatch);
        if (sent.get()) state.SkipWithError("peer write failed");
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * framesPerBatch));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * framesPerBatch * payloadSize));
}

// 64-byte payloads (frames/s) and the largest frame, 1 MiB - 1 (MB/s).
BENCHMARK(BM_Ingest)->Args({64, 20000})->Args({1'048'575, 16})->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
