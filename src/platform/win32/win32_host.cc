#include "platform/win32/win32_host.h"

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstring>
#include <new>

#include "common/dos_upper.h"
#include "common/refused_characters.h"
#include "platform/dos_path.h"
#include "platform/windows_names.h"

namespace sfx::platform {

namespace {

// The major version reported when the program's path is known (as DOS 5 would), and
// the one below 3 that sends the stub to its fallback name when it is not.
constexpr std::uint8_t DOS_VERSION_WITH_PATH = 5;
constexpr std::uint8_t DOS_VERSION_WITHOUT_PATH = 2;

// No other program is kept from a file the stub reads or writes, as on POSIX.
constexpr DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The OEM code page may be UTF-8, which takes neither the flag nor the default-char
// report: there every character converts.
bool oemIsUtf8() { return GetOEMCP() == CP_UTF8; }

// Wide text into the OEM code page's bytes, no character mapped to a look-alike (a
// full-width backslash must not become a separator): the length written, and in
// `lossless` whether every character had its own byte or bytes.
std::size_t toOem(const wchar_t* text, std::size_t length, std::uint8_t* out, std::size_t size, bool& lossless) {
    lossless = true;
    if (length == 0) return 0;
    BOOL usedDefault = FALSE;
    bool utf8 = oemIsUtf8();
    int n = WideCharToMultiByte(CP_OEMCP, utf8 ? 0 : WC_NO_BEST_FIT_CHARS, text, static_cast<int>(length),
                                reinterpret_cast<char*>(out), static_cast<int>(size), nullptr,
                                utf8 ? nullptr : &usedDefault);
    if (n <= 0) {
        lossless = false;
        return 0;
    }
    lossless = usedDefault == FALSE;
    return static_cast<std::size_t>(n);
}

// `length` bytes of DOS text appended to the wide path `out` at `at` (room for
// WIN32_PATH_LIMIT units and a NUL). False for bytes that are no text in the OEM
// code page, or a path too long.
bool appendWide(const char* text, std::size_t length, wchar_t* out, std::size_t& at) {
    if (length == 0) return true;
    if (at >= WIN32_PATH_LIMIT) return false;
    int n = MultiByteToWideChar(CP_OEMCP, MB_ERR_INVALID_CHARS, text, static_cast<int>(length), out + at,
                                static_cast<int>(WIN32_PATH_LIMIT - at));
    if (n <= 0) return false;
    at += static_cast<std::size_t>(n);
    out[at] = 0;
    return true;
}

bool isSeparator(char c) { return c == '\\' || c == '/'; }

// Windows finds an existing name case-insensitively itself, which is the stub's own
// upper-casing wherever the component holds no byte that the upper-casing makes of
// another: a letter or a bracket from a byte above 0x7F, from a brace, a tilde or 0x80.
// (An underscore, which only DEL upper-cases to, is left to Windows.)
bool mayNameAnother(std::string_view component) {
    for (char c : component)
        if (static_cast<std::uint8_t>(c) >= 0x5B && c != '_') return true;
    return false;
}

// The entry of the directory that `out` names up to `at` whose name, in the OEM code
// page and upper-cased as the stub does, is `component`: the first such name bytewise,
// put in place of the component at `at`. False when none is.
bool findByUpperCase(wchar_t* out, std::size_t at, std::string_view component) {
    if (at + 1 >= WIN32_PATH_LIMIT) return false;
    out[at] = L'*';
    out[at + 1] = 0;
    WIN32_FIND_DATAW entry;
    HANDLE listing = FindFirstFileExW(out, FindExInfoBasic, &entry, FindExSearchNameMatch, nullptr, 0);
    out[at] = 0;
    if (listing == INVALID_HANDLE_VALUE) return false;
    std::uint8_t best[WIN32_PATH_LIMIT];
    wchar_t bestName[MAX_PATH];
    bool found = false;
    do {
        std::uint8_t name[WIN32_PATH_LIMIT];
        bool lossless = true;
        std::size_t length = toOem(entry.cFileName, static_cast<std::size_t>(lstrlenW(entry.cFileName)), name,
                                   sizeof name, lossless);
        if (!lossless || length != component.size()) continue;
        bool same = true;
        for (std::size_t i = 0; i < length && same; ++i)
            same = common::dosUpper(name[i]) == static_cast<std::uint8_t>(component[i]);
        if (!same || (found && std::memcmp(name, best, length) >= 0)) continue;
        std::memcpy(best, name, length);
        lstrcpynW(bestName, entry.cFileName, MAX_PATH);
        found = true;
    } while (FindNextFileW(listing, &entry));
    FindClose(listing);
    if (!found) return false;
    std::size_t nameLength = static_cast<std::size_t>(lstrlenW(bestName));
    if (at + nameLength > WIN32_PATH_LIMIT) return false;
    std::memcpy(out + at, bestName, (nameLength + 1) * sizeof(wchar_t));
    return true;
}

// The first `length` bytes of a DOS path as the wide path the calls take, NUL-ended in
// `out` (WIN32_PATH_LIMIT + 1 units): a leading drive and the separators as they are,
// each component as its OEM text, or as the existing entry it names where Windows
// would not find that by itself. False for bytes that are no text in the OEM code
// page, or a path too long.
bool hostPath(const char* dos, std::size_t length, wchar_t* out) {
    if (length == 0 || length > WIN32_PATH_LIMIT) return false;
    std::size_t at = 0, i = 0;
    out[0] = 0;
    bool drive = (dos[0] >= 'A' && dos[0] <= 'Z') || (dos[0] >= 'a' && dos[0] <= 'z');
    if (length >= 2 && drive && dos[1] == ':') {
        if (!appendWide(dos, 2, out, at)) return false;
        i = 2;
    }
    while (i < length) {
        if (isSeparator(dos[i])) {
            if (at >= WIN32_PATH_LIMIT) return false;
            out[at++] = L'\\';
            out[at] = 0;
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < length && !isSeparator(dos[end])) ++end;
        std::string_view component(dos + i, end - i);
        std::size_t start = at;
        if (!appendWide(component.data(), component.size(), out, at)) return false;
        if (mayNameAnother(component) && GetFileAttributesW(out) == INVALID_FILE_ATTRIBUTES &&
            GetLastError() == ERROR_FILE_NOT_FOUND) {
            wchar_t typed[WIN32_PATH_LIMIT + 1];
            std::memcpy(typed, out + start, (at - start + 1) * sizeof(wchar_t));
            if (findByUpperCase(out, start, component)) at = start + static_cast<std::size_t>(lstrlenW(out + start));
            else std::memcpy(out + start, typed, (at - start + 1) * sizeof(wchar_t));
        }
        i = end;
    }
    return at > 0;
}

// A reparse point: a symbolic link or a junction. Asked of the handle and of the name
// too, since a host that emulates Windows may open what a link points at whatever the
// flags say, yet tell the link by its name.
bool isLink(DWORD attributes) {
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

bool identify(HANDLE file, Win32Host::FileId& id, DWORD& attributes, DWORD& links) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(file, &info)) return false;
    id = {info.dwVolumeSerialNumber, std::uint64_t(info.nFileIndexHigh) << 32 | info.nFileIndexLow};
    attributes = info.dwFileAttributes;
    links = info.nNumberOfLinks;
    return true;
}

// ReadFile and WriteFile take 32-bit counts; a short count is retried from where it
// stopped, and no progress (the end of the file) is a failure.
constexpr std::size_t CALL_LIMIT = std::size_t(1) << 30;

bool readAll(HANDLE file, std::uint8_t* buffer, std::size_t count) {
    while (count > 0) {
        DWORD got = 0;
        DWORD ask = static_cast<DWORD>(count < CALL_LIMIT ? count : CALL_LIMIT);
        if (!ReadFile(file, buffer, ask, &got, nullptr) || got == 0) return false;
        buffer += got;
        count -= got;
    }
    return true;
}

bool writeAll(HANDLE file, const std::uint8_t* buffer, std::size_t count) {
    while (count > 0) {
        DWORD put = 0;
        DWORD ask = static_cast<DWORD>(count < CALL_LIMIT ? count : CALL_LIMIT);
        if (!WriteFile(file, buffer, ask, &put, nullptr) || put == 0) return false;
        buffer += put;
        count -= put;
    }
    return true;
}

}  // namespace

