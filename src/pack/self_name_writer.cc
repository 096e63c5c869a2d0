/*
 * Finds the marked name field inside a stub image and fills it with a NUL-padded file name. The
 * search yields an offset, and the write checks both name and bounds before it changes a byte, so
 * a failed call leaves the stub as it was. The name itself is derived separately and must be ready
 * before the write.
 */
#include "pack/self_name_writer.h"

#include <algorithm>
#include <string>

#include "common/dos_upper.h"
#include "common/escaped_text.h"
#include "pack/short_names.h"
#include "volume/self_name_field.h"

namespace sfx::pack {

using volume::SELF_NAME_FIELD_SIZE;

BuildStatus findMarkedSelfName(std::span<const std::uint8_t> stub, std::size_t& at) {
    using volume::SELF_NAME_MARKER_SIZE;
    std::optional<std::size_t> marker = volume::findSelfNameMarker(stub);
    // The room behind the marker is checked here, so the offset handed back has a whole field
    // after it.
    if (!marker || stub.size() - *marker < SELF_NAME_MARKER_SIZE + SELF_NAME_FIELD_SIZE)
        return BuildStatus::failure("the stub has no name field");
    // Searching from one byte past the first hit also catches an overlapping second marker; with
    // two, the right field would be ambiguous.
    if (volume::findSelfNameMarker(stub, *marker + 1))
        return BuildStatus::failure("the stub's name field marker occurs more than once");
    at = *marker + SELF_NAME_MARKER_SIZE;
    return BuildStatus::success();
}

BuildStatus writeSelfName(std::span<std::uint8_t> stub, std::size_t at, std::string_view name) {
    if (name.empty() || name.size() > SELF_NAME_FIELD_SIZE - 1)
        return BuildStatus::failure("the volume's name '" + common::escapedText(name) + "' does not fit the stub's " +
                                    std::to_string(SELF_NAME_FIELD_SIZE - 1) +
                                    "-character name field, the name the volume opens when it cannot tell its own "
                                    "path; give -o a name of at most " +
                                    std::to_string(SELF_NAME_FIELD_SIZE - 1) +
                                    " characters, an 8.3 name such as ARCHIVE.EXE");
    // The first test must precede the subtraction, which is unsigned and would wrap for an offset
    // past the end.
    if (at > stub.size() || stub.size() - at < SELF_NAME_FIELD_SIZE)
        return BuildStatus::failure("the stub's name field would run past its end");
    auto field = stub.begin() + static_cast<std::ptrdiff_t>(at);
    // Clearing the whole field first removes a longer earlier name and leaves at least one NUL
    // behind a name of 12 characters.
    std::fill(field, field + SELF_NAME_FIELD_SIZE, 0);
    std::copy(name.begin(), name.end(), field);
    return BuildStatus::success();
}

std::optional<std::string> selfNameFor(std::string_view fileName, std::size_t number, bool findsItself) {
    if (!fileName.empty() && fileName.size() < SELF_NAME_FIELD_SIZE) return common::dosUpper(fileName);
    if (!findsItself) return std::nullopt;
    std::string name(fileName);
    const std::string suffix = number == 0 ? "" : "_" + std::to_string(number);
    // The volume number is taken off before shortening and put back afterwards, since shortening
    // could cut it away. A name whose only dot comes first counts as all stem.
    if (!suffix.empty()) {
        const std::size_t dot = name.rfind('.');
        const std::size_t stemEnd = dot == std::string::npos || dot == 0 ? name.size() : dot;
        if (stemEnd >= suffix.size() && name.compare(stemEnd - suffix.size(), suffix.size(), suffix) == 0)
            name.erase(stemEnd - suffix.size(), suffix.size());
    }
    const std::string shortName = shortNames(std::span<const std::string>(&name, 1))[0];
    const std::size_t dot = shortName.find('.');
    std::string base = shortName.substr(0, dot);
    const std::string extension = dot == std::string::npos ? "" : shortName.substr(dot);
    if (base.empty()) base = "SFX";
    constexpr std::size_t BASE_LENGTH = 8;
    // The base gives up as many characters as the suffix needs: with "_2", 8 - 2 = 6 are kept, so
    // the result's base stays within 8.
    return base.substr(0, BASE_LENGTH - suffix.size()) + suffix + extension;
}

BuildStatus setFallbackSelfName(std::vector<std::uint8_t>& stub, std::string_view name) {
    std::size_t at = 0;
    if (BuildStatus found = findMarkedSelfName(stub, at); !found.ok) return found;
    return writeSelfName(stub, at, name);
}

}  // namespace sfx::pack
