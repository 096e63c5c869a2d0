// Whole runs of the stub through the fake host.
#pragma once

#include <string>

#include "console/messages.h"
#include "driver/run_stub.h"
#include "support/fake_host.h"
#include "support/volume_fixture.h"

namespace sfx::testing {

// Where the fake's default environment block says the program lives.
inline const std::string VOLUME_PATH = "C:\\VOLUME.EXE";
inline const char* const FALLBACK_NAME = "ARCSET_1.EXE";

inline Bytes textBytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

inline int runVolume(FakeHost& host, const Bytes& volume, const std::string& commandLine) {
    host.files[VOLUME_PATH] = volume;
    host.setCommandLine(commandLine);
    return driver::runStub(host, FALLBACK_NAME);
}

// The console behind the banner.
inline std::string reportOf(const FakeHost& host) {
    const std::string banner = console::MSG_BANNER;
    if (host.console.compare(0, banner.size(), banner) != 0) return "<no banner> " + host.console;
    return host.console.substr(banner.size());
}

// The files created in the run, in order.
inline std::vector<std::string> created(const FakeHost& host) {
    std::vector<std::string> paths;
    for (const std::string& entry : host.log)
        if (entry.rfind("create ", 0) == 0) paths.push_back(entry.substr(7));
    return paths;
}

}  // namespace sfx::testing
