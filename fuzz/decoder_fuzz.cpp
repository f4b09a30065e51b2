// libFuzzer target for the payload decoder: the first byte picks the record, the rest is the
// archive text. Decoding must end in a record that survives a round trip or in ArchiveError;
// anything else (another exception, a sanitizer report, a broken round trip) is a finding.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "DecoderProperty.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const protocol_test::DecodeResult result = protocol_test::checkPayload(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!result.violation.empty()) {
        std::fprintf(stderr, "decoder contract broken: %s\n", result.violation.c_str());
        std::abort();
    }
    return 0;
}
