// Where the stub writes a record, below its destination: the group's and the file's
// names each copied through copyUpper and put together, and whether the stub's name
// guard lets them through. sfx test checks it and sfx extract writes there.
#pragma once

#include <string>
#include <vector>

namespace sfx::reader {

struct OutputName {
    // The group's copy and the file's copy put together: what the stub appends to the
    // destination ("SUB\A.TXT"). A byte of 0x20 or less ends each copy, as it ends the
    // stub's.
    std::string path;
    // Its components, split at the backslashes; the last is the file's own name.
    std::vector<std::string> components;
    // False when the stub refuses the group's or the file's name.
    bool safe = false;
    // False when a component holds a character that DOS refuses in a name: the stub
    // makes no such directory and creates no such file.
    bool creatable = false;
};

OutputName outputNameOf(const std::string& groupName, const std::string& fileName);

}  // namespace sfx::reader
