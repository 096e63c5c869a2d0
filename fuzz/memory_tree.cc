/*
 * Checks and records a path's directories in place, then hands out a MemoryFile that gathers bytes
 * privately until commit moves them into the shared maps. The tree must outlive its files, which
 * hold a reference to it. Its one mutex is not recursive, so code that holds it must not call
 * exists or commit.
 */
#include "memory_tree.h"

#include "fuzz_check.h"

namespace sfx::fuzz {
namespace {

// A component that names nothing outside its directory on any host.
bool plainComponent(const std::string& name) {
    // The explicit length 4 keeps the NUL in the set; without it the literal would end there.
    return !name.empty() && name != "." && name != ".." && name.find_first_of(std::string("/\\:\0", 4)) == std::string::npos;
}

class MemoryFile : public extract::TreeFile {
public:
    MemoryFile(MemoryTree& tree, std::string path) : tree_(tree), path_(std::move(path)) {}

    bool exists() const override {
        std::lock_guard<std::mutex> hold(tree_.lock);
        return tree_.files.count(path_) != 0 || tree_.directories.count(path_) != 0;
    }
    bool create(std::uint32_t, std::string&) override { return true; }
    bool write(std::span<const std::uint8_t> bytes) override {
        bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
        return true;
    }
    platform::Commit commit(bool overwrite, std::string& reason) override {
        std::lock_guard<std::mutex> hold(tree_.lock);
        if (tree_.directories.count(path_)) {
            reason = "a directory stands at its name";
            return platform::Commit::Failed;
        }
        if (tree_.files.count(path_) && !overwrite) return platform::Commit::Exists;
        // The move empties bytes_, so a file is good for one successful commit.
        tree_.files[path_] = std::move(bytes_);
        return platform::Commit::Done;
    }
    const std::string& reason() const override { return reason_; }

private:
    MemoryTree& tree_;
    std::string path_;
    std::vector<std::uint8_t> bytes_;
    std::string reason_;
};

}  // namespace

std::unique_ptr<extract::TreeFile> MemoryTree::place(const std::vector<std::string>& components,
                                                       std::string& reason) {
    FUZZ_CHECK(!components.empty());
    std::string path;
    std::lock_guard<std::mutex> hold(lock);
    for (std::size_t i = 0; i < components.size(); ++i) {
        FUZZ_CHECK(plainComponent(components[i]));
        path += (i == 0 ? "" : "/") + components[i];
        // The last component is the file's own name and is not recorded as a directory. A
        // directory already standing there is reported by commit, not here.
        if (i + 1 == components.size()) break;
        if (files.count(path)) {
            reason = "a file stands at a directory's name";
            return nullptr;
        }
        directories.insert(path);
    }
    return std::make_unique<MemoryFile>(*this, path);
}

}  // namespace sfx::fuzz
