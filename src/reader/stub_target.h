// The targets a volume is built for, one row each: the name that `sfx build --target`
// takes, the file that holds our stub for it, and the executable format that its
// loader runs, by which `sfx list` tells what a volume's stub is made for.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "reader/volume_file.h"

namespace sfx::reader {

enum class StubTarget { LinuxX86_64, LinuxAarch64, WindowsX86_64, Dos };

struct TargetRow {
    StubTarget target;
    const char* name;      // as --target takes it
    const char* stubFile;  // our stub's file name, beside sfx or where it is installed
    const char* runsOn;    // for help and messages
};

// Every target, in the order the help lists them.
std::span<const TargetRow> stubTargets();

const TargetRow& targetRow(StubTarget target);
// The row named `name`; none for a name that is no target ("host" included).
const TargetRow* targetNamed(std::string_view name);
// The machine's own target, when sfx runs on one of them.
std::optional<StubTarget> hostTarget();

// What a stub is made for, from its executable header: an MZ header with a PE header
// behind it, an MZ header alone (DOS), or an ELF header and its machine field.
struct StubKind {
    std::optional<StubTarget> target;  // none for a format that is none of ours
    std::string format;                // the header in a few words: "ELF for aarch64", "MZ (DOS)"
};
StubKind stubKindOf(std::span<const std::uint8_t> head);

// A volume's stub: ours (it holds the name field's marker) or another make, and what
// its header says it runs on.
struct VolumeStub {
    bool ours = false;
    StubKind kind;
};
VolumeStub volumeStub(const VolumeFile& volume);

}  // namespace sfx::reader
