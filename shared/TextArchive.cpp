#include "shared/TextArchive.h"

#include <charconv>
#include <cstring>

namespace ROZUdeduz::Network {

using namespace archive_detail;

// ---- writer

TextOArchive::TextOArchive(std::string& out) : out_(out), uncaught_at_start_(std::uncaught_exceptions()) {
    writeString(kSignature);
    writeUnsigned(kLibraryVersion);
}

TextOArchive::~TextOArchive() {
    // Like the archive library, leave the text as it is when unwinding from a failed write.
    if (std::uncaught_exceptions() > uncaught_at_start_) return;
    try {
        out_.push_back('\n');
    } catch (...) {
        // Out of memory for one byte: the caller's payload lacks its newline, nothing more.
    }
}

void TextOArchive::writeSigned(long long value) {
    beginToken();
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    out_.append(digits, result.ptr);
}

void TextOArchive::writeUnsigned(unsigned long long value) {
    beginToken();
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    out_.append(digits, result.ptr);
}

void TextOArchive::writeString(std::string_view value) {
    writeUnsigned(value.size());
    out_.push_back(' ');
    out_.append(value);
}

// ---- reader

namespace {

// The whitespace that a formatted stream read skips in the classic locale.
bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

TextIArchive::TextIArchive(std::string_view text) : pos_(text.data()), end_(text.data() + text.size()) {
    const unsigned long long signature_length = readUnsigned(std::numeric_limits<unsigned long long>::max());
    if (signature_length != kSignature.size() || remaining() < 1 + kSignature.size() ||
        std::memcmp(pos_ + 1, kSignature.data(), kSignature.size()) != 0) {
        fail(kInvalidSignature);
    }
    pos_ += 1 + kSignature.size();
    const unsigned long long version = readUnsigned(std::numeric_limits<unsigned long long>::max());
    if (version > kLibraryVersion) fail(kUnsupportedVersion);
    library_version_ = static_cast<unsigned>(version);
}

void TextIArchive::fail(const char* message) { throw ArchiveError(message); }

void TextIArchive::skipSpace() {
    while (pos_ != end_ && isSpace(*pos_)) ++pos_;
}

unsigned long long TextIArchive::readDigits(unsigned long long max) {
    if (pos_ == end_ || *pos_ < '0' || *pos_ > '9') fail(kInputStreamError);
    unsigned long long value = 0;
    do {
        const unsigned digit = static_cast<unsigned>(*pos_ - '0');
        if (digit > max || value > (max - digit) / 10) fail(kInputStreamError);
        value = value * 10 + digit;
        ++pos_;
    } while (pos_ != end_ && *pos_ >= '0' && *pos_ <= '9');
    return value;
}

unsigned long long TextIArchive::readUnsigned(unsigned long long max) {
    skipSpace();
    if (pos_ != end_ && *pos_ == '+') ++pos_;
    return readDigits(max);
}

long long TextIArchive::readSigned(long long min, long long max) {
    skipSpace();
    if (pos_ != end_ && *pos_ == '-') {
        ++pos_;
        // The magnitude is read as unsigned so that the most negative value fits.
        const unsigned long long limit = min < 0 ? static_cast<unsigned long long>(-(min + 1)) + 1 : 0;
        return static_cast<long long>(0ULL - readDigits(limit));
    }
    if (pos_ != end_ && *pos_ == '+') ++pos_;
    return static_cast<long long>(readDigits(static_cast<unsigned long long>(max)));
}

void TextIArchive::readString(std::string& value) {
    const unsigned long long length = readUnsigned(std::numeric_limits<std::size_t>::max());
    // One separator byte, whatever it is, then exactly `length` bytes.
    if (remaining() < 1 || length > remaining() - 1) fail(kInputStreamError);
    ++pos_;
    value.assign(pos_, static_cast<std::size_t>(length));
    pos_ += length;
}

std::size_t TextIArchive::readCount() {
    // Every element takes at least one byte, so a count above the bytes left cannot be honest.
    const unsigned long long count = readUnsigned(std::numeric_limits<std::size_t>::max());
    if (count > remaining()) fail(kInputStreamError);
    return static_cast<std::size_t>(count);
}

void TextIArchive::readClassInfoTokens() {
    // Tracking flag: these types are never tracked, and a tracked value would be followed by an
    // object id that no writer of this protocol produces.
    if (readSigned(0, 1) != 0) fail(kInputStreamError);
    readUnsigned(std::numeric_limits<uint32_t>::max());  // class version, ignored by every record
}

void TextIArchive::readItemVersion() {
    // Archives older than library version 4 carry no item version in a list.
    if (library_version_ > 3) readUnsigned(std::numeric_limits<uint32_t>::max());
}

}  // namespace ROZUdeduz::Network
