/*
 * Serves byte ranges by offset from one of two stores, a vector in memory or an open regular file,
 * behind one interface. The two factory functions at the end are the way to get either. Both
 * stores refuse a range that passes their size before touching any byte, and a read either fills
 * the whole span or returns false.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/volume_source.h"

namespace sfx::platform {
namespace {

class MemorySource : public VolumeSource {
public:
    explicit MemorySource(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
    std::uint64_t size() const override { return bytes_.size(); }
    bool readAt(std::uint64_t offset, std::span<std::uint8_t> into) const override {
        // Testing the offset first keeps the subtraction from wrapping, and no sum is formed that
        // could overflow. With 100 bytes, offset 90 and a span of 20, 20 > 10 refuses the read.
        if (offset > bytes_.size() || into.size() > bytes_.size() - offset) return false;
        std::memcpy(into.data(), bytes_.data() + offset, into.size());
        return true;
    }

private:
    std::vector<std::uint8_t> bytes_;
};

// Owns the descriptor and closes it when destroyed; a copy would close it a second time, so
// copying is deleted.
class FileSource : public VolumeSource {
public:
    FileSource(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
    ~FileSource() override { ::close(fd_); }
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;

    std::uint64_t size() const override { return size_; }
    bool readAt(std::uint64_t offset, std::span<std::uint8_t> into) const override {
        if (offset > size_ || into.size() > size_ - offset) return false;
        std::uint8_t* at = into.data();
        std::size_t left = into.size();
        while (left > 0) {
            ssize_t got = pread(fd_, at, left, static_cast<off_t>(offset));
            // A signal came before any byte was read: the same range is asked for again.
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return false;  // an error, or the file grew shorter
            // pread may return fewer bytes than asked. If 10 are wanted at offset 50 and 4 arrive,
            // the next turn asks for 6 at 54.
            at += got;
            left -= static_cast<std::size_t>(got);
            offset += static_cast<std::uint64_t>(got);
        }
        return true;
    }

private:
    int fd_;
    std::uint64_t size_;
};

}  // namespace

std::unique_ptr<VolumeSource> memorySource(std::vector<std::uint8_t> bytes) {
    return std::make_unique<MemorySource>(std::move(bytes));
}

std::unique_ptr<VolumeSource> openFileSource(const std::filesystem::path& path, std::string& reason) {
    // O_NONBLOCK: a FIFO standing at the name must not hang the open; it is refused
    // below as no regular file.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        reason = std::strerror(errno);
        return nullptr;
    }
    struct stat st;
    // Asks the open descriptor, not the path, so the file checked is the one that will be read.
    bool isStat = fstat(fd, &st) == 0;
    if (!isStat || !S_ISREG(st.st_mode)) {
        // The reason is taken before the close, which may change errno.
        reason = !isStat ? std::strerror(errno) : S_ISDIR(st.st_mode) ? "is a directory" : "is not a regular file";
        ::close(fd);
        return nullptr;
    }
    // The size is fixed here; bytes appended to the file later stay out of reach.
    return std::make_unique<FileSource>(fd, static_cast<std::uint64_t>(st.st_size));
}

}  // namespace sfx::platform
