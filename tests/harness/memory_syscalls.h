#pragma once
// A file system in memory behind the system-call seam, for fuzz targets and tests that write
// whole files thousands of times: folders of regular files (no links, no devices), unnamed
// files (O_TMPFILE) and their naming through /proc/self/fd, one process that may do anything.
// It answers the calls the writer, the image media and the DOS's files make, with the errors
// the kernel gives in the cases they meet; what it does not model (symbolic links, renaming or
// removing a folder) fails with EINVAL or ENOSYS. Modes are kept as given, without a umask.

#include <sys/stat.h>
#include <sys/types.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/syscalls.h"

namespace kvr::test {

class MemorySyscalls : public host::Syscalls {
 public:
  MemorySyscalls();

  // Set-up and inspection, by absolute path.
  void MakeFolder(const std::string& path);
  void Put(const std::string& path, std::string bytes, mode_t mode = 0644);
  // The bytes of the file at path; null when there is none.
  const std::string* Get(const std::string& path) const;
  std::vector<std::string> List(const std::string& folder) const;  // sorted
  size_t open_descriptors() const { return fds_.size(); }

  int openat(int dirfd, const char* path, int flags, mode_t mode) override;
  int close(int fd) override;
  ssize_t read(int fd, void* buf, size_t n) override;
  ssize_t pread(int fd, void* buf, size_t n, off_t at) override;
  ssize_t write(int fd, const void* buf, size_t n) override;
  ssize_t pwrite(int fd, const void* buf, size_t n, off_t at) override;
  int fstat(int fd, struct stat* st) override;
  int fstatat(int dirfd, const char* path, struct stat* st, int flags) override;
  ssize_t readlinkat(int dirfd, const char* path, char* buf, size_t n) override;
  int faccessat(int dirfd, const char* path, int mode, int flags) override;
  int fchmod(int fd, mode_t mode) override;
  int fchown(int fd, uid_t uid, gid_t gid) override;
  int fsync(int fd) override;
  int syncfs(int fd) override;
  int linkat(int olddirfd, const char* oldpath, int newdirfd, const char* newpath,
             int flags) override;
  int renameat2(int olddirfd, const char* oldpath, int newdirfd, const char* newpath,
                unsigned flags) override;
  int unlinkat(int dirfd, const char* path, int flags) override;
  int flock(int fd, int operation) override;
  int kill(pid_t pid, int sig) override;
  int ReadFolder(int dirfd, std::vector<std::string>& names) override;
  bool SyncfsReportsErrors() override { return true; }

 private:
  struct Inode {
    ino_t ino = 0;
    mode_t mode = 0644;
    uid_t uid = 0;
    gid_t gid = 0;
    nlink_t links = 0;
    timespec mtime{};
    std::string bytes;
  };
  struct Folder {
    ino_t ino = 0;
    std::map<std::string, std::shared_ptr<Inode>> files;
  };
  struct Open {
    std::shared_ptr<Inode> file;  // null for a folder
    std::string folder;           // the folder's path, for a folder
    off_t position = 0;
  };
  // Where a path leads: its folder and the last name there; "" for a folder itself.
  struct Place {
    std::string folder;
    std::string name;
  };

  bool Resolve(int dirfd, const char* path, Place& place) const;
  std::shared_ptr<Inode> ProcFile(const char* path) const;
  Open* FileOf(int fd);
  int NewDescriptor(Open open);
  void Touch(Inode& inode);
  static void Fill(const Inode& inode, struct stat* st);

  std::map<std::string, Folder> folders_;  // by absolute path, "/" the root
  std::map<int, Open> fds_;
  int next_fd_ = 1000;  // far from the real ones, which must not be mistaken for these
  ino_t next_ino_ = 2;
  long clock_ = 0;  // each write a new modification time
};

}  // namespace kvr::test
