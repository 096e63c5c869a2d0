#include "driver/self_name.h"

namespace {

namespace volume = sfx::volume;

// Evaluated while compiling: the marker's bytes appear in the program only as the
// field's own.
constexpr volume::SelfNameField unsetField(const char* name) {
    volume::SelfNameField field{};
    for (std::size_t i = 0; i < volume::SELF_NAME_MARKER_SIZE; ++i) field.marker[i] = volume::SELF_NAME_MARKER[i];
    for (std::size_t i = 0; name[i] != 0 && i + 1 < volume::SELF_NAME_FIELD_SIZE; ++i) field.name[i] = name[i];
    return field;
}

}  // namespace

// The field lies in the program's data as its bytes stand, the marker once. It is read
// through volatile, so the compiler keeps those bytes rather than the name it was
// built with.
extern "C" {
constinit volatile sfx::volume::SelfNameField sfxSelfNameField = unsetField("SFXSTUB");
}

namespace sfx::driver {

SelfName ownFallbackSelfName() {
    SelfName name{};
    for (std::size_t i = 0; i + 1 < name.size(); ++i) name[i] = sfxSelfNameField.name[i];
    return name;
}

}  // namespace sfx::driver
