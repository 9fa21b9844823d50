#include "host/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <time.h>

#include <algorithm>
#include <cerrno>

namespace kvr::host {

int LockFile(Syscalls& sys, const std::string& path, int operation, std::chrono::milliseconds wait,
             struct stat& locked) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + wait;
  // Short naps at first: the usual holder is a command that commits within milliseconds.
  std::chrono::microseconds nap{500};
  for (;;) {
    // O_NONBLOCK: a pipe put where the file was must not hold the open.
    const int fd = sys.openat(AT_FDCWD, path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return -1;
    for (;;) {
      if (sys.flock(fd, operation | LOCK_NB) == 0) break;
      const int err = errno;
      const Clock::time_point now = Clock::now();
      if ((err != EWOULDBLOCK && err != EINTR) || now >= deadline) {
        sys.close(fd);
        errno = err;
        return -1;
      }
      const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - now);
      const auto sleep = std::min(nap, left);
      const timespec t{static_cast<time_t>(sleep.count() / 1000000),
                       static_cast<long>(sleep.count() % 1000000) * 1000};
      nanosleep(&t, nullptr);
      nap = std::min<std::chrono::microseconds>(nap * 2, std::chrono::milliseconds(20));
    }
    struct stat now {};
    if (sys.fstat(fd, &locked) != 0) {
      const int err = errno;
      sys.close(fd);
      errno = err;
      return -1;
    }
    if (sys.fstatat(AT_FDCWD, path.c_str(), &now, 0) == 0 && now.st_dev == locked.st_dev &&
        now.st_ino == locked.st_ino)
      return fd;
    // The holder renamed a new file over the one locked: that one is the file now. Past the
    // deadline a round ends at the first refusal; a path gone away ends it at the open.
    sys.close(fd);
  }
}

}  // namespace kvr::host
