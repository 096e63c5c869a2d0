#include "stdout_tree.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace sfx::tool {
namespace {

class StdoutFile : public extract::TreeFile {
public:
    bool exists() const override { return false; }
    bool create(std::uint32_t, std::string&) override { return true; }
    bool write(std::span<const std::uint8_t> bytes) override {
        if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size()) return true;
        reason_ = std::string("standard output: ") + std::strerror(errno);
        return false;
    }
    // What was written stays written: a damaged member's bytes are on the output as
    // far as they were decoded, as with unzip -p; the run's exit code tells.
    platform::Commit commit(bool, std::string& reason) override {
        if (std::fflush(stdout) == 0) return platform::Commit::Done;
        reason = std::string("standard output: ") + std::strerror(errno);
        return platform::Commit::Failed;
    }
    const std::string& reason() const override { return reason_; }

private:
    std::string reason_;
};

}  // namespace

std::unique_ptr<extract::TreeFile> StdoutTree::place(const std::vector<std::string>&, std::string&) {
    return std::make_unique<StdoutFile>();
}

}  // namespace sfx::tool
