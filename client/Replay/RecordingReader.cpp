/*
 * Turns a recording, from a file or from memory, into a header and a list of records. Both entry
 * points wrap their source in a ByteInput, which a Parser reads strictly from front to back: the
 * header first, then record after record until the input ends or a check fails. The parser writes
 * straight into the caller's result, so the records accepted before a fault stay there beside the
 * message.
 */
#include "Replay/RecordingReader.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>

#include "Console/LogEscape.h"
#include "Console/StateFiles.h"
#include "shared/FrameLimits.h"

namespace ROZUdeduz::Replay {

namespace {

constexpr std::size_t READ_BUFFER_BYTES = std::size_t{1} << 20;

// Bytes from a file descriptor or from memory through one buffer, counting the offset.
class ByteInput {
public:
    using Fill = std::function<long(char*, std::size_t)>;  // bytes read, 0 at the end, -1 on failure
    // A size of 0, which parseRecording passes for empty bytes, is raised to 1, so that the source
    // is never asked for 0 bytes and its answer of 0 can only mean the end.
    ByteInput(Fill fill, std::size_t bufferBytes) : fill_(std::move(fill)), bufferBytes_(std::max<std::size_t>(bufferBytes, 1)) {}

    // Copies exactly `n` bytes to `out`; false when the input ends (or fails) first, `got` saying
    // how many there were.
    bool take(char* out, std::size_t n, std::size_t& got) {
        got = 0;
        // One request may span refills: with 5 bytes left in the buffer and 13 wanted, the first
        // pass copies 5, the next refills and copies 8. After a false return the bytes already
        // copied stay in `out`; the signature test relies on that.
        while (got < n) {
            if (pos_ == end_ && !refill()) return false;
            const std::size_t chunk = std::min(n - got, end_ - pos_);
            std::memcpy(out + got, buffer_.data() + pos_, chunk);
            pos_ += chunk;
            got += chunk;
            offset_ += chunk;
        }
        return true;
    }
    // May read from the source to find out. A read failure counts as the end too, so the caller
    // has to look at failure() afterwards.
    bool atEnd() { return pos_ == end_ && !refill(); }
    uint64_t offset() const { return offset_; }
    const std::string& failure() const { return failure_; }

private:
    bool refill() {
        // The end and a failure are both final: the source is not asked again, and pos_ still
        // equals end_, so later calls find no data.
        if (done_) return false;
        if (buffer_.empty()) buffer_.resize(bufferBytes_);
        long n;
        do {
            n = fill_(buffer_.data(), buffer_.size());
        } while (n < 0 && errno == EINTR);
        if (n <= 0) {
            if (n < 0) failure_ = std::strerror(errno);
            done_ = true;
            return false;
        }
        pos_ = 0;
        end_ = static_cast<std::size_t>(n);
        return true;
    }

    Fill fill_;
    std::size_t bufferBytes_;
    std::string buffer_;
    std::size_t pos_ = 0;
    std::size_t end_ = 0;
    uint64_t offset_ = 0;
    bool done_ = false;
    std::string failure_;
};

// The first byte is the most significant: 01 02 gives 1 * 256 + 2 = 258. With `n` above 8 the
// leading bytes would be shifted out.
uint64_t big(const unsigned char* p, std::size_t n) {
    uint64_t value = 0;
    for (std::size_t i = 0; i < n; ++i) value = (value << 8) | p[i];
    return value;
}

// Makes one pass over the input. It keeps references to the input and the result, so both must
// outlive it. A failed check returns right after fail(), so the first fault's message is not
// overwritten.
class Parser {
public:
    Parser(ByteInput& input, std::string_view name, RecordingRead& result) : in_(input), name_(Console::escapeForLog(name)), out_(result) {}

    void run() {
        if (!readHeader()) return;
        out_.headerValid = true;
        readRecords();
    }

private:
    void fail(std::string what, uint64_t offset) {
        out_.error = name_ + ": " + what + " at offset " + std::to_string(offset);
        out_.errorOffset = offset;
    }
    std::string ended(std::string_view what) const {
        // A plain end means the data was cut; a recorded failure means the system could not read
        // on.
        return in_.failure().empty() ? "truncated " + std::string(what) : "cannot read " + std::string(what) + " (" + in_.failure() + ")";
    }

