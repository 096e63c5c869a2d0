// What sfx removes when Ctrl-C, SIGTERM or SIGHUP ends it: the files and directories
// that a command makes on its way (a volume under its hidden name, a private directory
// of temporaries) are registered while they stand, and the handler removes each one,
// files before directories, then ends the process with 128 plus the signal's number,
// as shells report a command that a signal ended.
#pragma once

namespace sfx::platform {

// Installs the handler for SIGINT, SIGTERM and SIGHUP.
void removeOnInterrupt();

// Registers `name`, relative to the open directory `directoryFd` (AT_FDCWD for a
// path), to be removed if a signal ends the process; `directory` when it is a
// directory, which goes after every file. The number to forget it by, or -1 when it
// could not be registered (all places taken, or a name too long).
int registerRemoval(int directoryFd, const char* name, bool directory);
// Forgets a registration: the name is committed or already removed.
void forgetRemoval(int registration);

}  // namespace sfx::platform
