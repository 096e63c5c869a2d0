// The builder's files on the host: each source read whole, and the volume written
// beside its final name and renamed into place once whole, so that nothing half
// written is left and an earlier volume of that name stays until the new one is
// complete. The stub's own services are Host's; these are the builder's alone.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace sfx::platform {

enum class SourceRead { Read, OpenFailed, Changed, ReadFailed };

// What the host says of a source as it is opened. A file rewritten in place keeps its
// size but not its times, so two reads that find the same stamp found the same file.
struct SourceStamp {
    std::uint64_t size = 0;
    std::int64_t mtimeSeconds = 0;
    std::int64_t ctimeSeconds = 0;
    std::uint32_t mtimeNanoseconds = 0;
    std::uint32_t ctimeNanoseconds = 0;
    bool operator==(const SourceStamp&) const = default;
};

// A source read from its start, block by block, so that no more of it is held than a
// block. A symbolic link at its path is not followed.
class SourceFile {
public:
    SourceFile() = default;
    ~SourceFile();
    SourceFile(const SourceFile&) = delete;
    SourceFile& operator=(const SourceFile&) = delete;

    // Read when `path` is a regular file of `size` bytes, as the builder planned it;
    // Changed when it is not; OpenFailed with the host's reason.
    SourceRead open(const std::filesystem::path& path, std::uint64_t size, std::string& reason);
    // Fills `bytes` from where the last read ended: Changed when the file ends first,
    // ReadFailed with the host's reason.
    SourceRead read(std::span<std::uint8_t> bytes, std::string& reason);
    // Read when the file's size and times are still those found at open.
    SourceRead finish();
    // As found at open.
    const SourceStamp& stamp() const { return stamp_; }

private:
    int fd_ = -1;
    SourceStamp stamp_;
};

// Reads the file at `path` whole into `bytes`. It must be a regular file of `size`
// bytes still, as the builder planned it, and its size and times the same after the
// read as before (a file rewritten in place meanwhile): anything else is Changed. A symbolic link
// at `path` is not followed (OpenFailed). For OpenFailed and ReadFailed, `reason` is
// the host's.
SourceRead readSourceFile(const std::filesystem::path& path, std::uint64_t size, std::vector<std::uint8_t>& bytes,
                          std::string& reason);

// What the extension block keeps of a source entry, as lstat (or, following a link,
// stat) gives it.
struct SourceStat {
    std::uint32_t mode = 0;  // the permission bits, 07777
    std::int64_t mtimeSeconds = 0;
    std::uint32_t mtimeNanoseconds = 0;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t links = 1;
};
// False with the host's reason when `path` cannot be looked at.
bool statSource(const std::filesystem::path& path, bool followLink, SourceStat& stat, std::string& reason);
// The target of the symbolic link at `path`, as stored.
bool readLinkTarget(const std::filesystem::path& path, std::string& target, std::string& reason);

class OutputFile {
public:
    OutputFile() = default;
    // A file not committed is removed.
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // A hidden file beside `path`, in the same directory so that the rename stays on
    // one file system; removed if a signal ends the build.
    bool create(const std::filesystem::path& path);
    // All of `bytes` at `offset`; a write that the host completes short is retried
    // from where it stopped, and one that writes nothing is a failure.
    bool writeAt(std::span<const std::uint8_t> bytes, std::uint64_t offset);
    // Executable for all who may read it: rwxr-xr-x less the umask.
    bool makeExecutable();
    // Closes the file, which stays under its hidden name until committed: a set keeps
    // its volumes so until the last is whole.
    bool close();
    // Opens the closed file again for writeAt, before its commit: a set's volumes learn
    // the set's identity once the last is written.
    bool reopen();
    // Closes the file and renames it to its final name, over any file of that name.
    bool commit();

    // The host's reason for the latest failure.
    const std::string& reason() const { return reason_; }

private:
    bool fail();

    int fd_ = -1;
    std::filesystem::path path_;
    std::filesystem::path temporary_;
    int registration_ = -1;  // of the temporary, removed if a signal ends the build
    std::string reason_;
};

// Files committed one after another that stand or go together, as a set's volumes:
// until kept, those committed so far are removed if a signal ends the build, and when
// this is destroyed, so that a set is whole or not there at all.
class CommittedTogether {
public:
    explicit CommittedTogether(std::size_t count);
    ~CommittedTogether();
    CommittedTogether(const CommittedTogether&) = delete;
    CommittedTogether& operator=(const CommittedTogether&) = delete;

    // Commits `file` to `path`, counted among those removed before it is renamed.
    bool commit(OutputFile& file, const std::filesystem::path& path);
    // All are in place: none is removed any more.
    void keep();

private:
    std::vector<std::string> paths_;
    std::vector<const char*> names_;
    std::atomic<std::size_t> placed_{0};
    int registration_ = -1;
};

}  // namespace sfx::platform
