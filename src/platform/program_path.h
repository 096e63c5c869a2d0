// The program's own path, found the host's way: the stub's environment block carries
// it, and the builder looks for the stub beside itself.
#pragma once

#include <cstddef>
#include <string>

namespace sfx::platform {

// The absolute path of the running program; empty when the host cannot tell it.
std::string programPath();

// The same into `buffer` with its NUL, for a program without the C++ library: its
// length, or 0 when the host cannot tell it or it does not fit in `size` bytes.
std::size_t programPath(char* buffer, std::size_t size);

}  // namespace sfx::platform
