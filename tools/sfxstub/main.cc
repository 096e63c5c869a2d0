#include <cstring>

#include "driver/run_stub.h"
#include "platform/posix_host.h"
#include "volume/self_name_field.h"

// The builder finds this field by its marker and writes the volume's own name into it.
// Read through volatile, so the compiler keeps the bytes as the file holds them.
extern "C" {
volatile sfx::volume::SelfNameField sfxSelfNameField = {
    {'\xF5', 'S', 'F', 'X', '-', 'S', 'E', 'L', 'F', '-', 'N', 'A', 'M', 'E', '-', '\xF5'},
    "SFXSTUB"};
}

int main(int argc, char** argv) {
    char fallbackSelfName[sfx::volume::SELF_NAME_FIELD_SIZE];
    for (std::size_t i = 0; i < sizeof fallbackSelfName; ++i)
        fallbackSelfName[i] = sfxSelfNameField.name[i];
    fallbackSelfName[sizeof fallbackSelfName - 1] = '\0';

    sfx::platform::PosixHost host(argc, argv);
    return sfx::driver::runStub(host, fallbackSelfName);
}
