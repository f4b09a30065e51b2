#include "shared/TextArchive.h"

#include <cstring>

namespace ROZUdeduz::Network {

using namespace archive_detail;

// ---- writer

TextOArchive::TextOArchive(std::string& out) : out_(out), used_(out.size()), uncaught_at_start_(std::uncaught_exceptions()) {
    // "22 serialization::archive 20": the signature as a string, then the library version.
    static_assert(kLibraryVersion == 20);
    constexpr std::string_view kHeader = "22 serialization::archive 20";
    char* p = room(kHeader.size());
    std::memcpy(p, kHeader.data(), kHeader.size());
    used_ += kHeader.size();
}

TextOArchive::~TextOArchive() {
    out_.resize(used_);  // never throws: only shortens
    // Like the archive library, leave out the newline when unwinding from a failed write.
    if (std::uncaught_exceptions() > uncaught_at_start_) return;
    try {
        out_.push_back('\n');  // operator<< reserved room for it
    } catch (...) {
        // Written with operator& alone and out of memory for one byte: no newline, nothing worse.
    }
}

void TextOArchive::grow(std::size_t bytes) {
    const std::size_t needed = used_ + bytes;
    if (needed < used_) throw std::length_error("archive text too long");
    out_.resize(std::max(needed, std::min(2 * out_.size(), out_.max_size())));
}

// ---- reader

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

void TextIArchive::readClassInfoTokens() {
    // Tracking flag: these types are never tracked, and a tracked value would be followed by an
    // object id that no writer of this protocol produces.
    if (readSigned(0, 1) != 0) fail(kInputStreamError);
    readUnsigned(std::numeric_limits<uint32_t>::max());  // class version, ignored by every record
}

}  // namespace ROZUdeduz::Network
