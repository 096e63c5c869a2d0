#include "pack/volume_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <unordered_map>

#include "pack/self_name_writer.h"
#include "pack/stored_member.h"
#include "unpack/crc16.h"

namespace sfx::pack {

namespace fs = std::filesystem;

namespace {

constexpr char DIRECTORY_MAGIC[4] = {'J', 'V', 'Q', 'A'};
constexpr std::size_t DIRECTORY_HEADER_SIZE = 8;
constexpr std::size_t WRITE_BUFFER_SIZE = 1 << 20;

void appendBe16(std::vector<std::uint8_t>& out, std::uint16_t value) {
    out.push_back(std::uint8_t(value >> 8));
    out.push_back(std::uint8_t(value));
}

void appendBe32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    appendBe16(out, std::uint16_t(value >> 16));
    appendBe16(out, std::uint16_t(value));
}

void appendName(std::vector<std::uint8_t>& out, const std::string& name) {
    out.insert(out.end(), name.begin(), name.end());
    out.push_back(0);
}

std::string systemError(const std::string& what) { return what + ": " + std::strerror(errno); }

// Sequential output with one sticky failure, and an offset that counts what was put.
class VolumeFile {
public:
    explicit VolumeFile(int fd) : fd_(fd) { buffer_.reserve(WRITE_BUFFER_SIZE); }

    std::uint64_t offset() const { return offset_; }

    bool put(std::span<const std::uint8_t> bytes) {
        offset_ += bytes.size();
        if (buffer_.size() + bytes.size() > WRITE_BUFFER_SIZE && !flush()) return false;
        if (bytes.size() >= WRITE_BUFFER_SIZE) return writeAt(bytes, written_);
        buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
        return ok_;
    }

    bool flush() {
        if (!buffer_.empty()) writeAt(buffer_, written_);
        buffer_.clear();
        return ok_;
    }

    // The directory, once its member offsets are known.
    bool patch(std::span<const std::uint8_t> bytes, std::uint64_t at) { return flush() && writeAt(bytes, at); }

    bool ok() const { return ok_; }

private:
    bool writeAt(std::span<const std::uint8_t> bytes, std::uint64_t at) {
        const std::uint8_t* data = bytes.data();
        std::size_t left = bytes.size();
        while (ok_ && left > 0) {
            ssize_t put = pwrite(fd_, data, left, static_cast<off_t>(at));
            if (put < 0 && errno == EINTR) continue;
            if (put <= 0) {
                ok_ = false;
                if (put == 0) errno = ENOSPC;
                break;
            }
            data += put;
            left -= static_cast<std::size_t>(put);
            at += static_cast<std::uint64_t>(put);
        }
        if (ok_ && at > written_) written_ = at;
        return ok_;
    }