// The command tail: the command line behind the program's own name, as typed, in the
// OEM code page (a character it lacks becomes its default character), never cut and
// ended by a CR. The environment block: no strings, the word 1, the program's path
// and its NUL; a path that the OEM code page cannot spell, even by its short name, or
// that does not fit, is not known, and the reported version sends the stub to its
// fallback name.
Win32Host::Win32Host() {
    consoleHandle_ = GetStdHandle(STD_OUTPUT_HANDLE);

    const wchar_t* line = GetCommandLineW();
    std::size_t lineLength = line != nullptr ? static_cast<std::size_t>(lstrlenW(line)) : 0;
    std::size_t start =
        commandTailStart(std::u16string_view(reinterpret_cast<const char16_t*>(line), lineLength));
    std::size_t text = 0;
    bool lossless = true;
    if (start < lineLength) {
        int need = WideCharToMultiByte(CP_OEMCP, oemIsUtf8() ? 0 : WC_NO_BEST_FIT_CHARS, line + start,
                                       static_cast<int>(lineLength - start), nullptr, 0, nullptr, nullptr);
        text = need > 0 ? static_cast<std::size_t>(need) : 0;
    }
    if (text + 2 > TAIL_LIMIT) text = 0;
    tail_ = new (std::nothrow) std::uint8_t[text + 2];
    // Without memory for its command tail the program cannot start: it opens nothing.
    if (tail_ == nullptr) return;
    if (text > 0) text = toOem(line + start, lineLength - start, tail_ + 1, text, lossless);
    tail_[0] = static_cast<std::uint8_t>(text < 0xFF ? text : 0xFF);
    tail_[1 + text] = 0x0D;
    tailSize_ = text + 2;

    wchar_t path[WIN32_PATH_LIMIT + 1];
    DWORD got = GetModuleFileNameW(nullptr, path, WIN32_PATH_LIMIT + 1);
    std::size_t pathLength = 0;
    if (got > 0 && got <= WIN32_PATH_LIMIT) {
        pathLength = toOem(path, got, environment_ + 3, WIN32_PATH_LIMIT, lossless);
        // A path that the OEM code page cannot spell is tried by its short name, which
        // Windows makes of such characters where the volume keeps short names.
        wchar_t shortPath[WIN32_PATH_LIMIT + 1];
        DWORD shortLength = lossless ? 0 : GetShortPathNameW(path, shortPath, WIN32_PATH_LIMIT + 1);
        if (shortLength > 0 && shortLength <= WIN32_PATH_LIMIT)
            pathLength = toOem(shortPath, shortLength, environment_ + 3, WIN32_PATH_LIMIT, lossless);
        if (!lossless || pathLength >= WIN32_PATH_LIMIT) pathLength = 0;
    }
    pathKnown_ = pathLength > 0;
    environment_[0] = 0x00;
    environment_[1] = pathKnown_ ? 1 : 0;
    environment_[2] = 0x00;
    environment_[3 + pathLength] = 0x00;
    environmentSize_ = 3 + pathLength + 1;
}

