// The stub's host on POSIX: DOS paths mapped onto the one file system, found
// case-insensitively; the command tail and the environment block built from the
// program's arguments and its own path; the console buffered on standard output.
// It is built on the system calls of posix_calls.h alone, and allocates from its own
// arena, so that the stub can run it with no library beneath. posix_host.cc holds the
// start, the handles and the console; posix_path_walk.cc the walk of DOS paths and the
// directories made; posix_output_name_rules.cc what may stand at a created file's name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/arena.h"
#include "platform/host.h"
#include "platform/posix_calls.h"
#include "platform/posix_entries.h"

namespace sfx::platform {

// PATH_MAX on Linux, the terminating NUL included.
constexpr std::size_t POSIX_PATH_LIMIT = 4096;

// The major version reported when the program's path is known (as DOS 5 would), and
// the one below 3 that sends the stub to its fallback name when it is not.
constexpr std::uint8_t DOS_VERSION_WITH_PATH = 5;
constexpr std::uint8_t DOS_VERSION_WITHOUT_PATH = 2;

class PosixHost : public Host {
public:
    // The stub itself: the arguments behind argv[0], and the program's own path as
    // programPath() tells it.
    PosixHost(int argc, char** argv);
    // A volume run by another program: the arguments as the volume would get them,
    // and the volume's path given explicitly (made absolute against the current
    // directory). An empty path cannot be told: the stub uses its fallback name.
    PosixHost(const std::vector<std::string>& arguments, const std::string& volumePath);
    ~PosixHost() override;

    PosixHost(const PosixHost&) = delete;
    PosixHost& operator=(const PosixHost&) = delete;

    std::uint8_t dosMajorVersion() override;
    std::span<std::uint8_t> commandTail() override { return tail_; }
    std::span<const std::uint8_t> environmentBlock() override { return {environment_, environmentSize_}; }
    std::size_t pathLimit() const override { return POSIX_PATH_LIMIT; }
    std::optional<Handle> open(const char* dosPath) override;
    std::optional<Handle> create(const char* dosPath, std::size_t trustedLength) override;
    bool read(Handle handle, std::uint8_t* buffer, std::size_t count) override;
    bool write(Handle handle, const std::uint8_t* buffer, std::size_t count) override;
    void seek(Handle handle, std::int64_t offset, SeekOrigin origin) override;
    void close(Handle handle) override;
    void makeDirectory(const char* dosPath, std::size_t trustedLength) override;
    void writeChar(std::uint8_t c) override;
    int terminate(std::uint8_t code) override;

private:
    // The directory a walk ended in, held open with what names it, so that the files
    // of a group are created in it with no walk of their own. It is used again only
    // while its host path still leads to it.
    struct HeldDirectory {
        int fd = -1;
        posix::FileStatus status;
        // The DOS text in front of a name in this directory ("OUT\SUB\"), and the
        // prefix of it within which links were followed.
        char dosPrefix[POSIX_PATH_LIMIT + 1];
        std::size_t dosPrefixLength = 0;
        std::size_t trusted = 0;
        bool followed = true;  // whether a link at its own name was followed to it
        // The host path that leads to it ("." or "/" to begin with).
        char hostPath[POSIX_PATH_LIMIT + 1];
        std::size_t hostPathLength = 0;
    };
    struct OpenFile {
        int fd = -1;
        std::int64_t position = -1;  // where the next read begins; -1: not known
    };

    void start(std::size_t count, const char* const* arguments, const char* programPath, std::size_t pathLength);
    bool holdParent(std::string_view dosPath, std::size_t trustedLength);
    bool walkTo(std::string_view prefix, std::size_t trustedLength);
    bool enter(std::string_view component, bool followLink);
    long createNew();
    std::optional<Handle> createOver(const posix::FileStatus& status);
    bool isReadFile(const posix::FileStatus& status) const;
    OpenFile* openFile(Handle handle);
    bool addOpenFile(int fd);
    void flushConsole();

    Arena arena_;
    PosixEntries entries_{arena_};
    bool started_ = false;
    std::span<std::uint8_t> tail_;
    // No strings, the word 1, the path and its NUL.
    std::uint8_t environment_[3 + POSIX_PATH_LIMIT + 1] = {};
    std::size_t environmentSize_ = 0;
    bool pathKnown_ = false;

    static constexpr std::size_t CONSOLE_BUFFER_SIZE = 8192;
    std::uint8_t console_[CONSOLE_BUFFER_SIZE];
    std::size_t consoleUsed_ = 0;

    // The stub holds its volume and one output file at a time.
    static constexpr std::size_t OPEN_FILE_LIMIT = 64;
    OpenFile openFiles_[OPEN_FILE_LIMIT];
    // Device and inode of every file opened for reading: the running volume among
    // them, which no create may overwrite, whatever name it is reached by.
    struct FileId {
        std::uint64_t device, inode;
    };
    FileId readFiles_[OPEN_FILE_LIMIT];
    std::size_t readFileCount_ = 0;

    HeldDirectory held_;
    char leafName_[POSIX_NAME_LIMIT];
};

}  // namespace sfx::platform
