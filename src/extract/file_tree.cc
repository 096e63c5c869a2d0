/*
 * Writes an extraction's output to disk: it turns lists of path components into open directories,
 * and files, links and attributes are then made relative to those. A call to open sets the
 * destination, and the calls that take components start their walk there, so it has to come first.
 * They share one walk, directoryAt, which keeps the directories it opens in a map under a mutex.
 * Files take a second stage: place hands out an object holding its directory, and the file itself
 * is made, written and named through that object.
 */
#include "extract/file_tree.h"

namespace sfx::extract {
namespace {

// The protected set is held by reference and belongs to the FileTree, so the tree must outlive the
// files it places.
class DiskFile : public TreeFile {
public:
    DiskFile(std::shared_ptr<const platform::OutputDirectory> directory, std::string name,
             const std::set<platform::FileIdentity>& protectedFiles)
        : directory_(std::move(directory)), name_(std::move(name)), protectedFiles_(protectedFiles) {}

    // In a directory this run made, only the run's own files can stand, and no two of
    // them share a name: nothing is there, and a stranger's file put there meanwhile
    // still keeps its name at the commit.
    bool exists() const override { return !directory().made() && directory().holds(name_); }
    bool create(std::uint32_t mode, std::string& reason) override {
        return file_.create(directory(), name_, mode, reason);
    }
    bool write(std::span<const std::uint8_t> bytes) override { return file_.write(bytes); }
    platform::Commit commit(bool overwrite, std::string& reason) override {
        return file_.commit(overwrite, protectedFiles_, reason);
    }
    const std::string& reason() const override { return file_.reason(); }
    bool outOfSpace() const override { return file_.outOfSpace(); }
    bool setAttributes(std::optional<std::uint32_t> mode, const volume::Timestamp& mtime) override {
        return file_.setAttributes(mode, mtime.seconds, mtime.nanoseconds);
    }

private:
    const platform::OutputDirectory& directory() const { return *directory_; }

    // A share of its own keeps the directory open for this file even after the tree's map has been
    // cleared.
    std::shared_ptr<const platform::OutputDirectory> directory_;
    std::string name_;
    const std::set<platform::FileIdentity>& protectedFiles_;
    platform::PendingFile file_;  // declared last: it borrows the directory, so goes first
};

// More open directories than this, and the ones held are let go before the next.
constexpr std::size_t OPENED_LIMIT = 256;

}  // namespace

// No value means the space is unknown, as before a successful open, which differs from a known 0.
std::optional<std::uint64_t> FileTree::freeSpace() const {
    std::uint64_t bytes = 0;
    if (!destination_ || !destination_->valid() || !destination_->freeBytes(bytes)) return std::nullopt;
    return bytes;
}

bool FileTree::open(std::string& reason) {
    auto destination = std::make_shared<platform::OutputDirectory>(platform::OutputDirectory::openDestination(path_, reason));
    // Only a valid directory reaches destination_, so a failed open leaves it as it was.
    if (!destination->valid()) return false;
    destination_ = std::move(destination);
    return true;
}

// For {"a", "b", "f"} and a count of 2 it opens a below the destination, then b below a, and
// returns b. A count of 0 returns the destination itself.
FileTree::Directory FileTree::directoryAt(const std::vector<std::string>& components, std::size_t count,
                                          std::string& reason) {
    // Held for the whole walk, opening included, so a second thread wanting the same new directory
    // waits and then finds the first one's entry.
    std::lock_guard<std::mutex> lock(openedMutex_);
    Directory directory = destination_;
    for (std::size_t i = 0; i < count; ++i) {
        auto key = std::make_pair(directory.get(), components[i]);
        if (auto found = opened_.find(key); found != opened_.end()) {
            directory = found->second;
            continue;
        }
        auto child = std::make_shared<platform::OutputDirectory>(directory->child(components[i], reason));
        // Directories opened earlier in this walk stay in the map for later calls.
        if (!child->valid()) return nullptr;
        // The keys name their parents by address: all are let go together, so none
        // outlives the parent it names.
        if (opened_.size() >= OPENED_LIMIT) opened_.clear();
        opened_.emplace(std::move(key), child);
        directory = std::move(child);
    }
    return directory;
}

// An empty list opens nothing and succeeds once the destination is open.
bool FileTree::makeDirectory(const std::vector<std::string>& components, std::string& reason) {
    return directoryAt(components, components.size(), reason) != nullptr;
}

bool FileTree::setDirectoryAttributes(const std::vector<std::string>& components, std::uint32_t mode,
                                      const volume::Timestamp& mtime, std::string& reason) {
    const Directory directory = directoryAt(components, components.size(), reason);
    return directory && directory->setAttributes(mode, mtime.seconds, mtime.nanoseconds, reason);
}

platform::Commit FileTree::makeSymbolicLink(const std::vector<std::string>& components, const std::string& target,
                                            const volume::Timestamp& mtime, bool overwrite, std::string& reason) {
    // The last component is the link's own name, so the walk stops one short of it. An empty list
    // fails with the reason untouched.
    const Directory directory = components.empty() ? nullptr : directoryAt(components, components.size() - 1, reason);
    if (!directory) return platform::Commit::Failed;
    return directory->makeSymbolicLink(components.back(), target, mtime.seconds, mtime.nanoseconds, overwrite, reason);
}

platform::Commit FileTree::makeHardLink(const std::vector<std::string>& components,
                                        const std::vector<std::string>& existing, bool overwrite, std::string& reason) {
    if (components.empty() || existing.empty()) return platform::Commit::Failed;
    const Directory directory = directoryAt(components, components.size() - 1, reason);
    // The second walk runs only if the first succeeded, so the first failure's reason survives and
    // one null test covers both.
    const Directory from = directory ? directoryAt(existing, existing.size() - 1, reason) : nullptr;
    if (!from) return platform::Commit::Failed;
    return directory->makeHardLink(components.back(), *from, existing.back(), overwrite, reason);
}

// Only the directories are made here; nothing is created under the file's own name until create is
// called on the result.
std::unique_ptr<TreeFile> FileTree::place(const std::vector<std::string>& components, std::string& reason) {
    Directory directory = directoryAt(components, components.size() - 1, reason);
    if (!directory) return nullptr;
    return std::make_unique<DiskFile>(std::move(directory), components.back(), protectedFiles_);
}

}  // namespace sfx::extract
