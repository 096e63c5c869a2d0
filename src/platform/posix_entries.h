// Finding the entry that a DOS path component names in a POSIX directory: the entry of
// exactly that name, else one whose upper-casing (the stub's own) gives the component.
// Listings are kept for the run, so a directory is read once, not once per file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/arena.h"
#include "platform/posix_calls.h"

namespace sfx::platform {

// The longest name a POSIX directory entry can have, with its NUL.
constexpr std::size_t POSIX_NAME_LIMIT = 256;

class PosixEntries {
public:
    explicit PosixEntries(Arena& arena) : arena_(arena) {}
    PosixEntries(const PosixEntries&) = delete;
    PosixEntries& operator=(const PosixEntries&) = delete;

    struct Found {
        bool exists = false;  // an entry of the name is there, or was when listed
        bool listed = false;  // told by the listing, which may have gone stale since
    };

    // The entry of the directory `dir`, whose status `status` was taken just now, that
    // `component` names: the entry of exactly that name if there is one, else the first
    // (bytewise) whose upper-casing gives the component, else the component itself, a
    // name that does not exist yet. The name goes to `name` with its NUL; a component
    // too long for any entry is not found at all (false).
    // A directory not listed yet is listed first where `listFirst` (one that a run
    // creates files in), else only when the exact name is not there (one passed through).
    bool find(int dir, const posix::FileStatus& status, std::string_view component, char* name, Found& found,
              bool listFirst);

    // The listing of the directory has proved stale: it is read again when next asked.
    void forget(const posix::FileStatus& status);

    // A name just made in a directory by this program; `status` is the directory's
    // status since. The name joins its listing.
    void note(const posix::FileStatus& status, std::string_view name);

    // A directory just made by this program, whose status is `status`: empty.
    void noteEmpty(const posix::FileStatus& status);

private:
    struct Slot {
        std::uint32_t hash;
        std::uint32_t name;  // offset of the entry's name in `names`, plus one; 0: empty
    };
    struct Listing {
        std::uint64_t device = 0, inode = 0;
        // The directory's modification time and size when listed: it is listed again
        // only when something else has changed it since.
        std::int64_t seconds = 0, nanoseconds = 0, size = 0;
        bool listed = false;
        Slot* slots = nullptr;
        std::uint32_t capacity = 0, count = 0;
        char* names = nullptr;
        std::size_t namesUsed = 0, namesCapacity = 0;
        Listing* nextInBucket = nullptr;
    };

    Listing* listingOf(const posix::FileStatus& status);
    bool current(const Listing& listing, const posix::FileStatus& status) const;
    void stamp(Listing& listing, const posix::FileStatus& status);
    bool list(int dir, Listing& listing);
    bool add(Listing& listing, std::string_view name);
    const char* lookUp(const Listing& listing, std::string_view upper) const;

    Arena& arena_;
    Listing** buckets_ = nullptr;
    std::uint32_t bucketCount_ = 0, listingCount_ = 0;
};

}  // namespace sfx::platform
