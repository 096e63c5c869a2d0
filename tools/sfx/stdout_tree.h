// sfx extract -O: the selected files' bytes one after another on standard output, as
// unzip -p and tar -O give them, and nothing written below a destination. Files come
// in stored order, so the run takes one thread.
#pragma once

#include "extract/output_tree.h"

namespace sfx::tool {

class StdoutTree : public extract::OutputTree {
public:
    bool open(std::string&) override { return true; }
    std::unique_ptr<extract::TreeFile> place(const std::vector<std::string>& components, std::string& reason) override;
};

}  // namespace sfx::tool