Win32Host::~Win32Host() {
    flushConsole();
    for (void*& file : openFiles_) {
        if (file != nullptr) CloseHandle(file);
        file = nullptr;
    }
    releaseChain();
    delete[] tail_;
}

std::uint8_t Win32Host::dosMajorVersion() { return pathKnown_ ? DOS_VERSION_WITH_PATH : DOS_VERSION_WITHOUT_PATH; }

std::optional<Handle> Win32Host::open(const char* dosPath) {
    wchar_t path[WIN32_PATH_LIMIT + 1];
    if (tail_ == nullptr || !hostPath(dosPath, std::strlen(dosPath), path)) return std::nullopt;
    HANDLE file = CreateFileW(path, GENERIC_READ, SHARE_ALL, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return std::nullopt;
    FileId id;
    DWORD attributes = 0, links = 0;
    if (identify(file, id, attributes, links) && readFileCount_ < OPEN_FILE_LIMIT) readFiles_[readFileCount_++] = id;
    return adopt(file);
}

// Checks the directories that the path's text before `prefixEnd` names, behind the
// first `trustedLength` characters (the user's own prefix, links and all): each must
// be a directory, not a reparse point (a symbolic link or a junction), which is not
// followed. They stay held until another chain is asked for.
bool Win32Host::holdChain(const char* dosPath, std::size_t prefixEnd, std::size_t trustedLength) {
    if (prefixEnd > WIN32_PATH_LIMIT) return false;
    std::size_t trusted = trustedLength < prefixEnd ? trustedLength : prefixEnd;
    if (chainHeld_ && chainTrusted_ == trusted && chainPrefixLength_ == prefixEnd &&
        std::memcmp(chainPrefix_, dosPath, prefixEnd) == 0)
        return true;
    releaseChain();
    DosPathComponents components(std::string_view(dosPath, prefixEnd));
    DosPathComponent component;
    wchar_t path[WIN32_PATH_LIMIT + 1];
    while (components.next(component)) {
        if (component.end <= trustedLength) continue;
        if (chainCount_ == CHAIN_LIMIT || !hostPath(dosPath, component.end, path)) {
            releaseChain();
            return false;
        }
        // Without leave to delete: while it is held, nobody moves or replaces it.
        HANDLE directory = CreateFileW(path, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                       nullptr);
        if (directory == INVALID_HANDLE_VALUE) {
            releaseChain();
            return false;
        }
        chain_[chainCount_++] = directory;
        FileId id;
        DWORD attributes = 0, links = 0;
        if (!identify(directory, id, attributes, links) || !(attributes & FILE_ATTRIBUTE_DIRECTORY) ||
            isLink(attributes) || isLink(GetFileAttributesW(path))) {
            releaseChain();
            return false;
        }
    }
    std::memcpy(chainPrefix_, dosPath, prefixEnd);
    chainPrefixLength_ = prefixEnd;
    chainTrusted_ = trusted;
    chainHeld_ = true;
    return true;
}

void Win32Host::releaseChain() {
    for (std::size_t i = 0; i < chainCount_; ++i) CloseHandle(chain_[i]);
    chainCount_ = 0;
    chainHeld_ = false;
}

std::optional<Handle> Win32Host::create(const char* dosPath, std::size_t trustedLength) {
    // The path is on the console before its file exists.
    flushConsole();
    std::string_view dos(dosPath);
    DosPathComponents components(dos);
    std::string_view leaf = components.last();
    // DOS creates no file whose name holds a wildcard or another refused character, and
    // Windows would hand a device for a name it reserves.
    if (tail_ == nullptr || leaf.empty() || common::isRefusedByDos(leaf) || isReservedByWindows(leaf)) return std::nullopt;
    wchar_t path[WIN32_PATH_LIMIT + 1];
    if (!holdChain(dosPath, components.lastStart(), trustedLength) || !hostPath(dosPath, dos.size(), path))
        return std::nullopt;
    for (int attempt = 0; attempt < 2; ++attempt) {
        // What stands at the name, itself: a reparse point opens as the link, not what
        // it points at.
        HANDLE file = CreateFileW(path, GENERIC_WRITE, SHARE_ALL, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            if (GetLastError() != ERROR_FILE_NOT_FOUND) return std::nullopt;
            std::optional<Handle> made = createNew(path);
            // One made meanwhile by someone else is looked at once more.
            if (made || GetLastError() != ERROR_FILE_EXISTS) return made;
            continue;
        }
        FileId id;
        DWORD attributes = 0, links = 0;
        bool known = identify(file, id, attributes, links);
        bool link = isLink(attributes) || isLink(GetFileAttributesW(path));
        bool directory = attributes & FILE_ATTRIBUTE_DIRECTORY;
        if (!known || isReadFile(id) || (directory && !link)) {
            CloseHandle(file);
            return std::nullopt;
        }
        // Only a file of one link is written through. A link, or a file that other names
        // share, is replaced by the new file, so no other name's bytes change.
        if (link || links != 1) {
            CloseHandle(file);
            if (!(directory ? RemoveDirectoryW(path) : DeleteFileW(path))) return std::nullopt;
            return createNew(path);
        }
        LARGE_INTEGER start{};
        if (!SetFilePointerEx(file, start, nullptr, FILE_BEGIN) || !SetEndOfFile(file)) {
            CloseHandle(file);
            return std::nullopt;
        }
        return adopt(file);
    }
    return std::nullopt;
}

// A new file at a name where nothing stands: nothing there is written through.
std::optional<Handle> Win32Host::createNew(const wchar_t* path) {
    HANDLE file = CreateFileW(path, GENERIC_WRITE, SHARE_ALL, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return std::nullopt;
    return adopt(file);
}

std::optional<Handle> Win32Host::adopt(void* file) {
    for (std::size_t i = 0; i < OPEN_FILE_LIMIT; ++i) {
        if (openFiles_[i] != nullptr) continue;
        openFiles_[i] = file;
        return static_cast<Handle>(i);
    }
    CloseHandle(file);
    return std::nullopt;
}

void* Win32Host::fileOf(Handle handle) const {
    if (handle < 0 || static_cast<std::size_t>(handle) >= OPEN_FILE_LIMIT) return nullptr;
    return openFiles_[handle];
}

bool Win32Host::read(Handle handle, std::uint8_t* buffer, std::size_t count) {
    void* file = fileOf(handle);
    return file != nullptr && readAll(file, buffer, count);
}

bool Win32Host::write(Handle handle, const std::uint8_t* buffer, std::size_t count) {
    void* file = fileOf(handle);
    return file != nullptr && writeAll(file, buffer, count);
}

void Win32Host::seek(Handle handle, std::int64_t offset, SeekOrigin origin) {
    void* file = fileOf(handle);
    if (file == nullptr) return;
    LARGE_INTEGER to;
    to.QuadPart = offset;
    SetFilePointerEx(file, to, nullptr, origin == SeekOrigin::Start ? FILE_BEGIN : FILE_END);
}

void Win32Host::close(Handle handle) {
    void* file = fileOf(handle);
    if (file == nullptr) return;
    CloseHandle(file);
    openFiles_[handle] = nullptr;
}

void Win32Host::makeDirectory(const char* dosPath, std::size_t trustedLength) {
    std::string_view dos(dosPath);
    DosPathComponents components(dos);
    std::string_view leaf = components.last();
    if (tail_ == nullptr || leaf.empty() || !holdChain(dosPath, components.lastStart(), trustedLength)) return;
    // Nor is a directory made whose name DOS refuses or Windows reserves: `VOL.EXE
    // *.TXT`, typed as a spec, makes no directory "*.TXT". One that exists is used.
    if (common::isRefusedByDos(leaf) || isReservedByWindows(leaf)) return;
    wchar_t path[WIN32_PATH_LIMIT + 1];
    if (hostPath(dosPath, dos.size(), path)) CreateDirectoryW(path, nullptr);
}

void Win32Host::writeChar(std::uint8_t c) {
    console_[consoleUsed_++] = c;
    if (consoleUsed_ == CONSOLE_BUFFER_SIZE) flushConsole();
}

int Win32Host::terminate(std::uint8_t code) {
    flushConsole();
    return code;
}

// The bytes as they are: a console shows them in its output code page, a file or a
// pipe gets them unchanged. A console that has gone away costs nothing.
void Win32Host::flushConsole() {
    if (consoleUsed_ == 0) return;
    if (consoleHandle_ != nullptr && consoleHandle_ != INVALID_HANDLE_VALUE)
        (void)writeAll(consoleHandle_, console_, consoleUsed_);
    consoleUsed_ = 0;
}

bool Win32Host::isReadFile(const FileId& id) const {
    for (std::size_t i = 0; i < readFileCount_; ++i)
        if (readFiles_[i].volume == id.volume && readFiles_[i].index == id.index) return true;
    return false;
}

}  // namespace sfx::platform
