#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <mutex>
#include <new>
#include <utility>

#include "platform/interrupt_cleanup.h"

namespace sfx::platform {
namespace {

// A place is taken by a compare-and-swap, filled, then marked ready; the handler reads
// only ready places, so it never sees a half-written name.
enum : int { FREE = 0, FILLING = 1, READY = 2 };

struct Removal {
    std::atomic<int> state{FREE};
    int directoryFd = AT_FDCWD;
    bool directory = false;
    char name[PATH_MAX];
};

// One place for each file that may stand at once: a volume of a build (a set holds one
// for each of its volumes until the last is written), or a temporary of each
// extracting thread. The places come in chunks, one to begin with and more as they
// fill; a chunk, once linked, stays, so the handler may walk them at any time.
constexpr int PLACES = 128;
struct Chunk {
    Removal places[PLACES];
    std::atomic<Chunk*> next{nullptr};
};
Chunk firstChunk;
std::mutex growing;

template <typename Visit>
void forEachRemoval(Visit visit) {
    for (Chunk* chunk = &firstChunk; chunk != nullptr; chunk = chunk->next.load(std::memory_order_acquire))
        for (Removal& removal : chunk->places) visit(removal);
}

Removal* removalNumbered(int registration) {
    if (registration < 0) return nullptr;
    Chunk* chunk = &firstChunk;
    for (int skip = registration / PLACES; chunk != nullptr && skip > 0; --skip)
        chunk = chunk->next.load(std::memory_order_acquire);
    return chunk == nullptr ? nullptr : &chunk->places[registration % PLACES];
}

// Paths renamed into place together; few stand at once, one for each set being written.
struct Placed {
    std::atomic<int> state{FREE};
    const char* const* paths = nullptr;
    const std::atomic<std::size_t>* placed = nullptr;
};
constexpr int PLACED_LISTS = 8;
Placed placedLists[PLACED_LISTS];

// Set when a signal ends the process: no file is made after it.
std::atomic<bool> stopping{false};

void removeFiles() {
    forEachRemoval([](Removal& removal) {
        if (removal.state.load(std::memory_order_acquire) == READY && !removal.directory)
            unlinkat(removal.directoryFd, removal.name, 0);
    });
    for (Placed& list : placedLists) {
        if (list.state.load(std::memory_order_acquire) != READY) continue;
        const std::size_t placed = list.placed->load(std::memory_order_acquire);
        for (std::size_t i = 0; i < placed; ++i) unlink(list.paths[i]);
    }
}

// Whether every directory registered is gone.
bool removeDirectories() {
    bool gone = true;
    forEachRemoval([&gone](Removal& removal) {
        if (removal.state.load(std::memory_order_acquire) == READY && removal.directory &&
            unlinkat(removal.directoryFd, removal.name, AT_REMOVEDIR) != 0 && errno != ENOENT)
            gone = false;
    });
    return gone;
}

void removeAll(int signalNumber) {
    removeRegistered();
    _exit(128 + signalNumber);
}

}  // namespace

void removeRegistered() {
    stopping.store(true, std::memory_order_release);
    // Files first: a temporary removed cannot be renamed into place any more, so a
    // path counted as placed is either in place already or never will be. The other
    // threads run on meanwhile: a file that one of them names in a private directory
    // between the passes keeps that directory from going, so the passes are made
    // again, a millisecond apart, until the directories are gone (a directory gone
    // takes no more names), for at most a tenth of a second.
    for (int round = 0; round < 100; ++round) {
        removeFiles();
        if (removeDirectories() && round > 0) break;
        const timespec pause{0, 1000000};
        nanosleep(&pause, nullptr);
    }
}

void removeOnInterrupt() {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = removeAll;
    sigfillset(&action.sa_mask);  // one signal at a time runs the removal
    for (int signalNumber : {SIGINT, SIGTERM, SIGHUP}) sigaction(signalNumber, &action, nullptr);
}

int registerRemoval(int directoryFd, const char* name, bool directory) {
    const std::size_t length = std::strlen(name);
    if (length >= PATH_MAX) return -1;
    int first = 0;  // the number of the chunk's first place
    for (Chunk* chunk = &firstChunk;; first += PLACES) {
        for (int place = 0; place < PLACES; ++place) {
            Removal& removal = chunk->places[place];
            int expected = FREE;
            if (!removal.state.compare_exchange_strong(expected, FILLING, std::memory_order_acquire)) continue;
            removal.directoryFd = directoryFd;
            removal.directory = directory;
            std::memcpy(removal.name, name, length + 1);
            removal.state.store(READY, std::memory_order_release);
            return first + place;
        }
        Chunk* next = chunk->next.load(std::memory_order_acquire);
        if (next == nullptr) {
            const std::lock_guard<std::mutex> lock(growing);
            next = chunk->next.load(std::memory_order_acquire);
            if (next == nullptr) {
                next = new (std::nothrow) Chunk;
                if (next == nullptr) return -1;
                chunk->next.store(next, std::memory_order_release);
            }
        }
        chunk = next;
    }
}

void forgetRemoval(int registration) {
    if (Removal* removal = removalNumbered(registration)) removal->state.store(FREE, std::memory_order_release);
}

int registerPlaced(const char* const* paths, const std::atomic<std::size_t>* placed) {
    for (int place = 0; place < PLACED_LISTS; ++place) {
        int expected = FREE;
        if (!placedLists[place].state.compare_exchange_strong(expected, FILLING, std::memory_order_acquire)) continue;
        placedLists[place].paths = paths;
        placedLists[place].placed = placed;
        placedLists[place].state.store(READY, std::memory_order_release);
        return place;
    }
    return -1;
}

void forgetPlaced(int registration) {
    if (registration >= 0 && registration < PLACED_LISTS)
        placedLists[registration].state.store(FREE, std::memory_order_release);
}

int createRegistered(int directoryFd, const std::function<std::string()>& nextName, int flags, int mode,
                     std::string& name, int& registration) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string candidate = nextName();
        const int registered = registerRemoval(directoryFd, candidate.c_str(), false);
        // Once a signal ends the process, nothing new is made that it might miss.
        if (stopping.load(std::memory_order_acquire)) {
            forgetRemoval(registered);
            errno = EINTR;
            return -1;
        }
        const int fd = openat(directoryFd, candidate.c_str(), flags | O_CREAT | O_EXCL | O_NOFOLLOW, mode);
        if (fd >= 0) {
            name = std::move(candidate);
            registration = registered;
            return fd;
        }
        const int error = errno;
        forgetRemoval(registered);
        errno = error;
        if (error != EEXIST) return -1;
    }
    return -1;
}

}  // namespace sfx::platform
