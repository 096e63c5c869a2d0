// The program's own path, found the host's way: the stub's environment block carries
// it, and the builder looks for the stub beside itself.
#pragma once

#include <string>

namespace sfx::platform {

// The absolute path of the running program; empty when the host cannot tell it.
std::string programPath();

}  // namespace sfx::platform
