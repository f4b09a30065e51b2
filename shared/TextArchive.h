#pragma once

// A text archive that reads and writes the Boost.Serialization text format (archive library
// version 20) byte for byte, driven through the records' serialize(ar, version) templates.
//
// Format, as the two ends of the protocol share it:
// - tokens are separated by one space; the writer puts nothing before the first one;
// - header: the string "serialization::archive" then the library version 20;
// - a record, a list of strings and a list of records are preceded by their class information
//   ("0 0": tracking flag and class version) the first time a value of that exact type appears
//   in the archive; strings, integers, bools and lists of integers never carry it;
// - a string is its length, one separator byte and the raw bytes;
// - a list is [class information], the element count, the item version and the elements;
// - the writer ends the archive with one newline.
//
// Decoding is meant for hostile input: every length and count is checked against the bytes that
// remain before anything is allocated, and every failure is an ArchiveError.

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "shared/NetworkMessageTypes.h"

namespace ROZUdeduz::Network {

class ArchiveError : public std::exception {
public:
    explicit ArchiveError(const char* message) : message_(message) {}
    const char* what() const noexcept override { return message_; }

private:
    const char* message_;  // always a string literal
};

namespace archive_detail {

inline constexpr unsigned kLibraryVersion = 20;
inline constexpr std::string_view kSignature = "serialization::archive";

inline constexpr const char* kInvalidSignature = "invalid signature";
inline constexpr const char* kUnsupportedVersion = "unsupported version";
inline constexpr const char* kInputStreamError = "input stream error";
inline constexpr const char* kOutputStreamError = "output stream error";

template <class T>
struct IsVector : std::false_type {};
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {};

// Integers and bools are written as numbers. Character types are not used by the protocol and
// would be written differently by the archive library, so they are left out.
template <class T>
inline constexpr bool kIsNumber =
    std::is_integral_v<T> && !std::is_same_v<T, char> && !std::is_same_v<T, signed char> && !std::is_same_v<T, unsigned char> &&
    !std::is_same_v<T, wchar_t> && !std::is_same_v<T, char8_t> && !std::is_same_v<T, char16_t> && !std::is_same_v<T, char32_t>;

template <class T, class Archive>
concept Record = std::is_class_v<T> && requires(T& value, Archive& ar) {
    value.serialize(ar, 0u);
};

// One address per type, used as the key of the "types already seen" set.
template <class T>
inline constexpr char kTypeTag = 0;

// Types whose class information has passed in one archive. An archive sees only a handful of
// types, so a linear scan of a short array beats any hashing.
class SeenTypes {
public:
    // Returns true the first time it is given a tag.
    bool firstUse(const void* tag) {
        for (std::size_t i = 0; i < count_; ++i) {
            if (tags_[i] == tag) return false;
        }
        for (const void* seen : more_) {
            if (seen == tag) return false;
        }
        if (count_ < kInline) {
            tags_[count_++] = tag;
        } else {
            more_.push_back(tag);
        }
        return true;
    }

private:
    static constexpr std::size_t kInline = 24;
    const void* tags_[kInline];
    std::size_t count_ = 0;
    std::vector<const void*> more_;  // only for archives of unusually many types
};

inline std::size_t decimalLength(unsigned long long value) {
    std::size_t length = 1;
    while (value >= 10) {
        value /= 10;
        ++length;
    }
    return length;
}

// An upper bound of the number of bytes TextOArchive writes for a value (exact but for class
// information, counted for every record and list): lets the writer size its output once per
// record.
class SizeCounter {
public:
    template <class T>
    SizeCounter& operator&(const T& value) {
        add(value);
        return *this;
    }

