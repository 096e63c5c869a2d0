// Whether the builder's messages reach a person: a progress bar is drawn only on a
// terminal, as wide as it is.
#pragma once

namespace sfx::platform {

// The width in columns of the terminal on standard error; 0 when it is none.
int standardErrorTerminalWidth();

}  // namespace sfx::platform
