#pragma once

// A font file mapped read-only into memory: its pages are read only as glyphs need them, and the
// UI's fonts of every size share one mapping. Only regular files up to MAX_BYTES are mapped (a
// device or a pipe is never read). No SDL, no UI library.
#include <cstddef>
#include <memory>
#include <string>

namespace ROZUdeduz::Fonts {

class MappedFile {
public:
    static constexpr std::size_t MAX_BYTES = std::size_t{256} << 20;

    // Null with a reason when the file cannot be mapped.
    static std::unique_ptr<MappedFile> open(const std::string& path, std::string& error);
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    const void* data() const { return data_; }
    std::size_t size() const { return size_; }
    const std::string& path() const { return path_; }

private:
    MappedFile(std::string path, void* data, std::size_t size) : path_(std::move(path)), data_(data), size_(size) {}
    std::string path_;
    void* data_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace ROZUdeduz::Fonts