    template <class T>
    void add(const T& value) {
        if constexpr (std::is_same_v<T, bool>) {
            total_ += 2;
        } else if constexpr (kIsNumber<T>) {
            if constexpr (std::is_signed_v<T>) {
                const bool negative = value < 0;
                total_ += 1 + negative +
                          decimalLength(negative ? 0ULL - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value));
            } else {
                total_ += 1 + decimalLength(value);
            }
        } else if constexpr (std::is_same_v<T, std::string>) {
            total_ += 2 + decimalLength(value.size()) + value.size();
        } else if constexpr (IsVector<T>::value) {
            using Element = typename T::value_type;
            if constexpr (!kIsNumber<Element>) total_ += 4;
            total_ += 1 + decimalLength(value.size()) + 2;
            for (const Element& element : value) add(element);
        } else if constexpr (Record<T, SizeCounter>) {
            total_ += 4;
            const_cast<T&>(value).serialize(*this, 0u);
        } else {
            static_assert(sizeof(T) == 0, "type cannot be written to a TextOArchive");
        }
    }

    std::size_t total() const { return total_; }

private:
    std::size_t total_ = 0;
};

// A lower bound of the encoded size of any value of a type: one byte per number, a digit and the
// separator per string, one byte per list (its count), no class information.
class MinSizeCounter {
public:
    template <class T>
    MinSizeCounter& operator&(const T& value) {
        add(value);
        return *this;
    }

    template <class T>
    void add(const T& value) {
        if constexpr (std::is_same_v<T, std::string>) {
            total_ += 2;
        } else if constexpr (kIsNumber<T> || IsVector<T>::value) {
            total_ += 1;
        } else {
            const_cast<T&>(value).serialize(*this, 0u);
        }
    }

    std::size_t total() const { return total_; }

private:
    std::size_t total_ = 0;
};

template <class T>
std::size_t minEncodedSize() {
    static const std::size_t size = [] {
        MinSizeCounter counter;
        counter.add(T{});
        return std::max<std::size_t>(1, counter.total());
    }();
    return size;
}

}  // namespace archive_detail

// Writes one archive by appending to `out`. The constructor writes the header, the destructor
// the final newline; `out` holds the finished archive once the archive object is gone.
class TextOArchive {
public:
    explicit TextOArchive(std::string& out);
    ~TextOArchive();
    TextOArchive(const TextOArchive&) = delete;
    TextOArchive& operator=(const TextOArchive&) = delete;

    template <class T>
    TextOArchive& operator<<(const T& value) {
        // Size the output for the whole value (and the final newline) first: one allocation,
        // then plain stores.
        archive_detail::SizeCounter counter;
        counter.add(value);
        room(counter.total() + 1);
        save(value);
        return *this;
    }
    template <class T>
    TextOArchive& operator&(const T& value) {
        save(value);
        return *this;
    }

private:
    // A pointer to at least `bytes` writable bytes at the end of the archive text. `out_` is kept
    // longer than the text while writing and cut back by the destructor.
    char* room(std::size_t bytes) {
        if (out_.size() - used_ < bytes) grow(bytes);
        return out_.data() + used_;
    }
    void grow(std::size_t bytes);

    void writeSigned(long long value) {
        char* p = room(21);
        *p++ = ' ';
        used_ = static_cast<std::size_t>(std::to_chars(p, p + 20, value).ptr - out_.data());
    }
    void writeUnsigned(unsigned long long value) {
        char* p = room(21);
        *p++ = ' ';
        used_ = static_cast<std::size_t>(std::to_chars(p, p + 20, value).ptr - out_.data());
    }
    void writeString(std::string_view value) {
        writeUnsigned(value.size());
        char* p = room(1 + value.size());
        *p++ = ' ';
        if (!value.empty()) std::memcpy(p, value.data(), value.size());
        used_ += 1 + value.size();
    }
    void writeClassInfo(const void* tag) {
        if (seen_.firstUse(tag)) {
            char* p = room(4);
            std::memcpy(p, " 0 0", 4);  // tracking flag, class version
            used_ += 4;
        }
    }

