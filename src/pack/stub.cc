/*
 * Finds the field in a stub that holds the volume's own name, and writes another name into it.
 * hostStub goes by the marker; stubFromVolume tries a given offset, then the volume's name, then
 * the marker. Both keep the offset in the Stub, and namedStub uses it later.
 */
#include "pack/stub.h"

#include <algorithm>
#include <string>

#include "common/dos_upper.h"
#include "pack/self_name_writer.h"
#include "volume/self_name_field.h"

namespace sfx::pack {

namespace {

using volume::SELF_NAME_FIELD_SIZE;

// The one place where `name` stands NUL-padded to the field's length.
std::optional<std::size_t> findName(std::span<const std::uint8_t> stub, const std::string& name, bool& several) {
    // The name needs room for a closing NUL, so 12 characters are the most in a 13-byte field. An
    // empty name would match any run of 13 zero bytes.
    if (name.empty() || name.size() >= SELF_NAME_FIELD_SIZE) return std::nullopt;
    std::vector<std::uint8_t> field(name.begin(), name.end());
    field.resize(SELF_NAME_FIELD_SIZE, 0);
    auto found = std::search(stub.begin(), stub.end(), field.begin(), field.end());
    if (found == stub.end()) return std::nullopt;
    // The second search starts one byte behind the first hit. `several` is written only after a
    // hit, so the caller must set it to false beforehand.
    several = std::search(found + 1, stub.end(), field.begin(), field.end()) != stub.end();
    return std::size_t(found - stub.begin());
}

}  // namespace

BuildStatus hostStub(std::vector<std::uint8_t> bytes, Stub& stub) {
    std::size_t at = 0;
    if (BuildStatus found = findMarkedSelfName(bytes, at); !found.ok) return found;
    stub = Stub{std::move(bytes), at};
    return BuildStatus::success();
}

BuildStatus stubFromVolume(std::vector<std::uint8_t> bytes, std::string_view volumeName,
                           std::optional<std::size_t> nameOffset, Stub& stub) {
    const std::size_t length = bytes.size();
    std::size_t at = 0;
    if (nameOffset) {
        // The first test keeps the subtraction from wrapping below zero. In a stub of 100 bytes,
        // offset 87 leaves 13 and passes, 88 leaves 12 and fails.
        if (*nameOffset > length || length - *nameOffset < SELF_NAME_FIELD_SIZE)
            return BuildStatus::failure("--name-offset " + std::to_string(*nameOffset) + " puts the " +
                                        std::to_string(SELF_NAME_FIELD_SIZE) +
                                        "-byte name field past the end of its " + std::to_string(length) +
                                        "-byte stub");
        at = *nameOffset;
    } else {
        std::string name = common::dosUpper(volumeName);
        bool several = false;
        std::optional<std::size_t> found = findName(bytes, name, several);
        if (several)
            return BuildStatus::failure("its stub holds its name " + name +
                                        " in more than one place; give the field's offset with --name-offset N");
        if (found) {
            at = *found;
        } else if (!findMarkedSelfName(bytes, at).ok) {
            return BuildStatus::failure("its stub does not hold its own name " + name +
                                        " padded with NULs; give the name field's offset with --name-offset N");
        }
    }
    stub = Stub{std::move(bytes), at};
    return BuildStatus::success();
}

BuildStatus namedStub(const Stub& stub, std::string_view name, std::vector<std::uint8_t>& bytes) {
    // The name is written into a copy, so one Stub can serve for many volumes.
    bytes = stub.bytes;
    return writeSelfName(bytes, stub.nameOffset, name);
}

}  // namespace sfx::pack
