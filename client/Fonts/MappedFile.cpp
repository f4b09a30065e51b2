/*
 * Opens a file, checks the open descriptor and maps it whole, handing back an owner whose
 * destructor unmaps it. Each failing step fills the error text and leaves the result null.
 */
#include "Fonts/MappedFile.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace ROZUdeduz::Fonts {

std::unique_ptr<MappedFile> MappedFile::open(const std::string& path, std::string& error) {
    // Non-blocking, so that opening a FIFO put in a font's place does not wait for a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        error = std::strerror(errno);
        return nullptr;
    }
    struct stat info {};
    std::unique_ptr<MappedFile> mapped;
    if (::fstat(fd, &info) != 0) {
        error = std::strerror(errno);
    } else if (!S_ISREG(info.st_mode)) {
        // The sign is tested before the cast, as a negative size would turn into a huge unsigned
        // one.
        error = "not a regular file";
    } else if (info.st_size <= 0 || static_cast<std::size_t>(info.st_size) > MAX_BYTES) {
        error = "empty or larger than " + std::to_string(MAX_BYTES >> 20) + " MiB";
    } else {
        const auto size = static_cast<std::size_t>(info.st_size);
        // The mapping outlives the descriptor, which is closed below on success and failure alike.
        void* data = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (data == MAP_FAILED) {
            error = std::strerror(errno);
        } else {
            mapped.reset(new MappedFile(path, data, size));
        }
    }
    ::close(fd);
    return mapped;
}

MappedFile::~MappedFile() {
    if (data_) ::munmap(data_, size_);
}

}  // namespace ROZUdeduz::Fonts
