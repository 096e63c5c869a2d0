// What sfx removes when Ctrl-C, SIGTERM or SIGHUP ends it: the files and directories
// that a command makes on its way (a volume under its hidden name, a private directory
// of temporaries) are registered while they stand, and the handler removes each one,
// files before directories, then ends the process with 128 plus the signal's number,
// as shells report a command that a signal ended.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <string>

namespace sfx::platform {

// Installs the handler for SIGINT, SIGTERM and SIGHUP.
void removeOnInterrupt();

// Removes what is registered, as the handler does, without ending the process: for a
// run that is ending some other way before it could commit or remove them.
void removeRegistered();

// Registers `name`, relative to the open directory `directoryFd` (AT_FDCWD for a
// path), to be removed if a signal ends the process; `directory` when it is a
// directory, which goes after every file. The number to forget it by, or -1 when it
// could not be registered (no memory for more places, or a name too long).
int registerRemoval(int directoryFd, const char* name, bool directory);
// Forgets a registration: the name is committed or already removed.
void forgetRemoval(int registration);

// Registers paths renamed into place one after another that stand or go together (a
// set's volumes): the first `*placed` of `paths` are removed if a signal ends the
// process, after the registered files and before the directories, so that a rename
// counted in `*placed` first and done then is undone whichever comes first. Both
// arrays stay until forgotten with forgetPlaced. The number to forget it by, or -1.
int registerPlaced(const char* const* paths, const std::atomic<std::size_t>* placed);
void forgetPlaced(int registration);

// A new file in `directoryFd` (AT_FDCWD for paths) under the first of up to 100 names
// from `nextName` that nothing holds yet, opened with `flags` (O_CREAT, O_EXCL and
// O_NOFOLLOW added) and `mode`, its name registered for removal before the file
// exists. The descriptor, with the name and its registration, or -1 with errno set.
int createRegistered(int directoryFd, const std::function<std::string()>& nextName, int flags, int mode,
                     std::string& name, int& registration);

}  // namespace sfx::platform
