#include "pack/self_name_writer.h"

#include <algorithm>
#include <string>

#include "volume/self_name_field.h"

namespace sfx::pack {

BuildStatus setFallbackSelfName(std::vector<std::uint8_t>& stub, std::string_view name) {
    using volume::SELF_NAME_FIELD_SIZE;
    using volume::SELF_NAME_MARKER;
    using volume::SELF_NAME_MARKER_SIZE;
    if (name.empty() || name.size() > SELF_NAME_FIELD_SIZE - 1)
        return BuildStatus::failure("the volume's name '" + std::string(name) + "' does not fit the stub's " +
                                    std::to_string(SELF_NAME_FIELD_SIZE - 1) + "-character name field");
    const auto* marker = reinterpret_cast<const std::uint8_t*>(SELF_NAME_MARKER);
    auto found = std::search(stub.begin(), stub.end(), marker, marker + SELF_NAME_MARKER_SIZE);
    if (found == stub.end() || std::size_t(stub.end() - found) < SELF_NAME_MARKER_SIZE + SELF_NAME_FIELD_SIZE)
        return BuildStatus::failure("the stub has no name field");
    if (std::search(found + 1, stub.end(), marker, marker + SELF_NAME_MARKER_SIZE) != stub.end())
        return BuildStatus::failure("the stub's name field marker occurs more than once");
    auto field = found + SELF_NAME_MARKER_SIZE;
    std::fill(field, field + SELF_NAME_FIELD_SIZE, 0);
    std::copy(name.begin(), name.end(), field);
    return BuildStatus::success();
}

}  // namespace sfx::pack
