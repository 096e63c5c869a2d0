#include "reader/display_name.h"

#include "common/escaped_text.h"

namespace sfx::reader {

std::string escapeName(std::string_view name) { return common::escapedText(name); }

}  // namespace sfx::reader
