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

#include <cstddef>
#include <cstdint>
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
        for (const void* seen : tags_) {
            if (seen == tag) return false;
        }
        tags_.push_back(tag);
        return true;
    }

private:
    std::vector<const void*> tags_;
};

}  // namespace archive_detail

// Writes one archive by appending to `out`. The header is written by the constructor, the final
// newline by the destructor.
class TextOArchive {
public:
    explicit TextOArchive(std::string& out);
    ~TextOArchive();
    TextOArchive(const TextOArchive&) = delete;
    TextOArchive& operator=(const TextOArchive&) = delete;

    template <class T>
    TextOArchive& operator<<(const T& value) {
        save(value);
        return *this;
    }
    template <class T>
    TextOArchive& operator&(const T& value) {
        save(value);
        return *this;
    }

private:
    void beginToken() {
        if (first_token_) {
            first_token_ = false;
        } else {
            out_.push_back(' ');
        }
    }
    void writeSigned(long long value);
    void writeUnsigned(unsigned long long value);
    void writeString(std::string_view value);
    void writeClassInfo(const void* tag) {
        if (seen_.firstUse(tag)) {
            writeUnsigned(0);  // tracking flag
            writeUnsigned(0);  // class version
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
            for (const Element& element : value) save(element);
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
    archive_detail::SeenTypes seen_;
    bool first_token_ = true;
    int uncaught_at_start_;
};

// Reads one archive from `text`, which must outlive the archive. The constructor reads and
// checks the header. Every failure throws ArchiveError, and nothing else is thrown.
class TextIArchive {
public:
    explicit TextIArchive(std::string_view text);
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
    void skipSpace();
    unsigned long long readDigits(unsigned long long max);
    unsigned long long readUnsigned(unsigned long long max);
    long long readSigned(long long min, long long max);
    void readString(std::string& value);
    std::size_t readCount();
    void readClassInfo(const void* tag) {
        if (seen_.firstUse(tag)) readClassInfoTokens();
    }
    void readClassInfoTokens();
    void readItemVersion();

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
            // readCount() bounds the count by the bytes left (every element takes at least one
            // byte), so reserving is safe for numbers. Strings and records are much larger in
            // memory than their shortest encoding: those lists grow as elements are read.
            const std::size_t count = readCount();
            readItemVersion();
            value.clear();
            if constexpr (kIsNumber<Element>) value.reserve(count);
            for (std::size_t i = 0; i < count; ++i) {
                load(value.emplace_back());
            }
        } else if constexpr (Record<T, TextIArchive>) {
            readClassInfo(&kTypeTag<T>);
            value.serialize(*this, 0u);
        } else {
            static_assert(sizeof(T) == 0, "type cannot be read from a TextIArchive");
        }
    }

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
