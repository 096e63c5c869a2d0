/*
 * Runs the stub's driver over a Win32 host, built without arguments.
 */
#include "driver/run_stub.h"
#include "platform/win32/win32_host.h"

int main() {
    sfx::platform::Win32Host host;
    return sfx::driver::runStub(host);
}
