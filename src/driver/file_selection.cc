#include "driver/file_selection.h"

#include "common/copy_upper.h"
#include "driver/command_line.h"

namespace sfx::driver {

Selection loadSpec(std::span<const std::uint8_t> tail, std::size_t currentSpec, bool recurse,
                   std::span<std::uint8_t> specBuffer) {
    common::CopyResult copy = common::copyUpper(tokenText(tail, currentSpec), specBuffer);
    if (!copy.fits) return {specBuffer, false, 0, true, recurse};
    std::size_t d = 0;
    // Only the last backslash splits the spec: the directory part keeps it, as stored
    // group names do.
    for (std::size_t k = copy.length; k > 0; --k)
        if (specBuffer[k - 1] == '\\') {
            d = k;
            break;
        }
    return {specBuffer, true, d, specBuffer[d] == 0, recurse};
}

bool matchGroup(const Selection& selection, const std::uint8_t* groupName) {
    if (!selection.fits) return false;
    if (selection.nameEmpty) return true;
    // Stops at the first difference, so it never reads past the name's NUL.
    for (std::size_t i = 0; i < selection.directoryLength; ++i)
        if (groupName[i] != selection.spec[i]) return false;
    return groupName[selection.directoryLength] == 0 || selection.recurse;
}

bool matchName(const Selection& selection, const std::uint8_t* fileName) {
    if (!selection.fits) return false;
    if (selection.nameEmpty) return true;
    const std::uint8_t* p = selection.spec.data() + selection.directoryLength;
    const std::uint8_t* f = fileName;
    for (;;) {
        std::uint8_t c = *p++;
        switch (c) {
            case 0: return *f == 0;
            case '*':
                while (*f != 0 && *f != '.') ++f;
                break;
            case '?':
                if (*f != 0 && *f != '.') ++f;
                break;
            case '.':
                // A "." of the pattern matches the name's "." or the name's end.
                if (*f == 0) break;
                if (*f != '.') return false;
                ++f;
                break;
            default:
                if (*f != c) return false;
                ++f;
                break;
        }
    }
}

}  // namespace sfx::driver
