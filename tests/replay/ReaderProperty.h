#pragma once

// The recording reader's contract on arbitrary bytes, shared by the mutation test and the fuzz
// target: reading ends either with every byte taken or with a message naming the file and an offset
// inside the input; the records kept are whole and valid, so writing them again with the header
// reads back the same without a fault.
#include <string>
#include <string_view>

#include "Replay/Recording.h"
#include "Replay/RecordingReader.h"

namespace replay_test {

inline std::string checkRecordingBytes(std::string_view bytes) {
    using namespace ROZUdeduz::Replay;
    const RecordingRead read = parseRecording(bytes, "fuzz.orbrec");
    if (read.error.empty() && !read.headerValid) return "no header and no message";
    if (!read.error.empty()) {
        if (read.error.rfind("fuzz.orbrec: ", 0) != 0) return "message does not name the file: " + read.error;
        if (read.error.find(" at offset " + std::to_string(read.errorOffset)) == std::string::npos)
            return "message lacks its offset: " + read.error;
        if (read.errorOffset > bytes.size()) return "offset past the input: " + read.error;
    }
    if (!read.headerValid) return read.records.empty() ? "" : "records without a header";
    std::string again = encodeHeader(read.header);
    for (const Record& r : read.records) encodeRecord(r.kind, r.timeMs, r.payload, again);
    const RecordingRead reread = parseRecording(again, "fuzz.orbrec");
    if (!reread.ok() || reread.header != read.header || reread.records != read.records)
        return "records kept do not read back: " + reread.error;
    return "";
}

}  // namespace replay_test
