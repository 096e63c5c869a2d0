// Finding the entry that a DOS path component names in a POSIX directory: the entry of
// exactly that name, else one whose upper-casing (the stub's own) gives the component.
#pragma once

#include <sys/types.h>
#include <time.h>

#include <map>
#include <string>
#include <utility>

namespace sfx::platform {

class PosixEntries {
public:
    // The entry of the directory `dir` that `component` names: the entry of exactly
    // that name if there is one, else the first (bytewise) whose upper-casing gives the
    // component, else the component itself, a name that does not exist yet.
    std::string find(int dir, const std::string& component);

    // A name just made in `dir` by this program: it joins the directory's listing.
    void note(int dir, const std::string& name);

private:
    // A directory's entries by upper-cased name, and its change time when listed: it
    // is listed again only when something else has changed it since, so that a run of
    // new files does not list the directory once per file.
    struct Listing {
        std::map<std::string, std::string> entries;
        struct timespec changed {};
        bool listed = false;
    };
    const std::map<std::string, std::string>* listingOf(int dir);

    std::map<std::pair<dev_t, ino_t>, Listing> listings_;
};

}  // namespace sfx::platform
