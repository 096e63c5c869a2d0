// An output tree held in memory for sfx extract's engine: directories and files by
// their paths below the destination, '/' between components. Every path it is asked
// for must stay below the destination; a file stands under its name only once
// committed.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "extract/output_tree.h"

namespace sfx::fuzz {

class MemoryTree : public extract::OutputTree {
public:
    bool open(std::string&) override { return true; }
    std::unique_ptr<extract::TreeFile> place(const std::vector<std::string>& components,
                                               std::string& reason) override;

    // What stands below the destination, guarded by `lock` while files are written.
    std::map<std::string, std::vector<std::uint8_t>> files;
    std::set<std::string> directories;
    std::mutex lock;
};

}  // namespace sfx::fuzz
