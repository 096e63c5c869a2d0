#include "platform/interrupt_cleanup.h"

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "support/scratch_directory.h"

namespace fs = std::filesystem;

namespace {

// A set of a few hundred floppies holds a temporary for each of its volumes until the
// last is written: every one of them goes when a signal ends the build.
TEST(InterruptCleanup, AsManyFilesAsStandAtOnceAreAllRemoved) {
    sfx::testing::ScratchDirectory scratch("interrupt");
    const fs::path directory = scratch.path();
    for (int files : {5, 1000}) {
        EXPECT_EXIT(
            {
                sfx::platform::removeOnInterrupt();
                const int directoryFd = open(directory.c_str(), O_RDONLY | O_DIRECTORY);
                for (int i = 0; i < files; ++i) {
                    int number = 0;
                    std::string name;
                    int registration = -1;
                    const int fd = sfx::platform::createRegistered(
                        directoryFd, [&] { return ".tmp-" + std::to_string(i) + "-" + std::to_string(number++); },
                        O_WRONLY, 0600, name, registration);
                    if (fd < 0 || registration < 0) std::exit(3);
                    close(fd);
                }
                raise(SIGTERM);
                std::exit(0);
            },
            ::testing::ExitedWithCode(128 + SIGTERM), "");
        EXPECT_TRUE(fs::is_empty(directory)) << files << " files";
    }
}

}  // namespace