    int fd_;
    std::vector<std::uint8_t> buffer_;
    std::uint64_t offset_ = 0;
    std::uint64_t written_ = 0;
    bool ok_ = true;
};

BuildStatus readSource(const PlannedFile& file, std::vector<std::uint8_t>& data) {
    std::string name = quoted(file.source);
    int fd = ::open(file.source.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return BuildStatus::failure(systemError("cannot open " + name));
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || std::uint64_t(st.st_size) != file.size) {
        ::close(fd);
        return BuildStatus::failure(name + " changed while the volume was being built");
    }
    data.resize(file.size);
    std::size_t got = 0;
    while (got < data.size()) {
        ssize_t n = ::read(fd, data.data() + got, data.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            std::string message = n < 0 ? systemError("cannot read " + name)
                                        : name + " changed while the volume was being built";
            ::close(fd);
            return BuildStatus::failure(message);
        }
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return BuildStatus::success();
}

// Writes the members and the trailer behind the stub and the directory's placeholder,
// then the directory itself.
BuildStatus writeContents(VolumeFile& out, std::span<const std::uint8_t> stub, const VolumePlan& plan,
                          std::uint64_t directorySize, const MemberEncoder& encoder, unsigned threads,
                          const std::string& cannotWrite) {
    std::vector<std::uint8_t> placeholder(directorySize, 0);
    if (!out.put(stub) || !out.put(placeholder)) return BuildStatus::failure(systemError(cannotWrite));

    // Record order, group by group; the top-level group's members come last.
    std::vector<std::size_t> firstRecord(plan.groups.size(), 0);
    std::size_t records = 0;
    for (std::size_t g = 0; g < plan.groups.size(); ++g) {
        firstRecord[g] = records;
        records += plan.groups[g].files.size();
    }
    std::vector<std::uint32_t> offsets(records, 0);
    std::vector<const PlannedFile*> files;
    std::vector<std::size_t> recordOf;       // in write order
    std::vector<const PlannedGroup*> groupOf;
    for (std::size_t i = 1; i <= plan.groups.size(); ++i) {
        std::size_t g = i % plan.groups.size();
        for (std::size_t f = 0; f < plan.groups[g].files.size(); ++f) {
            files.push_back(&plan.groups[g].files[f]);
            recordOf.push_back(firstRecord[g] + f);
            groupOf.push_back(&plan.groups[g]);
        }
    }

    // The members written, by their file's content hash: a later file with the same
    // bytes shares the member, so a tree of repeated files holds each content once.
    struct Written {
        std::size_t file;
        std::uint32_t offset;
    };
    std::unordered_multimap<std::uint64_t, Written> written;
    std::vector<std::uint8_t> earlier;
    MemberPipeline pipeline(files, readSource, encoder, threads);
    for (std::size_t k = 0; k < files.size(); ++k) {
        const PlannedFile& file = *files[k];
        EncodedFile encoded = pipeline.take(k);
        if (!encoded.status.ok) return encoded.status;
        const std::vector<std::uint8_t>& data = encoded.data;
        auto [first, last] = written.equal_range(encoded.contentHash);
        auto same = std::find_if(first, last, [&](const auto& entry) {
            const PlannedFile& other = *files[entry.second.file];
            return other.size == data.size() && readSource(other, earlier).ok && earlier == data;
        });
        if (same != last) {
            offsets[recordOf[k]] = same->second.offset;
            continue;
        }
        if (out.offset() > 0xFFFFFFFF)
            return BuildStatus::failure("the volume would grow past 4 GiB before " + groupOf[k]->groupName +
                                        file.fileName + "; its member offset would not fit");
        std::uint32_t offset = static_cast<std::uint32_t>(out.offset());
        offsets[recordOf[k]] = offset;
        written.emplace(encoded.contentHash, Written{k, offset});
        bool put;
        if (encoded.member && encoded.member->size() < unpack::STORED_HEADER_SIZE + data.size()) {
            put = out.put(*encoded.member);
        } else {
            auto header = storedMemberHeader(static_cast<std::uint32_t>(data.size()));
            put = out.put(header) && out.put(data);
        }
        if (!put) return BuildStatus::failure(systemError(cannotWrite));
    }
    std::vector<std::uint8_t> trailer;
    appendBe32(trailer, static_cast<std::uint32_t>(stub.size()));
    std::vector<std::uint8_t> directory = buildDirectory(plan, offsets);
    if (!out.put(trailer) || !out.patch(directory, stub.size()))
        return BuildStatus::failure(systemError(cannotWrite));
    return BuildStatus::success();
}

}  // namespace

std::uint64_t directorySizeOf(const VolumePlan& plan) {
    std::uint64_t size = DIRECTORY_HEADER_SIZE;
    for (const PlannedGroup& group : plan.groups) {
        size += 2 + group.groupName.size() + 1 + 1;
        for (const PlannedFile& file : group.files) size += file.fileName.size() + 1 + 4;
    }
    return size;
}

std::vector<std::uint8_t> buildDirectory(const VolumePlan& plan, std::span<const std::uint32_t> memberOffsets) {
    std::vector<std::uint8_t> directory(DIRECTORY_MAGIC, DIRECTORY_MAGIC + 4);
    appendBe16(directory, static_cast<std::uint16_t>(directorySizeOf(plan)));
    appendBe16(directory, 0);  // directoryCrc, once the body is there
    std::size_t record = 0;
    for (const PlannedGroup& group : plan.groups) {
        std::size_t start = directory.size();
        appendBe16(directory, 0);  // nextGroupOffset, once the group's end is known
        appendName(directory, group.groupName);
        for (const PlannedFile& file : group.files) {
            appendName(directory, file.fileName);
            appendBe32(directory, memberOffsets[record++]);
        }
        directory.push_back(0);
        directory[start] = std::uint8_t(directory.size() >> 8);
        directory[start + 1] = std::uint8_t(directory.size());
    }
    std::uint16_t crc = unpack::updateCrc16(0, directory.data() + DIRECTORY_HEADER_SIZE,
                                            directory.size() - DIRECTORY_HEADER_SIZE);
    directory[6] = std::uint8_t(crc >> 8);
    directory[7] = std::uint8_t(crc);
    return directory;
}

BuildStatus writeVolume(std::span<const std::uint8_t> stub, const VolumePlan& plan, const fs::path& output,
                        const MemberEncoder& encoder, unsigned threads) {
    std::uint64_t directorySize = directorySizeOf(plan);
    if (directorySize > MAX_DIRECTORY_SIZE)
        return BuildStatus::failure("the directory would take " + std::to_string(directorySize) +
                                    " bytes, more than the 65535 a volume's directory holds");
    std::vector<std::uint8_t> namedStub(stub.begin(), stub.end());
    if (BuildStatus named = setFallbackSelfName(namedStub, plan.selfName); !named.ok) return named;

    // A hidden file beside the output, so the rename stays on one file system.
    fs::path parent = output.parent_path().empty() ? fs::path(".") : output.parent_path();
    std::string hidden(1, '.');
    hidden += output.filename().string();
    hidden += ".XXXXXX";
    std::string pattern = (parent / hidden).string();
    int fd = mkstemp(pattern.data());
    if (fd < 0) return BuildStatus::failure(systemError("cannot create a file beside '" + output.string() + "'"));
    fs::path temporary = pattern;

    std::string cannotWrite = "cannot write '" + output.string() + "'";
    VolumeFile out(fd);
    BuildStatus status = writeContents(out, namedStub, plan, directorySize, encoder, threads, cannotWrite);
    if (status.ok) {
        mode_t mask = umask(0);
        umask(mask);
        if (fchmod(fd, 0755 & ~mask) != 0)
            status = BuildStatus::failure(systemError("cannot make '" + output.string() + "' executable"));
    }
    if (::close(fd) != 0 && status.ok) status = BuildStatus::failure(systemError(cannotWrite));
    if (status.ok && std::rename(temporary.c_str(), output.c_str()) != 0)
        status = BuildStatus::failure(systemError(cannotWrite));
    if (!status.ok) ::unlink(temporary.c_str());
    return status;
}

}  // namespace sfx::pack
