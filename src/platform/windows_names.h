// What Windows does with the text it hands a program and the names it is asked to
// create, apart from any call to it: kept here so that the rules are tested on every
// host, while the Win32 backend (win32/) applies them.
#pragma once

#include <cstddef>
#include <string_view>

namespace sfx::platform {

// The names that Windows gives to its devices in every directory: CON, PRN, AUX, NUL,
// COM1 to COM9 and LPT1 to LPT9, in any case, alone or with an extension ("CON.TXT"
// is the console too). A file or directory of such a name is never created: the
// create would reach the device.
bool isReservedByWindows(std::string_view component);

// Where the arguments begin in a command line as GetCommandLineW gives it: behind the
// program's own name, quoted or not, and the blanks after it, as the C run-time
// splits it. Within the name a double quote only opens or closes a quoted part; the
// name ends at the first space or tab outside quotes.
std::size_t commandTailStart(std::u16string_view commandLine);

}  // namespace sfx::platform
