#include "driver/file_selection.h"

#include "driver/command_line.h"
#include "driver/copy_upper.h"

namespace sfx::driver {

SpecSplit loadSpec(const Selection& selection) {
    CopyResult copy = copyUpper(tokenText(selection.tail, selection.currentSpec), selection.specBuffer);
    if (!copy.fits) return {false, 0, true};
    std::size_t d = 0;
    // Only the last backslash splits the spec: the directory part keeps it, as stored
    // group names do.
    for (std::size_t k = copy.length; k > 0; --k)
        if (selection.specBuffer[k - 1] == '\\') {
            d = k;
            break;
        }
    return {true, d, selection.specBuffer[d] == 0};
}

bool matchGroup(const Selection& selection, const std::uint8_t* groupName) {
    SpecSplit split = loadSpec(selection);
    if (!split.fits) return false;
    if (split.nameEmpty) return true;
    // Stops at the first difference, so it never reads past the name's NUL.
    for (std::size_t i = 0; i < split.directoryLength; ++i)
        if (groupName[i] != selection.specBuffer[i]) return false;
    return groupName[split.directoryLength] == 0 || selection.recurse;
}

bool matchName(const Selection& selection, const std::uint8_t* fileName) {
    SpecSplit split = loadSpec(selection);
    if (!split.fits) return false;
    if (split.nameEmpty) return true;
    const std::uint8_t* p = selection.specBuffer.data() + split.directoryLength;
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
