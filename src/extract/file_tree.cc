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

private:
    const platform::OutputDirectory& directory() const { return chain_.empty() ? destination_ : chain_.back(); }

    std::vector<platform::OutputDirectory> chain_;  // the directories below the destination
    const platform::OutputDirectory& destination_;
    std::string name_;
    const std::set<platform::FileIdentity>& protectedFiles_;
    platform::PendingFile file_;  // declared last: it borrows the directory, so goes first
};

}  // namespace

bool FileTree::open(std::string& reason) {
    destination_ = platform::OutputDirectory::openDestination(path_, reason);
    return destination_.valid();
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