    template <class T>
    void save(const T& value) {
        using namespace archive_detail;
        if constexpr (std::is_same_v<T, bool>) {
            writeUnsigned(value ? 1 : 0);
        } else if constexpr (kIsNumber<T>) {
            if constexpr (std::is_signed_v<T>) {
                writeSigned(value);
            } else {
                writeUnsigned(value);
            }
        } else if constexpr (std::is_same_v<T, std::string>) {
            writeString(value);
        } else if constexpr (IsVector<T>::value) {
            using Element = typename T::value_type;
            static_assert(!std::is_same_v<Element, bool>, "std::vector<bool> is not supported");
            if constexpr (!kIsNumber<Element>) writeClassInfo(&kTypeTag<T>);
            writeUnsigned(value.size());
            writeUnsigned(0);  // item version
            if constexpr (Record<Element, TextOArchive>) {
                // Only the first element can introduce the element type.
                auto it = value.begin();
                if (it != value.end()) save(*it++);
                for (; it != value.end(); ++it) const_cast<Element&>(*it).serialize(*this, 0u);
            } else {
                for (const Element& element : value) save(element);
            }
        } else if constexpr (Record<T, TextOArchive>) {
            writeClassInfo(&kTypeTag<T>);
            // The records' serialize() is one template for both directions and so takes itself
            // by non-const reference; saving only reads the fields.
            const_cast<T&>(value).serialize(*this, 0u);
        } else {
            static_assert(sizeof(T) == 0, "type cannot be written to a TextOArchive");
        }
    }

    std::string& out_;
    std::size_t used_;  // length of the archive text in out_ (with what out_ held before)
    archive_detail::SeenTypes seen_;
    int uncaught_at_start_;
};

// Reads one archive from `text`, which must outlive the archive. The constructor reads and
// checks the header. Every failure throws ArchiveError, and nothing else is thrown.
class TextIArchive {
public:
    explicit TextIArchive(std::string_view text);
    explicit TextIArchive(const char* text) : TextIArchive(std::string_view(text)) {}
    // The archive keeps a view of the text: a temporary string would be gone before the reads.
    explicit TextIArchive(std::string&& text) = delete;
    TextIArchive(const TextIArchive&) = delete;
    TextIArchive& operator=(const TextIArchive&) = delete;

    template <class T>
    TextIArchive& operator>>(T& value) {
        loadGuarded(value);
        return *this;
    }
    template <class T>
    TextIArchive& operator&(T& value) {
        loadGuarded(value);
        return *this;
    }

    // Library version given in the header.
    unsigned libraryVersion() const { return library_version_; }

private:
    [[noreturn]] static void fail(const char* message);

    std::size_t remaining() const { return static_cast<std::size_t>(end_ - pos_); }
    static bool isDigit(char c) { return static_cast<unsigned char>(c - '0') <= 9; }
    // The whitespace that a formatted stream read skips in the classic locale.
    static bool isSpace(char c) { return c == ' ' || static_cast<unsigned char>(c - '\t') <= '\r' - '\t'; }

