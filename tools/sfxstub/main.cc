/*
 * Runs the stub's driver over a POSIX host built from the command line.
 */
#include "driver/run_stub.h"
#include "platform/posix_host.h"

int main(int argc, char** argv) {
    sfx::platform::PosixHost host(argc, argv);
    return sfx::driver::runStub(host);
}
