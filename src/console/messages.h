// The message table: the banner and the words of the report lines, byte for byte.
// Report lines end LF CR; the banner alone ends CR LF LF.
#pragma once

namespace sfx::console {

inline constexpr char MSG_BANNER[] =
    "VOSKETT SFX 2.15 Self-extracting volume, host edition\r\n\n";
inline constexpr char MSG_OPEN[] = " Open";
inline constexpr char MSG_CRC[] = " CRC";
inline constexpr char MSG_READ[] = " Read";
inline constexpr char MSG_WRITE[] = " Write";
inline constexpr char MSG_FILE_ERROR[] = " File Error!\n\r";
inline constexpr char MSG_LINE_END[] = "\n\r";

}  // namespace sfx::console
