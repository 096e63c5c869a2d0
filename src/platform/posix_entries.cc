/*
 * Resolves a name with one open-addressed hash table per directory, the tables themselves being
 * found by device and inode in chained buckets. find trusts a table while its stamp equals the
 * status passed in; otherwise list reads the directory again and hands each entry to add, and
 * lookUp then probes for the component. note and noteEmpty carry the program's own changes into
 * the table and stamp it anew, so that these do not force another reading. Tables and names live
 * in the arena, and a block that is outgrown is simply left there.
 */
#include "platform/posix_entries.h"

#include <cstring>

#include "common/dos_upper.h"

namespace sfx::platform {

namespace {

// Slot and bucket counts start at a power of two and only double, because hash & (count - 1) picks
// the index: with 64, a hash of 200 gives 200 & 63 = 8.
constexpr std::uint32_t FIRST_SLOTS = 64;
constexpr std::size_t FIRST_NAMES = 4096;
constexpr std::uint32_t FIRST_BUCKETS = 64;
constexpr std::size_t LISTING_BUFFER_SIZE = 32768;

// FNV-1a over a component's bytes; an entry is hashed by its upper-casing, the
// component that finds it.
std::uint32_t keyHash(std::string_view key, bool upperCase) {
    // Entries are hashed with `upperCase` set and components without, so a stored "Readme" and the
    // component "README" get the same hash.
    std::uint32_t hash = 2166136261u;
    for (char c : key) {
        auto b = static_cast<std::uint8_t>(c);
        hash = (hash ^ (upperCase ? common::dosUpper(b) : b)) * 16777619u;
    }
    return hash;
}

// Only the stored name is upper-cased; `upper` is compared as it stands. Both must end together,
// so "README" does not match "README.TXT".
bool upperEquals(const char* name, std::string_view upper) {
    for (char c : upper) {
        if (*name == 0 || common::dosUpper(static_cast<std::uint8_t>(*name)) != static_cast<std::uint8_t>(c)) return false;
        ++name;
    }
    return *name == 0;
}

// Bytewise, as the entries' order for the first match.
bool precedes(std::string_view a, const char* b) {
    std::size_t i = 0;
    for (; i < a.size() && b[i] != 0; ++i)
        if (a[i] != b[i]) return static_cast<std::uint8_t>(a[i]) < static_cast<std::uint8_t>(b[i]);
    // No byte differed, so the shorter comes first: "AB" precedes "ABC", and of two equal names
    // neither precedes.
    return i == a.size() && b[i] != 0;
}

bool isUpperForm(std::string_view name) {
    for (char c : name)
        if (common::dosUpper(static_cast<std::uint8_t>(c)) != static_cast<std::uint8_t>(c)) return false;
    return true;
}

void copyName(std::string_view from, char* name) {
    std::memcpy(name, from.data(), from.size());
    name[from.size()] = 0;
}

std::uint32_t idHash(std::uint64_t device, std::uint64_t inode) {
    std::uint64_t h = (inode ^ (device << 29)) * 0x9E3779B97F4A7C15ull;
    return static_cast<std::uint32_t>(h >> 32);
}

}  // namespace

bool PosixEntries::find(int dir, const posix::FileStatus& status, std::string_view component, char* name,
                        Found& found, bool listFirst) {
    found = {};
    // The only case of false. A failed listing or a lack of memory still ends in true, with `name`
    // holding the component as given.
    if (component.size() >= POSIX_NAME_LIMIT) return false;
    copyName(component, name);
    Listing* listing = listingOf(status);
    bool known = listing != nullptr && listing->listed && current(*listing, status);
    if (!known && listFirst && listing != nullptr) {
        // Stamped with the status taken before the reading, not after: a change during it that
        // moves the time or size then differs from the stamp, and the next call reads again.
        stamp(*listing, status);
        known = list(dir, *listing);
    }
    // An upper-case component that exists is its own first match, so a current
    // listing answers alone; otherwise the exact name is tried first.
    if (!known || !isUpperForm(component)) {
        posix::FileStatus entry;
        // The link itself is looked at, so one that leads nowhere still exists. Any failure, not
        // just a missing entry, falls through to the listing.
        if (posix::statAt(dir, name, entry, AT_SYMLINK_NOFOLLOW) == 0) {
            found.exists = true;
            return true;
        }
    }
    if (listing == nullptr) return true;
    if (!known) {
        stamp(*listing, status);
        if (!list(dir, *listing)) return true;
    }
    found.listed = true;
    if (const char* entry = lookUp(*listing, component)) {
        found.exists = true;
        // The stored spelling replaces the component and may need all of POSIX_NAME_LIMIT bytes;
        // add keeps no name that is longer.
        std::strcpy(name, entry);
    }
    return true;
}

void PosixEntries::forget(const posix::FileStatus& status) {
    if (Listing* listing = listingOf(status)) listing->listed = false;
}

void PosixEntries::note(const posix::FileStatus& status, std::string_view name) {
    Listing* listing = listingOf(status);
    // An unlisted directory stays so, since one name is not its whole content. Making the entry
    // moved the directory's time, so without the new stamp below the next find would read it all
    // again.
    if (listing == nullptr || !listing->listed) return;
    if (!add(*listing, name)) listing->listed = false;
    stamp(*listing, status);
}

void PosixEntries::noteEmpty(const posix::FileStatus& status) {
    Listing* listing = listingOf(status);
    if (listing == nullptr) return;
    // A file system can give a removed directory's inode number to a new one, so an older listing
    // found under it is emptied first.
    listing->count = 0;
    listing->namesUsed = 0;
    if (listing->slots != nullptr) std::memset(listing->slots, 0, listing->capacity * sizeof(Slot));
    listing->listed = true;
    stamp(*listing, status);
}

bool PosixEntries::current(const Listing& listing, const posix::FileStatus& status) const {
    // Equality, not order: a time set back counts as a change too.
    return listing.seconds == status.modifiedSeconds && listing.nanoseconds == status.modifiedNanoseconds &&
           listing.size == status.size;
}

void PosixEntries::stamp(Listing& listing, const posix::FileStatus& status) {
    listing.seconds = status.modifiedSeconds;
    listing.nanoseconds = status.modifiedNanoseconds;
    listing.size = status.size;
}

PosixEntries::Listing* PosixEntries::listingOf(const posix::FileStatus& status) {
    if (buckets_ != nullptr) {
        for (Listing* l = buckets_[idHash(status.device, status.inode) & (bucketCount_ - 1)]; l; l = l->nextInBucket)
            if (l->device == status.device && l->inode == status.inode) return l;
    }
    // Holds at the first call (0 of 0 buckets) and then when listings equal buckets, so the 65th
    // makes 128. Listings are relinked but never moved, so pointers to them stay valid.
    if (listingCount_ >= bucketCount_) {
        std::uint32_t count = bucketCount_ ? bucketCount_ * 2 : FIRST_BUCKETS;
        auto** buckets = reinterpret_cast<Listing**>(arena_.claim(count * sizeof(Listing*)));
        if (buckets == nullptr) return nullptr;
        std::memset(buckets, 0, count * sizeof(Listing*));
        for (std::uint32_t b = 0; b < bucketCount_; ++b) {
            for (Listing* l = buckets_[b]; l;) {
                Listing* next = l->nextInBucket;
                Listing*& head = buckets[idHash(l->device, l->inode) & (count - 1)];
                l->nextInBucket = head;
                head = l;
                l = next;
            }
        }
        buckets_ = buckets;
        bucketCount_ = count;
    }
    std::uint8_t* memory = arena_.claim(sizeof(Listing));
    if (memory == nullptr) return nullptr;
    auto* listing = new (memory) Listing;
    listing->device = status.device;
    listing->inode = status.inode;
    Listing*& head = buckets_[idHash(status.device, status.inode) & (bucketCount_ - 1)];
    listing->nextInBucket = head;
    head = listing;
    ++listingCount_;
    return listing;
}

bool PosixEntries::list(int dir, Listing& listing) {
    listing.listed = false;
    listing.count = 0;
    listing.namesUsed = 0;
    if (listing.slots != nullptr) std::memset(listing.slots, 0, listing.capacity * sizeof(Slot));
    // Opened anew so that the reading has its own position and leaves that of `dir` alone.
    long handle = posix::openAt(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (handle < 0) return false;
    int fd = static_cast<int>(handle);
    // Static to keep 32 KiB off the stack, so calls must not overlap; aligned for the 64-bit
    // fields that begin each record.
    alignas(8) static std::uint8_t buffer[LISTING_BUFFER_SIZE];
    bool complete = true;
    for (;;) {
        long got = posix::readDirectory(fd, buffer, sizeof buffer);
        if (got <= 0) {
            // 0 is the end of the directory, a negative value an error, after which the names read
            // so far do not count as a listing.
            complete = got == 0;
            break;
        }
        for (long at = 0; at < got;) {
            const auto* entry = reinterpret_cast<const posix::DirectoryEntry*>(buffer + at);
            if (!add(listing, entry->name)) complete = false;
            at += entry->length;
        }
    }
    posix::close(fd);
    listing.listed = complete;
    return complete;
}

bool PosixEntries::add(Listing& listing, std::string_view name) {
    if (name.size() >= POSIX_NAME_LIMIT) return true;  // no component can name it
    // Keeps the table at most half full, so every probe meets an empty slot and ends. With 64
    // slots the 33rd name makes it grow: 33 * 2 = 66.
    if ((listing.count + 1) * 2 > listing.capacity) {
        std::uint32_t capacity = listing.capacity ? listing.capacity * 2 : FIRST_SLOTS;
        auto* slots = reinterpret_cast<Slot*>(arena_.claim(capacity * sizeof(Slot)));
        if (slots == nullptr) return false;
        std::memset(slots, 0, capacity * sizeof(Slot));
        for (std::uint32_t i = 0; i < listing.capacity; ++i) {
            const Slot& slot = listing.slots[i];
            if (slot.name == 0) continue;
            std::uint32_t j = slot.hash & (capacity - 1);
            while (slots[j].name != 0) j = (j + 1) & (capacity - 1);
            slots[j] = slot;
        }
        listing.slots = slots;
        listing.capacity = capacity;
    }
    std::uint32_t hash = keyHash(name, true);
    std::uint32_t i = hash & (listing.capacity - 1);
    for (; listing.slots[i].name != 0; i = (i + 1) & (listing.capacity - 1)) {
        Slot& slot = listing.slots[i];
        const char* held = listing.names + slot.name - 1;
        if (slot.hash == hash && std::strlen(held) == name.size()) {
            bool same = true;
            for (std::size_t k = 0; k < name.size() && same; ++k)
                same = common::dosUpper(static_cast<std::uint8_t>(held[k])) == common::dosUpper(static_cast<std::uint8_t>(name[k]));
            if (same) {
                // Several spellings of one name: the first, bytewise, is the one found.
                if (!precedes(name, held)) return true;
                // `i` stays at the held spelling's slot, which the new one takes over below:
                // "README" replaces "Readme", as 'E' is 0x45 and 'e' 0x65. The count does not
                // rise, and the old bytes stay in `names` unused.
                break;
            }
        }
    }
    if (listing.namesUsed + name.size() + 1 > listing.namesCapacity) {
        std::size_t capacity = listing.namesCapacity ? listing.namesCapacity * 2 : FIRST_NAMES;
        while (capacity < listing.namesUsed + name.size() + 1) capacity *= 2;
        auto* names = reinterpret_cast<char*>(arena_.claim(capacity));
        if (names == nullptr) return false;
        if (listing.namesUsed > 0) std::memcpy(names, listing.names, listing.namesUsed);
        // Slots hold offsets, not pointers, so they stay right when the names move to a larger
        // block.
        listing.names = names;
        listing.namesCapacity = capacity;
    }
    copyName(name, listing.names + listing.namesUsed);
    Slot& slot = listing.slots[i];
    if (slot.name == 0) ++listing.count;
    slot = {hash, static_cast<std::uint32_t>(listing.namesUsed + 1)};
    listing.namesUsed += name.size() + 1;
    return true;
}

const char* PosixEntries::lookUp(const Listing& listing, std::string_view upper) const {
    // A listing known to be empty may have no slots at all. Otherwise an empty slot ends the
    // search, which is sound because slots are never freed one by one.
    if (listing.capacity == 0) return nullptr;
    std::uint32_t hash = keyHash(upper, false);
    for (std::uint32_t i = hash & (listing.capacity - 1); listing.slots[i].name != 0;
         i = (i + 1) & (listing.capacity - 1)) {
        const Slot& slot = listing.slots[i];
        const char* name = listing.names + slot.name - 1;
        if (slot.hash == hash && upperEquals(name, upper)) return name;
    }
    return nullptr;
}

}  // namespace sfx::platform