    bool readHeader() {
        unsigned char prefix[HEADER_PREFIX_BYTES];
        std::size_t got = 0;
        const bool whole = in_.take(reinterpret_cast<char*>(prefix), sizeof prefix, got);
        // Compares only the bytes that arrived, so a file cut inside a correct signature is called
        // truncated below, while a wrong first byte is called no recording at any length. Zero
        // bytes would match trivially, hence the separate test.
        if (std::memcmp(prefix, RECORDING_MAGIC.data(), std::min(got, RECORDING_MAGIC.size())) != 0 || got == 0) {
            fail(got == 0 && in_.failure().empty() ? "empty file, not a recording" : "not a recording (no ORBREC signature)", 0);
            return false;
        }
        if (!whole) {
            fail(ended("header"), got);
            return false;
        }
        const uint64_t version = big(prefix + 8, 2);
        if (version == 0 || version > RECORDING_FORMAT_VERSION) {
            fail("format version " + std::to_string(version) + " is not one this client reads (1 to " +
                     std::to_string(RECORDING_FORMAT_VERSION) + ")",
                 8);
            return false;
        }
        const uint64_t bodyLength = big(prefix + 10, 4);
        if (bodyLength > MAX_HEADER_BODY) {
            fail("header of " + std::to_string(bodyLength) + " bytes, more than " + std::to_string(MAX_HEADER_BODY), 10);
            return false;
        }
        // Body and checksum are read together, at most 4096 + 4 bytes. The checksum must be taken
        // out before the resize cuts it off.
        std::string body(bodyLength + 4, '\0');
        if (!in_.take(body.data(), body.size(), got)) {
            fail(ended("header"), HEADER_PREFIX_BYTES + got);
            return false;
        }
        const uint64_t expected = big(reinterpret_cast<const unsigned char*>(body.data() + bodyLength), 4);
        body.resize(bodyLength);
        if (crc32(body) != expected) {
            fail("header checksum does not match", HEADER_PREFIX_BYTES);
            return false;
        }
        std::size_t at = 0;
        // Reads a length, then that many bytes of text, and moves `at` past both. `at` never
        // exceeds body.size(), so the subtractions cannot wrap around.
        auto field = [&](std::size_t lengthBytes, std::string& text) {
            if (body.size() - at < lengthBytes) return false;
            const std::size_t length = big(reinterpret_cast<const unsigned char*>(body.data() + at), lengthBytes);
            at += lengthBytes;
            if (body.size() - at < length) return false;
            text.assign(body, at, length);
            at += length;
            return true;
        };
        RecordingHeader& header = out_.header;
        std::string port;
        std::string start;
        // The operands stand in the order of the fields, and && stops at the first that does not
        // fit. The comma expressions copy the fixed-size port and start time, step over them and
        // yield true.
        const bool fields = field(1, header.clientVersion) && field(2, header.host) && body.size() - at >= 2 &&
                            (port.assign(body, at, 2), at += 2, true) && field(1, header.user) && body.size() - at >= 8 &&
                            (start.assign(body, at, 8), at += 8, true);
        if (!fields) {
            fail("header fields run past the header", HEADER_PREFIX_BYTES + at);
            return false;
        }
        if (header.host.size() > MAX_HEADER_HOST) {
            fail("server host longer than " + std::to_string(MAX_HEADER_HOST) + " bytes", HEADER_PREFIX_BYTES);
            return false;
        }
        // Fields a later version adds after these are skipped.
        header.port = static_cast<uint16_t>(big(reinterpret_cast<const unsigned char*>(port.data()), 2));
        header.startTimeMs = static_cast<int64_t>(big(reinterpret_cast<const unsigned char*>(start.data()), 8));
        return true;
    }

