/*
 * Builds the output path of a record from its two names by passing each through the stub's copying
 * routine, then judges the result. The joined path is split into components so that each can be
 * checked for characters DOS refuses.
 */
#include "reader/output_name.h"

#include <cstdint>
#include <span>

#include "common/copy_upper.h"
#include "common/name_guard.h"
#include "common/refused_characters.h"

namespace sfx::reader {
namespace {

// The name through copyUpper, as the stub copies it into its path buffer.
std::string stubCopy(const std::string& name) {
    std::vector<std::uint8_t> copy(name.size() + 1);
    common::CopyResult result = common::copyUpper(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(name.data()), name.size()), copy);
    // Only the first result.length bytes belong to the copy; the buffer is one byte longer than
    // the name.
    return std::string(copy.begin(), copy.begin() + static_cast<std::ptrdiff_t>(result.length));
}

bool isSafe(const std::string& copy, common::NameKind kind) {
    return common::isSafeName(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(copy.data()), copy.size()), kind);
}

}  // namespace

OutputName outputNameOf(const std::string& groupName, const std::string& fileName) {
    OutputName name;
    const std::string group = stubCopy(groupName);
    const std::string file = stubCopy(fileName);
    name.path = group + file;
    // The two copies are judged apart, since the guard is told which kind of name it has.
    name.safe = isSafe(group, common::NameKind::Group) && isSafe(file, common::NameKind::File);
    std::string component;
    for (char c : name.path) {
        if (c != '\\') {
            component += c;
            continue;
        }
        name.components.push_back(component);
        component.clear();
    }
    // The last component has no backslash after it, so the loop leaves it unpushed: "SUB\A.TXT"
    // gives "SUB" in the loop and "A.TXT" here.
    name.components.push_back(component);
    name.creatable = true;
    for (const std::string& part : name.components)
        if (common::isRefusedByDos(part)) name.creatable = false;
    return name;
}

}  // namespace sfx::reader
