#pragma once
// The lock of a file that programs change by renaming a new file over it (FileWriter): an
// flock on the file the path names. Such a program holds it from before it reads the file to
// after its rename; a lock taken on the file a rename has just replaced locks nothing, so the
// path is checked again once the lock is had.

#include <sys/stat.h>

#include <chrono>
#include <string>

#include "host/syscalls.h"

namespace kvr::host {

// How long another program's lock is waited for before it is a refusal.
inline constexpr std::chrono::milliseconds kLockWait{2000};

// Takes an flock (`operation` LOCK_EX or LOCK_SH) on the file at path, waiting up to `wait`
// while another program holds one that excludes it, and taking the new file instead when the
// path no longer names the one locked. Returns the descriptor that holds it (closing it
// releases the lock), `locked` describing that file; or -1 and errno: EWOULDBLOCK when
// another program held the lock all the while, else the open's failure.
int LockFile(Syscalls& sys, const std::string& path, int operation, std::chrono::milliseconds wait,
             struct stat& locked);

}  // namespace kvr::host
