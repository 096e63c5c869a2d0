/*
 * Holds the table of build targets and recognises an executable's format from its first bytes.
 * Lookups by target or name return rows of the static table, so their references and pointers stay
 * valid for the whole run. For a volume, the bytes before its directory are read once and serve
 * both the marker search and the header check, which branches on the leading magic bytes to the
 * ELF or MZ reader.
 */
#include "reader/stub_target.h"

#include <algorithm>
#include <vector>

#include "volume/self_name_field.h"

namespace sfx::reader {
namespace {

// Each StubTarget needs a row here, since targetRow dereferences its search result without testing
// for the end.
constexpr TargetRow TARGETS[] = {
    {StubTarget::LinuxX86_64, "linux-x86_64", "sfxstub-linux-x86_64", "Linux on x86-64"},
    {StubTarget::LinuxAarch64, "linux-aarch64", "sfxstub-linux-aarch64", "Linux on 64-bit ARM"},
    {StubTarget::WindowsX86_64, "windows-x86_64", "sfxstub-windows-x86_64.exe", "Windows on x86-64"},
    {StubTarget::Dos, "dos", "SFXSTUB.EXE", "DOS 2.0 or later on an 8086"},
};

// A stub is small; a volume whose directory lies further in is searched this far.
constexpr std::uint64_t STUB_SEARCH_LIMIT = 16u << 20;

// The caller makes sure that at + 1 lies within the bytes.
std::uint32_t le16(std::span<const std::uint8_t> bytes, std::size_t at) {
    return std::uint32_t(bytes[at] | bytes[at + 1] << 8);
}

std::uint32_t le32(std::span<const std::uint8_t> bytes, std::size_t at) {
    // le16 returns an unsigned 32-bit value, so shifting the upper half by 16 cannot overflow a
    // signed int.
    return le16(bytes, at) | le16(bytes, at + 2) << 16;
}

// The machine fields' values of the formats' own tables.
constexpr std::uint32_t ELF_X86_64 = 62, ELF_AARCH64 = 183, ELF_386 = 3, ELF_ARM = 40;
constexpr std::uint32_t PE_X86_64 = 0x8664, PE_ARM64 = 0xAA64, PE_386 = 0x14C;

StubKind elfKind(std::span<const std::uint8_t> head) {
    // The machine field takes bytes 18 and 19, so 20 bytes are the least that can be read.
    if (head.size() < 20) return {std::nullopt, "ELF, cut short"};
    if (head[5] != 1) return {std::nullopt, "ELF, big-endian"};
    switch (le16(head, 18)) {
    case ELF_X86_64: return {StubTarget::LinuxX86_64, "ELF for x86-64"};
    case ELF_AARCH64: return {StubTarget::LinuxAarch64, "ELF for aarch64"};
    case ELF_386: return {std::nullopt, "ELF for 32-bit x86"};
    case ELF_ARM: return {std::nullopt, "ELF for 32-bit ARM"};
    default: return {std::nullopt, "ELF for machine " + std::to_string(le16(head, 18))};
    }
}

StubKind mzKind(std::span<const std::uint8_t> head) {
    // A Windows program begins as a DOS one, whose header points at the PE header.
    if (head.size() >= 0x40) {
        std::uint32_t at = le32(head, 0x3C);
        // The 6 covers the four signature bytes and the two of the machine field. With 0x200
        // bytes, the last offset accepted is 0x1FA. The size is at least 0x40 here, so the
        // subtraction cannot wrap.
        if (at >= 0x40 && at <= head.size() - 6 && head[at] == 'P' && head[at + 1] == 'E' && head[at + 2] == 0 &&
            head[at + 3] == 0) {
            switch (le16(head, at + 4)) {
            case PE_X86_64: return {StubTarget::WindowsX86_64, "PE for x86-64"};
            case PE_ARM64: return {std::nullopt, "PE for ARM64"};
            case PE_386: return {std::nullopt, "PE for 32-bit x86"};
            default: return {std::nullopt, "PE for machine " + std::to_string(le16(head, at + 4))};
            }
        }
    }
    // Also reached when the header is too short or its offset leads to no PE signature within the
    // bytes at hand.
    return {StubTarget::Dos, "MZ (DOS)"};
}

}  // namespace

std::span<const TargetRow> stubTargets() { return TARGETS; }

const TargetRow& targetRow(StubTarget target) {
    return *std::find_if(std::begin(TARGETS), std::end(TARGETS),
                         [target](const TargetRow& row) { return row.target == target; });
}

const TargetRow* targetNamed(std::string_view name) {
    // The comparison is of contents and exact in case, so "DOS" finds no row.
    for (const TargetRow& row : TARGETS)
        if (name == row.name) return &row;
    return nullptr;
}

// Settled when sfx is compiled, not by asking the running system.
std::optional<StubTarget> hostTarget() {
#if defined(__linux__) && defined(__x86_64__)
    return StubTarget::LinuxX86_64;
#elif defined(__linux__) && defined(__aarch64__)
    return StubTarget::LinuxAarch64;
#elif defined(_WIN64) && defined(__x86_64__)
    return StubTarget::WindowsX86_64;
#else
    return std::nullopt;
#endif
}

StubKind stubKindOf(std::span<const std::uint8_t> head) {
    if (head.size() >= 4 && head[0] == 0x7F && head[1] == 'E' && head[2] == 'L' && head[3] == 'F')
        return elfKind(head);
    // Both byte orders of the signature, "MZ" and "ZM", are accepted.
    if (head.size() >= 2 && ((head[0] == 'M' && head[1] == 'Z') || (head[0] == 'Z' && head[1] == 'M')))
        return mzKind(head);
    if (head.size() >= 2 && head[0] == '#' && head[1] == '!') return {std::nullopt, "a script"};
    return {std::nullopt, head.empty() ? "nothing" : "no executable header known here"};
}

VolumeStub volumeStub(const VolumeFile& volume) {
    const std::uint64_t length = std::min<std::uint64_t>(volume.directoryOffset(), STUB_SEARCH_LIMIT);
    std::vector<std::uint8_t> stub(length);
    // After a failed read the empty buffer yields no marker and the format "nothing", so the
    // caller gets an answer rather than an error.
    if (!volume.readAt(0, stub)) stub.clear();
    return {volume::findSelfNameMarker(stub).has_value(), stubKindOf(stub)};
}

}  // namespace sfx::reader
