// The characters that DOS refuses in a name, one list for the stub, which makes no
// such directory and creates no such file, for the reader and extractor, which say so,
// and for the builder, which stores no such name.
#pragma once

#include <string_view>

namespace sfx::common {

// The wildcards and the rest of the builder's list, less the backslash, slash, colon
// and dot, which have their roles in a path, and the vertical bar, which the stub's
// upper-casing has already turned into a backslash.
constexpr std::string_view DOS_REFUSED_CHARACTERS = "\"*+,;<=>?[]";

// Whether `component` holds one of them. No such component is ever made.
constexpr bool isRefusedByDos(std::string_view component) {
    return component.find_first_of(DOS_REFUSED_CHARACTERS) != std::string_view::npos;
}

}  // namespace sfx::common
