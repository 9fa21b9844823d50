#include "host/syscalls.h"

#include <dirent.h>
#include <signal.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>

namespace kvr::host {

int Syscalls::openat(int dirfd, const char* path, int flags, mode_t mode) {
  return ::openat(dirfd, path, flags, mode);
}
int Syscalls::close(int fd) {
  return ::close(fd);
}
ssize_t Syscalls::read(int fd, void* buf, size_t n) {
  return ::read(fd, buf, n);
}
ssize_t Syscalls::pread(int fd, void* buf, size_t n, off_t at) {
  return ::pread(fd, buf, n, at);
}
ssize_t Syscalls::write(int fd, const void* buf, size_t n) {
  return ::write(fd, buf, n);
}
ssize_t Syscalls::pwrite(int fd, const void* buf, size_t n, off_t at) {
  return ::pwrite(fd, buf, n, at);
}
int Syscalls::fstat(int fd, struct stat* st) {
  return ::fstat(fd, st);
}
int Syscalls::fstatat(int dirfd, const char* path, struct stat* st, int flags) {
  return ::fstatat(dirfd, path, st, flags);
}
ssize_t Syscalls::readlinkat(int dirfd, const char* path, char* buf, size_t n) {
  return ::readlinkat(dirfd, path, buf, n);
}
int Syscalls::faccessat(int dirfd, const char* path, int mode, int flags) {
  return ::faccessat(dirfd, path, mode, flags);
}
int Syscalls::fchmod(int fd, mode_t mode) {
  return ::fchmod(fd, mode);
}
int Syscalls::fchown(int fd, uid_t uid, gid_t gid) {
  return ::fchown(fd, uid, gid);
}
int Syscalls::fsync(int fd) {
  return ::fsync(fd);
}
int Syscalls::syncfs(int fd) {
  return ::syncfs(fd);
}
int Syscalls::linkat(int olddirfd, const char* oldpath, int newdirfd, const char* newpath,
                     int flags) {
  return ::linkat(olddirfd, oldpath, newdirfd, newpath, flags);
}
int Syscalls::renameat2(int olddirfd, const char* oldpath, int newdirfd, const char* newpath,
                        unsigned flags) {
  return ::renameat2(olddirfd, oldpath, newdirfd, newpath, flags);
}
int Syscalls::unlinkat(int dirfd, const char* path, int flags) {
  return ::unlinkat(dirfd, path, flags);
}
int Syscalls::flock(int fd, int operation) {
  return ::flock(fd, operation);
}
int Syscalls::kill(pid_t pid, int sig) {
  return ::kill(pid, sig);
}

int Syscalls::ReadFolder(int dirfd, std::vector<std::string>& names) {
  // A stream of its own, so that the caller's descriptor keeps its offset and stays open.
  const int fd = ::openat(dirfd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -1;
  DIR* d = ::fdopendir(fd);
  if (!d) {
    const int err = errno;
    ::close(fd);
    errno = err;
    return -1;
  }
  names.clear();
  errno = 0;
  while (const dirent* e = ::readdir(d)) {
    const std::string_view n = e->d_name;
    if (n != "." && n != "..") names.emplace_back(n);
  }
  const int err = errno;
  ::closedir(d);
  errno = err;
  return err == 0 ? 0 : -1;
}

bool Syscalls::SyncfsReportsErrors() {
  utsname u{};
  int major = 0, minor = 0;
  if (::uname(&u) != 0 || std::sscanf(u.release, "%d.%d", &major, &minor) != 2) return false;
  return major > 5 || (major == 5 && minor >= 8);
}

Syscalls& RealSyscalls() {
  static Syscalls real;
  return real;
}

bool WriteFully(Syscalls& sys, int fd, const void* buf, size_t n) {
  const auto* p = static_cast<const char*>(buf);
  while (n > 0) {
    const ssize_t k = sys.write(fd, p, n);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) {
      if (k == 0) errno = EIO;
      return false;
    }
    p += k;
    n -= static_cast<size_t>(k);
  }
  return true;
}

bool PwriteFully(Syscalls& sys, int fd, const void* buf, size_t n, off_t at) {
  const auto* p = static_cast<const char*>(buf);
  while (n > 0) {
    const ssize_t k = sys.pwrite(fd, p, n, at);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) {
      if (k == 0) errno = EIO;
      return false;
    }
    p += k;
    at += k;
    n -= static_cast<size_t>(k);
  }
  return true;
}

ssize_t ReadFully(Syscalls& sys, int fd, void* buf, size_t n) {
  auto* p = static_cast<char*>(buf);
  size_t have = 0;
  while (have < n) {
    const ssize_t k = sys.read(fd, p + have, n - have);
    if (k < 0 && errno == EINTR) continue;
    if (k < 0) return -1;
    if (k == 0) break;
    have += static_cast<size_t>(k);
  }
  return static_cast<ssize_t>(have);
}

}  // namespace kvr::host
