// A volume's stub: its bytes, which a build may take for its own volumes, and the name
// that it carries in its fallbackSelfName field, found behind the field's marker in the
// bytes before the directory.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "reader/volume_file.h"

namespace sfx::reader {

// The field's name, up to its NUL; none when the stub holds no marker (a stub of
// another make) or the field is empty.
std::optional<std::string> stubSelfName(const VolumeFile& volume);

struct StubBytes {
    std::vector<std::uint8_t> bytes;
    std::string problem;  // why there are none; empty when there are
};

// The bytes before the directory and the first member, whichever comes first. The
// directory must be sound, since its member offsets say where the members begin.
StubBytes stubBytesOf(const VolumeFile& volume);

}  // namespace sfx::reader
