// Encoding and decoding a map-data payload of about 1 MiB (the largest a frame carries), with our
// codec and with Boost.Serialization side by side. Built with the tests, not run by CTest:
//   build/tests/protocol/protocol_benchmark
// Argument 0: descriptions and site names are sentences (a heap block per string); argument 1:
// every string is short enough to live inside the string object. CopyMap is the cost of building
// the same records from memory, a floor for any decoder that fills them.

#include <benchmark/benchmark.h>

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

const MapDataPayload& map(int64_t shape) {
    static const MapDataPayload sentences = protocol_test::largeMap(1 << 20, false);
    static const MapDataPayload short_texts = protocol_test::largeMap(1 << 20, true);
    return shape == 0 ? sentences : short_texts;
}

std::string boostText(const MapDataPayload& map) {
    std::ostringstream os;
    {
        boost::archive::text_oarchive archive(os);
        archive << map;
    }
    return os.str();
}

void OurEncode(benchmark::State& state) {
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string payload = encodePayload(NetworkMsgType::S2C_MAP_DATA, map(state.range(0)));
        bytes = payload.size();
        benchmark::DoNotOptimize(payload);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
    state.counters["payload_bytes"] = static_cast<double>(bytes);
}

void BoostEncode(benchmark::State& state) {
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::ostringstream os;
        os.put(static_cast<char>(NetworkMsgType::S2C_MAP_DATA));
        {
            boost::archive::text_oarchive archive(os);
            archive << map(state.range(0));
        }
        std::string payload = os.str();
        bytes = payload.size();
        benchmark::DoNotOptimize(payload);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

void OurDecode(benchmark::State& state) {
    const std::string payload = encodePayload(NetworkMsgType::S2C_MAP_DATA, map(state.range(0)));
    for (auto _ : state) {
        MapDataPayload decoded;
        TextIArchive archive(std::string_view(payload).substr(1));
        archive >> decoded;
        benchmark::DoNotOptimize(decoded);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * payload.size()));
}

void BoostDecode(benchmark::State& state) {
    const std::string text = boostText(map(state.range(0)));
    for (auto _ : state) {
        // As the client would with the library: copy the archive text into a stream, then read.
        std::stringstream stream(text);
        MapDataPayload decoded;
        boost::archive::text_iarchive archive(stream);
        archive >> decoded;
        benchmark::DoNotOptimize(decoded);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * (text.size() + 1)));
}

void CopyMap(benchmark::State& state) {
    for (auto _ : state) {
        MapDataPayload copy = map(state.range(0));
        benchmark::DoNotOptimize(copy);
    }
    state.SetBytesProcessed(
        static_cast<int64_t>(state.iterations() * encodePayload(NetworkMsgType::S2C_MAP_DATA, map(state.range(0))).size()));
}

BENCHMARK(OurEncode)->Unit(benchmark::kMillisecond)->Arg(0)->Arg(1);
BENCHMARK(BoostEncode)->Unit(benchmark::kMillisecond)->Arg(0)->Arg(1);
BENCHMARK(OurDecode)->Unit(benchmark::kMillisecond)->Arg(0)->Arg(1);
BENCHMARK(BoostDecode)->Unit(benchmark::kMillisecond)->Arg(0)->Arg(1);
BENCHMARK(CopyMap)->Unit(benchmark::kMillisecond)->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
