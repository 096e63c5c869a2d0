#include "platform/dos_path.h"

namespace sfx::platform {

namespace {

bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isSeparator(char c) { return c == '\\' || c == '/'; }

}  // namespace

bool parseDosPath(std::string_view dosPath, DosPath& parsed) {
    parsed = DosPath{};
    if (dosPath.empty()) return false;
    std::size_t at = 0;
    if (dosPath.size() >= 2 && isLetter(dosPath[0]) && dosPath[1] == ':') at = 2;
    if (at < dosPath.size() && isSeparator(dosPath[at])) parsed.absolute = true;
    while (at < dosPath.size()) {
        while (at < dosPath.size() && isSeparator(dosPath[at])) ++at;
        std::size_t start = at;
        while (at < dosPath.size() && !isSeparator(dosPath[at])) ++at;
        if (at > start)
            parsed.components.push_back({std::string(dosPath.substr(start, at - start)), at});
    }
    return true;
}

}  // namespace sfx::platform