    void skipSpace() {
        while (pos_ != end_ && isSpace(*pos_)) ++pos_;
    }
    // A run of decimal digits at the current position, at most `max`.
    unsigned long long readDigits(unsigned long long max) {
        if (pos_ == end_ || !isDigit(*pos_)) fail(archive_detail::kInputStreamError);
        unsigned long long value = 0;
        do {
            if (__builtin_mul_overflow(value, 10ULL, &value) || __builtin_add_overflow(value, static_cast<unsigned>(*pos_ - '0'), &value)) {
                fail(archive_detail::kInputStreamError);
            }
            ++pos_;
        } while (pos_ != end_ && isDigit(*pos_));
        if (value > max) fail(archive_detail::kInputStreamError);
        return value;
    }
    unsigned long long readUnsigned(unsigned long long max) {
        skipSpace();
        if (pos_ != end_ && *pos_ == '+') ++pos_;
        return readDigits(max);
    }
    long long readSigned(long long min, long long max) {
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
    void readString(std::string& value) {
        const unsigned long long length = readUnsigned(std::numeric_limits<std::size_t>::max());
        // One separator byte, whatever it is, then exactly `length` bytes.
        if (pos_ == end_ || length > remaining() - 1) fail(archive_detail::kInputStreamError);
        ++pos_;
        value.clear();
        value.append(pos_, static_cast<std::size_t>(length));
        pos_ += length;
    }
    std::size_t readCount() {
        // Every element takes at least one byte, so a count above the bytes left cannot be honest.
        const unsigned long long count = readUnsigned(std::numeric_limits<std::size_t>::max());
        if (count > remaining()) fail(archive_detail::kInputStreamError);
        return static_cast<std::size_t>(count);
    }
    void readClassInfo(const void* tag) {
        if (seen_.firstUse(tag)) readClassInfoTokens();
    }
    void readClassInfoTokens();
    void readItemVersion() {
        // Archives older than library version 4 carry no item version in a list.
        if (library_version_ > 3) readUnsigned(std::numeric_limits<uint32_t>::max());
    }

    template <class T>
    void loadGuarded(T& value) {
        // Allocation failures are reported like every other decoding failure. Nested calls
        // (from the records' serialize) pass through here too; the handlers cost nothing unless
        // something is thrown.
        try {
            load(value);
        } catch (const std::bad_alloc&) {
            fail(archive_detail::kInputStreamError);
        } catch (const std::length_error&) {
            fail(archive_detail::kInputStreamError);
        }
    }

    template <class T>
    void load(T& value) {
        using namespace archive_detail;
        if constexpr (std::is_same_v<T, bool>) {
            value = readSigned(0, 1) != 0;
        } else if constexpr (kIsNumber<T>) {
            if constexpr (std::is_signed_v<T>) {
                value = static_cast<T>(readSigned(std::numeric_limits<T>::min(), std::numeric_limits<T>::max()));
            } else {
                value = static_cast<T>(readUnsigned(std::numeric_limits<T>::max()));
            }
        } else if constexpr (std::is_same_v<T, std::string>) {
            readString(value);
        } else if constexpr (IsVector<T>::value) {
            using Element = typename T::value_type;
            static_assert(!std::is_same_v<Element, bool>, "std::vector<bool> is not supported");
            if constexpr (!kIsNumber<Element>) readClassInfo(&kTypeTag<T>);
            // readCount() bounds the count by the bytes left. The reservation is bounded further
            // by the shortest encoding of an element and by a fixed size, so that a count which
            // the bytes cannot honour costs little before the elements run out; a list longer
            // than that grows as its elements arrive.
            const std::size_t count = readCount();
            readItemVersion();
            value.clear();
            value.reserve(std::min({count, remaining() / minEncodedSize<Element>(), kMaxReserveBytes / sizeof(Element)}));
            if constexpr (Record<Element, TextIArchive>) {
                // Only the first element can introduce the element type.
                if (count > 0) load(value.emplace_back());
                for (std::size_t i = 1; i < count; ++i) value.emplace_back().serialize(*this, 0u);
            } else {
                for (std::size_t i = 0; i < count; ++i) load(value.emplace_back());
            }
        } else if constexpr (Record<T, TextIArchive>) {
            readClassInfo(&kTypeTag<T>);
            value.serialize(*this, 0u);
        } else {
            static_assert(sizeof(T) == 0, "type cannot be read from a TextIArchive");
        }
    }

    static constexpr std::size_t kMaxReserveBytes = std::size_t{4} << 20;

    const char* pos_;
    const char* end_;
    unsigned library_version_ = 0;
    archive_detail::SeenTypes seen_;
};

// One payload: the type id as a raw byte, then the record's archive with its final newline.
// Throws ArchiveError ("output stream error") when the payload cannot be built.
template <class Record>
std::string encodePayload(NetworkMsgType type, const Record& record) {
    try {
        std::string payload;
        payload.push_back(static_cast<char>(type));
        {
            TextOArchive archive(payload);
            archive << record;
        }
        return payload;
    } catch (const std::bad_alloc&) {
        throw ArchiveError(archive_detail::kOutputStreamError);
    } catch (const std::length_error&) {
        throw ArchiveError(archive_detail::kOutputStreamError);
    }
}

}  // namespace ROZUdeduz::Network
