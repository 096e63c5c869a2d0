// The stub's host on Windows, through kernel32 alone: DOS paths are already Windows
// paths, handed to the wide calls in the OEM code page, as a DOS program's bytes
// would be read; the command tail and the environment block are built from
// GetCommandLineW and GetModuleFileNameW; the console goes as bytes to the standard
// output handle. Windows finds existing names case-insensitively itself.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/host.h"

namespace sfx::platform {

// MAX_PATH, the terminating NUL included: the longest path that the plain wide
// calls take.
constexpr std::size_t WIN32_PATH_LIMIT = 260;

class Win32Host : public Host {
public:
    Win32Host();
    ~Win32Host() override;

    Win32Host(const Win32Host&) = delete;
    Win32Host& operator=(const Win32Host&) = delete;

    std::uint8_t dosMajorVersion() override;
    std::span<std::uint8_t> commandTail() override { return {tail_, tailSize_}; }
    std::span<const std::uint8_t> environmentBlock() override { return {environment_, environmentSize_}; }
    std::size_t pathLimit() const override { return WIN32_PATH_LIMIT; }
    std::optional<Handle> open(const char* dosPath) override;
    std::optional<Handle> create(const char* dosPath, std::size_t trustedLength) override;
    bool read(Handle handle, std::uint8_t* buffer, std::size_t count) override;
    bool write(Handle handle, const std::uint8_t* buffer, std::size_t count) override;
    void seek(Handle handle, std::int64_t offset, SeekOrigin origin) override;
    void close(Handle handle) override;
    void makeDirectory(const char* dosPath, std::size_t trustedLength) override;
    void writeChar(std::uint8_t c) override;
    int terminate(std::uint8_t code) override;

    // A file's identity: the volume it lies on and its index there, whatever names it.
    struct FileId {
        std::uint32_t volume = 0;
        std::uint64_t index = 0;
    };

private:
    bool holdChain(const char* dosPath, std::size_t prefixEnd, std::size_t trustedLength);
    void releaseChain();
    std::optional<Handle> createNew(const wchar_t* path);
    std::optional<Handle> adopt(void* file);
    void* fileOf(Handle handle) const;
    bool isReadFile(const FileId& id) const;
    void flushConsole();

    // The command tail: a length byte, the text and its CR. Up to 32,767 characters of
    // command line, each a byte or two in the OEM code page.
    static constexpr std::size_t TAIL_LIMIT = 2 + 2 * 32768;
    std::uint8_t* tail_ = nullptr;
    std::size_t tailSize_ = 0;
    // No strings, the word 1, the path and its NUL.
    std::uint8_t environment_[3 + WIN32_PATH_LIMIT + 1] = {};
    std::size_t environmentSize_ = 0;
    bool pathKnown_ = false;

    static constexpr std::size_t CONSOLE_BUFFER_SIZE = 8192;
    std::uint8_t console_[CONSOLE_BUFFER_SIZE];
    std::size_t consoleUsed_ = 0;
    void* consoleHandle_ = nullptr;

    // The stub holds its volume and one output file at a time; a Handle is an index here.
    static constexpr std::size_t OPEN_FILE_LIMIT = 64;
    void* openFiles_[OPEN_FILE_LIMIT] = {};
    // Every file opened for reading, the running volume among them, which no create
    // may overwrite, whatever name it is reached by.
    FileId readFiles_[OPEN_FILE_LIMIT];
    std::size_t readFileCount_ = 0;

    // The directories of the last chain checked behind the user's prefix, held open
    // without leave to delete them, so that none of them is moved or replaced by a
    // link while its files are written. `chainPrefix_` is the DOS text they make up.
    static constexpr std::size_t CHAIN_LIMIT = WIN32_PATH_LIMIT / 2;
    void* chain_[CHAIN_LIMIT] = {};
    std::size_t chainCount_ = 0;
    char chainPrefix_[WIN32_PATH_LIMIT + 1] = {};
    std::size_t chainPrefixLength_ = 0;
    std::size_t chainTrusted_ = 0;
    bool chainHeld_ = false;
};

}  // namespace sfx::platform
