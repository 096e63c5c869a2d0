#include <sys/ioctl.h>
#include <unistd.h>

#include "platform/terminal.h"

namespace sfx::platform {

int standardErrorTerminalWidth() {
    if (!isatty(STDERR_FILENO)) return 0;
    struct winsize size {};
    // A terminal that does not tell its size is taken as the classic 80 columns.
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return 80;
    return size.ws_col;
}

}  // namespace sfx::platform
