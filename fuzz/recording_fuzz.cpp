// libFuzzer target for the recording reader: any bytes as a .orbrec file. Reading must end in the
// whole input taken or in a message naming the file and an offset, with the records kept valid and
// reading back the same; anything else (a sanitizer report, a broken contract) is a finding.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "ReaderProperty.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string violation = replay_test::checkRecordingBytes(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!violation.empty()) {
        std::fprintf(stderr, "recording reader contract broken: %s\n", violation.c_str());
        std::abort();
    }
    return 0;
}
