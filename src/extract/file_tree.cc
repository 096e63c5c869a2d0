#include "extract/file_tree.h"

namespace sfx::extract {
namespace {

class DiskFile : public TreeFile {
public:
    DiskFile(std::vector<platform::OutputDirectory> chain, const platform::OutputDirectory& destination,
             std::string name, const std::set<platform::FileIdentity>& protectedFiles)
        : chain_(std::move(chain)), destination_(destination), name_(std::move(name)),
          protectedFiles_(protectedFiles) {}

    bool exists() const override { return directory().holds(name_); }
    bool create(std::string& reason) override { return file_.create(directory(), name_, reason); }
    bool write(std::span<const std::uint8_t> bytes) override { return file_.write(bytes); }
    platform::Commit commit(bool overwrite, std::string& reason) override {
        return file_.commit(overwrite, protectedFiles_, reason);
    }
    const std::string& reason() const override { return file_.reason(); }
    bool outOfSpace() const override { return file_.outOfSpace(); }
    bool setAttributes(std::uint32_t mode, const volume::Timestamp& mtime) override {
        return file_.setAttributes(mode, mtime.seconds, mtime.nanoseconds);
    }

private:
    const platform::OutputDirectory& directory() const { return chain_.empty() ? destination_ : chain_.back(); }

    std::vector<platform::OutputDirectory> chain_;  // the directories below the destination
    const platform::OutputDirectory& destination_;
    std::string name_;
    const std::set<platform::FileIdentity>& protectedFiles_;
    platform::PendingFile file_;  // declared last: it borrows the directory, so goes first
};

}  // namespace

std::optional<std::uint64_t> FileTree::freeSpace() const {
    std::uint64_t bytes = 0;
    if (!destination_.valid() || !destination_.freeBytes(bytes)) return std::nullopt;
    return bytes;
}

bool FileTree::open(std::string& reason) {
    destination_ = platform::OutputDirectory::openDestination(path_, reason);
    return destination_.valid();
}

bool FileTree::chainTo(const std::vector<std::string>& components, std::size_t count,
                       std::vector<platform::OutputDirectory>& chain, std::string& reason) const {
    chain.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        chain.push_back((chain.empty() ? destination_ : chain.back()).child(components[i], reason));
        if (!chain.back().valid()) return false;
    }
    return true;
}

bool FileTree::makeDirectory(const std::vector<std::string>& components, std::string& reason) {
    std::vector<platform::OutputDirectory> chain;
    return chainTo(components, components.size(), chain, reason);
}

bool FileTree::setDirectoryAttributes(const std::vector<std::string>& components, std::uint32_t mode,
                                      const volume::Timestamp& mtime, std::string& reason) {
    std::vector<platform::OutputDirectory> chain;
    if (!chainTo(components, components.size(), chain, reason)) return false;
    return (chain.empty() ? destination_ : chain.back()).setAttributes(mode, mtime.seconds, mtime.nanoseconds, reason);
}

platform::Commit FileTree::makeSymbolicLink(const std::vector<std::string>& components, const std::string& target,
                                            const volume::Timestamp& mtime, bool overwrite, std::string& reason) {
    std::vector<platform::OutputDirectory> chain;
    if (components.empty() || !chainTo(components, components.size() - 1, chain, reason))
        return platform::Commit::Failed;
    return (chain.empty() ? destination_ : chain.back())
        .makeSymbolicLink(components.back(), target, mtime.seconds, mtime.nanoseconds, overwrite, reason);
}

platform::Commit FileTree::makeHardLink(const std::vector<std::string>& components,
                                        const std::vector<std::string>& existing, bool overwrite, std::string& reason) {
    std::vector<platform::OutputDirectory> chain, from;
    if (components.empty() || existing.empty() || !chainTo(components, components.size() - 1, chain, reason) ||
        !chainTo(existing, existing.size() - 1, from, reason))
        return platform::Commit::Failed;
    return (chain.empty() ? destination_ : chain.back())
        .makeHardLink(components.back(), from.empty() ? destination_ : from.back(), existing.back(), overwrite, reason);
}

std::unique_ptr<TreeFile> FileTree::place(const std::vector<std::string>& components, std::string& reason) {
    // The directories below the destination, none of them followed as a link.
    std::vector<platform::OutputDirectory> chain;
    chain.reserve(components.size());
    for (std::size_t i = 0; i + 1 < components.size(); ++i) {
        chain.push_back((chain.empty() ? destination_ : chain.back()).child(components[i], reason));
        if (!chain.back().valid()) return nullptr;
    }
    return std::make_unique<DiskFile>(std::move(chain), destination_, components.back(), protectedFiles_);
}

}  // namespace sfx::extract
