// The name that a volume's stub carries in its fallbackSelfName field, found behind
// the field's marker in the bytes before the directory.
#pragma once

#include <optional>
#include <string>

#include "reader/volume_file.h"

namespace sfx::reader {

// The field's name, up to its NUL; none when the stub holds no marker (a stub of
// another make) or the field is empty.
std::optional<std::string> stubSelfName(const VolumeFile& volume);

}  // namespace sfx::reader
