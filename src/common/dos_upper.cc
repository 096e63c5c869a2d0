/*
 * Applies the header's single-byte conversion across a whole string, keeping its length.
 */
#include "common/dos_upper.h"

namespace sfx::common {

std::string dosUpper(std::string_view name) {
    std::string upper(name);
    for (char& c : upper) c = static_cast<char>(dosUpper(static_cast<std::uint8_t>(c)));
    return upper;
}

}  // namespace sfx::common
