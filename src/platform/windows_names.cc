/*
 * Applies two Windows text rules without calling Windows: whether a path component names a device,
 * compared in ASCII case only, and where the arguments of a command line start.
 */
#include "platform/windows_names.h"

namespace sfx::platform {

namespace {

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 0x20) : c; }

bool equalsUpper(std::string_view text, std::string_view upperWord) {
    if (text.size() != upperWord.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (upper(text[i]) != upperWord[i]) return false;
    return true;
}

}  // namespace

bool isReservedByWindows(std::string_view component) {
    // The device is named by what stands before the first dot.
    std::size_t dot = component.find('.');
    // Without a dot, find() gives npos and the whole component is the base. "nul.tar.gz" gives
    // "nul" and is reserved; "COM10" has five characters and is not.
    std::string_view base(component.data(), dot < component.size() ? dot : component.size());
    for (std::string_view device : {"CON", "PRN", "AUX", "NUL"})
        if (equalsUpper(base, device)) return true;
    if (base.size() != 4 || base[3] < '1' || base[3] > '9') return false;
    std::string_view kind(base.data(), 3);
    return equalsUpper(kind, "COM") || equalsUpper(kind, "LPT");
}

// For `"a b" x` the result is 6: the quoted space is passed over and the name ends at index 5. An
// unclosed quote runs to the NUL or the end, leaving no arguments.
std::size_t commandTailStart(std::u16string_view commandLine) {
    std::size_t at = 0;
    bool quoted = false;
    for (; at < commandLine.size() && commandLine[at] != 0; ++at) {
        char16_t c = commandLine[at];
        if (c == u'"') quoted = !quoted;
        else if (!quoted && (c == u' ' || c == u'\t')) break;
    }
    while (at < commandLine.size() && (commandLine[at] == u' ' || commandLine[at] == u'\t')) ++at;
    return at;
}

}  // namespace sfx::platform
