#pragma once
// The real system calls with a hand on each: tests fail a chosen call, stop the process at it,
// log the calls made, or take away unnamed files or /proc, as a host could.

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>

#include "host/syscalls.h"

namespace kvr::test {

class FaultySyscalls : public host::Syscalls {
 public:
  // Called before each call with its name ("openat", "write", "fsync", "linkat"...; an openat
  // that makes a file is "openat(O_TMPFILE)" or "openat(O_CREAT)"); an errno fails the call
  // with it, 0 lets it through.
  std::function<int(std::string_view call)> before;
  // Where false: O_TMPFILE is not supported, as on some file systems.
  bool unnamed_files = true;
  // Where false: /proc/self/fd is not there, as where /proc is not mounted.
  bool proc = true;
  // Where false: syncfs does not report write errors, as before Linux 5.8.
  bool syncfs_reports_errors = true;

  int openat(int dirfd, const char* path, int flags, mode_t mode) override {
    const bool tmpfile = (flags & O_TMPFILE) == O_TMPFILE;
    if (Fails(tmpfile ? "openat(O_TMPFILE)" : (flags & O_CREAT) ? "openat(O_CREAT)" : "openat"))
      return -1;
    if (tmpfile && !unnamed_files) return Fail(EOPNOTSUPP);
    if (!proc && IsProc(path)) return Fail(ENOENT);
    return Syscalls::openat(dirfd, path, flags, mode);
  }
  int close(int fd) override { return Fails("close") ? -1 : Syscalls::close(fd); }
  ssize_t read(int fd, void* buf, size_t n) override {
    return Fails("read") ? -1 : Syscalls::read(fd, buf, n);
  }
  ssize_t pread(int fd, void* buf, size_t n, off_t at) override {
    return Fails("pread") ? -1 : Syscalls::pread(fd, buf, n, at);
  }
  ssize_t write(int fd, const void* buf, size_t n) override {
    return Fails("write") ? -1 : Syscalls::write(fd, buf, n);
  }
  ssize_t pwrite(int fd, const void* buf, size_t n, off_t at) override {
    return Fails("pwrite") ? -1 : Syscalls::pwrite(fd, buf, n, at);
  }
  int fstat(int fd, struct stat* st) override {
    return Fails("fstat") ? -1 : Syscalls::fstat(fd, st);
  }
  int fstatat(int dirfd, const char* path, struct stat* st, int flags) override {
    return Fails("fstatat") ? -1 : Syscalls::fstatat(dirfd, path, st, flags);
  }
  ssize_t readlinkat(int dirfd, const char* path, char* buf, size_t n) override {
    return Fails("readlinkat") ? -1 : Syscalls::readlinkat(dirfd, path, buf, n);
  }
  int faccessat(int dirfd, const char* path, int mode, int flags) override {
    if (Fails("faccessat")) return -1;
    if (!proc && IsProc(path)) return Fail(ENOENT);
    return Syscalls::faccessat(dirfd, path, mode, flags);
  }
  int fchmod(int fd, mode_t mode) override {
    return Fails("fchmod") ? -1 : Syscalls::fchmod(fd, mode);
  }
  int fchown(int fd, uid_t uid, gid_t gid) override {
    return Fails("fchown") ? -1 : Syscalls::fchown(fd, uid, gid);
  }
  int fsync(int fd) override { return Fails("fsync") ? -1 : Syscalls::fsync(fd); }
  int syncfs(int fd) override { return Fails("syncfs") ? -1 : Syscalls::syncfs(fd); }
  int linkat(int olddirfd, const char* oldpath, int newdirfd, const char* newpath,
             int flags) override {
    if (Fails("linkat")) return -1;
    if (!proc && IsProc(oldpath)) return Fail(ENOENT);
    return Syscalls::linkat(olddirfd, oldpath, newdirfd, newpath, flags);
  }
  int renameat2(int olddirfd, const char* oldpath, int newdirfd, const char* newpath,
                unsigned flags) override {
    return Fails("renameat2") ? -1
                              : Syscalls::renameat2(olddirfd, oldpath, newdirfd, newpath, flags);
  }
  int unlinkat(int dirfd, const char* path, int flags) override {
    return Fails("unlinkat") ? -1 : Syscalls::unlinkat(dirfd, path, flags);
  }
  int flock(int fd, int operation) override {
    return Fails("flock") ? -1 : Syscalls::flock(fd, operation);
  }
  int kill(pid_t pid, int sig) override { return Fails("kill") ? -1 : Syscalls::kill(pid, sig); }
  int ReadFolder(int dirfd, std::vector<std::string>& names) override {
    return Fails("ReadFolder") ? -1 : Syscalls::ReadFolder(dirfd, names);
  }
  bool SyncfsReportsErrors() override { return syncfs_reports_errors; }

 private:
  bool Fails(std::string_view call) {
    if (!before) return false;
    const int err = before(call);
    if (err != 0) errno = err;
    return err != 0;
  }
  static int Fail(int err) {
    errno = err;
    return -1;
  }
  static bool IsProc(const char* path) { return std::strncmp(path, "/proc/", 6) == 0; }
};

}  // namespace kvr::test
