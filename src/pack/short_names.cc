#include "pack/short_names.h"

#include <map>
#include <set>
#include <string_view>

#include "common/dos_upper.h"
#include "pack/dos_name.h"

namespace sfx::pack {

namespace {

constexpr std::size_t BASE_LENGTH = 8;
constexpr std::size_t EXTENSION_LENGTH = 3;

// The characters of `part` that a DOS name can hold, upper-cased; spaces and dots
// dropped, and each run of other characters that DOS refuses (the bytes of one
// UTF-8 character among them) as one `_`.
std::string cleaned(std::string_view part) {
    std::string out;
    bool replacing = false;
    for (char c : part) {
        if (c == ' ' || c == '.') continue;
        if (isDosNameCharacter(static_cast<unsigned char>(c))) {
            out += static_cast<char>(common::dosUpper(static_cast<std::uint8_t>(c)));
            replacing = false;
        } else if (!replacing) {
            out += '_';
            replacing = true;
        }
    }
    return out;
}

struct Parts {
    std::string base;
    std::string extension;
};

// The last dot splits the extension off; leading dots (".profile") are no split.
Parts partsOf(std::string_view name) {
    std::size_t first = name.find_first_not_of('.');
    std::string_view rest = first == std::string_view::npos ? std::string_view() : name.substr(first);
    std::size_t dot = rest.rfind('.');
    if (dot == std::string_view::npos) return {cleaned(rest), {}};
    return {cleaned(rest.substr(0, dot)), cleaned(rest.substr(dot + 1)).substr(0, EXTENSION_LENGTH)};
}

std::string joined(std::string_view base, std::string_view extension) {
    std::string name(base);
    if (!extension.empty()) name.append(".").append(extension);
    return name;
}

// `numbers` keeps, for each base and extension, the last number given, so that many
// names of one base cost no search from 1 each.
std::string mappedName(std::string_view hostName, const std::set<std::string>& taken,
                       std::map<std::string, unsigned>& numbers) {
    Parts parts = partsOf(hostName);
    if (!parts.base.empty()) {
        std::string plain = joined(parts.base.substr(0, BASE_LENGTH), parts.extension);
        if (!taken.count(plain)) return plain;
    }
    unsigned& number = numbers[joined(parts.base, parts.extension)];
    for (;;) {
        std::string suffix = "_" + std::to_string(++number);
        std::string name = joined(parts.base.substr(0, BASE_LENGTH - suffix.size()) + suffix, parts.extension);
        if (!taken.count(name)) return name;
    }
}

}  // namespace

std::vector<std::string> shortNames(std::span<const std::string> hostNames) {
    std::vector<std::string> names(hostNames.size());
    std::set<std::string> taken;
    // Valid names first, so that no mapped name takes the name of a later sibling.
    for (std::size_t i = 0; i < hostNames.size(); ++i) {
        std::string reason;
        std::optional<std::string> dosName = toDosName(hostNames[i], reason);
        if (dosName && taken.insert(*dosName).second) names[i] = *dosName;
    }
    std::map<std::string, unsigned> numbers;
    for (std::size_t i = 0; i < hostNames.size(); ++i) {
        if (!names[i].empty()) continue;
        names[i] = mappedName(hostNames[i], taken, numbers);
        taken.insert(names[i]);
    }
    return names;
}

}  // namespace sfx::pack