    void readRecords() {
        uint64_t heldBytes = 0;
        uint64_t lastTime = 0;
        // The end is accepted only here, between records; an end inside a record is reported as
        // truncated.
        while (!in_.atEnd()) {
            const uint64_t at = in_.offset();
            // Tested once more data is known to follow, so a file with exactly the maximum number
            // of records still reads without error.
            if (out_.records.size() >= MAX_RECORDING_RECORDS) {
                fail("more than " + std::to_string(MAX_RECORDING_RECORDS) + " records", at);
                return;
            }
            unsigned char head[RECORD_HEAD_BYTES];
            std::size_t got = 0;
            if (!in_.take(reinterpret_cast<char*>(head), sizeof head, got)) {
                fail(ended("record"), at);
                return;
            }
            const uint64_t kind = head[0];
            const uint64_t time = big(head + 1, 8);
            const uint64_t length = big(head + 9, 4);
            if (kind != static_cast<uint8_t>(RecordKind::Inbound) && kind != static_cast<uint8_t>(RecordKind::CommandSent)) {
                fail("unknown record kind " + std::to_string(kind), at);
                return;
            }
            if (length == 0 || length > Network::MAX_FRAME_PAYLOAD) {
                fail("record length " + std::to_string(length) + " outside 1 to " + std::to_string(Network::MAX_FRAME_PAYLOAD), at + 9);
                return;
            }
            // Equal times are allowed. ReplayController depends on this order, as it stops at the
            // first record not yet due.
            if (time < lastTime) {
                fail("record time " + std::to_string(time) + " ms before the one ahead of it (" + std::to_string(lastTime) + " ms)",
                     at + 1);
                return;
            }
            // Counts payload bytes only, not the 13 + 4 bytes around each payload. Both terms are
            // already bounded, so the sum cannot overflow.
            if (heldBytes + length > MAX_RECORDING_PAYLOAD_BYTES) {
                fail("more than " + std::to_string(MAX_RECORDING_PAYLOAD_BYTES) + " bytes of payloads", at);
                return;
            }
            Record record;
            record.kind = static_cast<RecordKind>(kind);
            record.timeMs = time;
            record.payload.resize(length);
            unsigned char trailer[RECORD_TRAILER_BYTES];
            // A cut is reported at the start of the record, not where the bytes ran out, so the
            // offset is also the length of the valid part.
            if (!in_.take(record.payload.data(), length, got) || !in_.take(reinterpret_cast<char*>(trailer), sizeof trailer, got)) {
                fail(ended("record"), at);
                return;
            }
            uint32_t crc = crc32(std::string_view(reinterpret_cast<const char*>(head), sizeof head));
            // Passing the first result on as the start value gives the checksum of head and
            // payload as one run, without joining them.
            crc = crc32(record.payload, crc);
            if (crc != big(trailer, 4)) {
                fail("record checksum does not match", at);
                return;
            }
            if (neverRecorded(record.payload)) {
                fail("a login request, which no recording holds", at);
                return;
            }
            heldBytes += length;
            lastTime = time;
            out_.records.push_back(std::move(record));
        }
        // The loop also ends when a read fails exactly between two records; without this test such
        // a file would look complete.
        if (!in_.failure().empty()) fail("cannot read (" + in_.failure() + ")", in_.offset());
    }

    ByteInput& in_;
    std::string name_;
    RecordingRead& out_;
};

}  // namespace

RecordingRead parseRecording(std::string_view bytes, std::string_view name) {
    RecordingRead result;
    ByteInput input(
        [&bytes](char* out, std::size_t n) -> long {
            // `bytes` is captured by reference and shrinks from the front, so it serves as the
            // read position. Once it is empty the chunk is 0, which ByteInput takes as the end.
            const std::size_t chunk = std::min(n, bytes.size());
            std::memcpy(out, bytes.data(), chunk);
            bytes.remove_prefix(chunk);
            return static_cast<long>(chunk);
        },
        std::min<std::size_t>(bytes.size(), READ_BUFFER_BYTES));
    Parser(input, name, result).run();
    return result;
}

RecordingRead readRecording(const std::filesystem::path& file) {
    RecordingRead result;
    Console::RegularFile opened = Console::RegularFile::open(file);
    if (opened.status() != Console::RegularFile::Status::Open) {
        const std::string why = opened.status() == Console::RegularFile::Status::Missing ? "no such file" : opened.error();
        result.error = Console::escapeForLog(file.string()) + ": cannot open (" + why + ") at offset 0";
        return result;
    }
    const int fd = opened.fd();
    ByteInput input([fd](char* out, std::size_t n) -> long { return static_cast<long>(::read(fd, out, n)); }, READ_BUFFER_BYTES);
    Parser(input, file.string(), result).run();
    return result;
}

}  // namespace ROZUdeduz::Replay
