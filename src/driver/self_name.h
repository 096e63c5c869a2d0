// The stub's own fallbackSelfName field, which the builder finds by its marker in the
// stub's executable and sets to each volume's own name.
#pragma once

#include <array>

#include "volume/self_name_field.h"

namespace sfx::driver {

using SelfName = std::array<char, volume::SELF_NAME_FIELD_SIZE>;

// The name that the builder wrote into this program's field, NUL-terminated.
SelfName ownFallbackSelfName();

}  // namespace sfx::driver
