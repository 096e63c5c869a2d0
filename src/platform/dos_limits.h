// What DOS itself does to a run that a modern host does not: its 80-byte paths and
// specs, its 127-byte command tail, its names cut to 8.3, and its devices, which stand
// at their names in every directory. A backend that runs a volume as DOS would
// applies these; the rules are kept apart from any call so that they are tested alone.
#pragma once

#include <cstddef>
#include <string_view>

namespace sfx::platform {

// A DOS path holds 79 characters and a NUL: the size of pathBuffer and specBuffer.
constexpr std::size_t DOS_PATH_LIMIT = 80;
// The command tail is at most 127 bytes with its CR, and DOS puts a space in front of
// the arguments: 125 characters of them reach the program.
constexpr std::size_t DOS_TAIL_TEXT_LIMIT = 125;
// DOS keeps the first 8 characters of a name and the first 3 of its extension.
constexpr std::size_t DOS_NAME_LENGTH = 8;
constexpr std::size_t DOS_EXTENSION_LENGTH = 3;

// The devices DOS names in every directory: CON, PRN, AUX, NUL and CLOCK$, and the
// ports COM1 to COM9 and LPT1 to LPT9 as Windows reserves them all, in any case,
// alone or with an extension ("NUL.TXT" is the null device too). The DOS stub
// creates no file and makes no directory of such a name.
bool isDosDevice(std::string_view component);

// `path` with each component cut to 8.3 as DOS cuts it when it makes or creates a
// name ("LONGNAME1.TEXT" becomes "LONGNAME.TEX"), into `out`, which holds at least
// path.size() + 1 bytes; the drive, the separators, "." and ".." stay. False when a
// component holds a second dot: DOS finds no such name, so nothing is made or created.
bool cutToDosNames(std::string_view path, char* out, std::size_t& length);

}  // namespace sfx::platform
