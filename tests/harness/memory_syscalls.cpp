#include "harness/memory_syscalls.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace kvr::test {
namespace {

int Fail(int err) {
  errno = err;
  return -1;
}

bool Refuse(int err) {
  errno = err;
  return false;
}

// The components of a path, "." and ".." resolved, appended to `parts`.
void Split(const std::string& path, std::vector<std::string>& parts) {
  size_t at = 0;
  while (at <= path.size()) {
    size_t end = path.find('/', at);
    if (end == std::string::npos) end = path.size();
    const std::string part = path.substr(at, end - at);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    at = end + 1;
  }
}

std::string Join(const std::vector<std::string>& parts, size_t count) {
  std::string path;
  for (size_t i = 0; i < count; ++i) path += "/" + parts[i];
  return path.empty() ? "/" : path;
}

}  // namespace

MemorySyscalls::MemorySyscalls() {
  folders_["/"].ino = next_ino_++;
}

void MemorySyscalls::MakeFolder(const std::string& path) {
  std::vector<std::string> parts;
  Split(path, parts);
  for (size_t n = 1; n <= parts.size(); ++n) {
    Folder& f = folders_[Join(parts, n)];
    if (f.ino == 0) f.ino = next_ino_++;
  }
}

void MemorySyscalls::Put(const std::string& path, std::string bytes, mode_t mode) {
  Place p;
  if (!Resolve(AT_FDCWD, path.c_str(), p) || p.name.empty()) return;
  auto inode = std::make_shared<Inode>();
  inode->ino = next_ino_++;
  inode->mode = mode & 07777;
  inode->links = 1;
  inode->bytes = std::move(bytes);
  Touch(*inode);
  folders_[p.folder].files[p.name] = std::move(inode);
}

const std::string* MemorySyscalls::Get(const std::string& path) const {
  Place p;
  if (!Resolve(AT_FDCWD, path.c_str(), p) || p.name.empty()) return nullptr;
  const auto& files = folders_.at(p.folder).files;
  const auto it = files.find(p.name);
  return it == files.end() ? nullptr : &it->second->bytes;
}

std::vector<std::string> MemorySyscalls::List(const std::string& folder) const {
  std::vector<std::string> names;
  const auto it = folders_.find(folder);
  if (it == folders_.end()) return names;
  for (const auto& [name, inode] : it->second.files) names.push_back(name);
  const std::string prefix = folder == "/" ? "/" : folder + "/";
  for (const auto& [path, f] : folders_)
    if (path.size() > prefix.size() && path.starts_with(prefix) &&
        path.find('/', prefix.size()) == std::string::npos)
      names.push_back(path.substr(prefix.size()));
  std::sort(names.begin(), names.end());
  return names;
}

bool MemorySyscalls::Resolve(int dirfd, const char* path, Place& place) const {
  if (*path == '\0') return Refuse(ENOENT);
  std::vector<std::string> parts;
  if (path[0] != '/' && dirfd != AT_FDCWD) {
    const auto it = fds_.find(dirfd);
    if (it == fds_.end()) return Refuse(EBADF);
    if (it->second.file) return Refuse(ENOTDIR);
    Split(it->second.folder, parts);
  }
  Split(path, parts);
  const std::string full = Join(parts, parts.size());
  if (folders_.count(full)) {
    place = {full, ""};
    return true;
  }
  const std::string parent = Join(parts, parts.size() - 1);
  if (!folders_.count(parent)) return Refuse(ENOENT);
  place = {parent, parts.back()};
  return true;
}

std::shared_ptr<MemorySyscalls::Inode> MemorySyscalls::ProcFile(const char* path) const {
  constexpr std::string_view kProc = "/proc/self/fd/";
  if (std::strncmp(path, kProc.data(), kProc.size()) != 0) return nullptr;
  const auto it = fds_.find(std::atoi(path + kProc.size()));
  return it == fds_.end() ? nullptr : it->second.file;
}

MemorySyscalls::Open* MemorySyscalls::FileOf(int fd) {
  const auto it = fds_.find(fd);
  if (it != fds_.end() && it->second.file) return &it->second;
  errno = it == fds_.end() ? EBADF : EISDIR;
  return nullptr;
}

int MemorySyscalls::NewDescriptor(Open open) {
  const int fd = next_fd_++;
  fds_.emplace(fd, std::move(open));
  return fd;
}

void MemorySyscalls::Touch(Inode& inode) {
  inode.mtime = timespec{++clock_, 0};
}

void MemorySyscalls::Fill(const Inode& inode, struct stat* st) {
  *st = {};
  st->st_dev = 1;
  st->st_ino = inode.ino;
  st->st_mode = S_IFREG | inode.mode;
  st->st_nlink = inode.links;
  st->st_uid = inode.uid;
  st->st_gid = inode.gid;
  st->st_size = static_cast<off_t>(inode.bytes.size());
  st->st_blksize = 4096;
  st->st_mtim = inode.mtime;
}

int MemorySyscalls::openat(int dirfd, const char* path, int flags, mode_t mode) {
  Place p;
  if (!Resolve(dirfd, path, p)) return -1;
  if ((flags & O_TMPFILE) == O_TMPFILE) {
    if (!p.name.empty()) return Fail(folders_[p.folder].files.count(p.name) ? ENOTDIR : ENOENT);
    auto inode = std::make_shared<Inode>();
    inode->ino = next_ino_++;
    inode->mode = mode & 07777;
    Touch(*inode);
    return NewDescriptor({std::move(inode), "", 0});
  }
  if (p.name.empty()) {
    if ((flags & O_ACCMODE) != O_RDONLY) return Fail(EISDIR);
    return NewDescriptor({nullptr, p.folder, 0});
  }
  auto& files = folders_[p.folder].files;
  auto it = files.find(p.name);
  if (flags & O_DIRECTORY) return Fail(it == files.end() ? ENOENT : ENOTDIR);
  if (it == files.end()) {
    if (!(flags & O_CREAT)) return Fail(ENOENT);
    auto inode = std::make_shared<Inode>();
    inode->ino = next_ino_++;
    inode->mode = mode & 07777;
    inode->links = 1;
    Touch(*inode);
    it = files.emplace(p.name, std::move(inode)).first;
  } else if ((flags & O_CREAT) && (flags & O_EXCL)) {
    return Fail(EEXIST);
  } else if (flags & O_TRUNC) {
    it->second->bytes.clear();
    Touch(*it->second);
  }
  return NewDescriptor({it->second, "", 0});
}

int MemorySyscalls::close(int fd) {
  return fds_.erase(fd) ? 0 : Fail(EBADF);
}

ssize_t MemorySyscalls::read(int fd, void* buf, size_t n) {
  Open* o = FileOf(fd);
  if (!o) return -1;
  const ssize_t got = pread(fd, buf, n, o->position);
  if (got > 0) o->position += got;
  return got;
}

ssize_t MemorySyscalls::pread(int fd, void* buf, size_t n, off_t at) {
  Open* o = FileOf(fd);
  if (!o) return -1;
  if (at < 0) return Fail(EINVAL);
  const std::string& bytes = o->file->bytes;
  if (static_cast<size_t>(at) >= bytes.size()) return 0;
  const size_t got = std::min(n, bytes.size() - static_cast<size_t>(at));
  std::memcpy(buf, bytes.data() + at, got);
  return static_cast<ssize_t>(got);
}

ssize_t MemorySyscalls::write(int fd, const void* buf, size_t n) {
  Open* o = FileOf(fd);
  if (!o) return -1;
  const ssize_t put = pwrite(fd, buf, n, o->position);
  if (put > 0) o->position += put;
  return put;
}

ssize_t MemorySyscalls::pwrite(int fd, const void* buf, size_t n, off_t at) {
  Open* o = FileOf(fd);
  if (!o) return -1;
  if (at < 0) return Fail(EINVAL);
  std::string& bytes = o->file->bytes;
  const size_t end = static_cast<size_t>(at) + n;
  if (bytes.size() < end) bytes.resize(end);
  std::memcpy(bytes.data() + at, buf, n);
  Touch(*o->file);
  return static_cast<ssize_t>(n);
}

int MemorySyscalls::fstat(int fd, struct stat* st) {
  const auto it = fds_.find(fd);
  if (it == fds_.end()) return Fail(EBADF);
  if (it->second.file) {
    Fill(*it->second.file, st);
  } else {
    *st = {};
    st->st_dev = 1;
    st->st_ino = folders_.at(it->second.folder).ino;
    st->st_mode = S_IFDIR | 0755;
    st->st_nlink = 2;
  }
  return 0;
}

int MemorySyscalls::fstatat(int dirfd, const char* path, struct stat* st, int) {
  Place p;
  if (!Resolve(dirfd, path, p)) return -1;
  if (p.name.empty()) {
    *st = {};
    st->st_dev = 1;
    st->st_ino = folders_.at(p.folder).ino;
    st->st_mode = S_IFDIR | 0755;
    st->st_nlink = 2;
    return 0;
  }
  const auto& files = folders_.at(p.folder).files;
  const auto it = files.find(p.name);
  if (it == files.end()) return Fail(ENOENT);
  Fill(*it->second, st);
  return 0;
}

ssize_t MemorySyscalls::readlinkat(int, const char*, char*, size_t) {
  return Fail(EINVAL);  // no links here
}

int MemorySyscalls::faccessat(int dirfd, const char* path, int, int) {
  if (ProcFile(path)) return 0;
  struct stat st;
  return fstatat(dirfd, path, &st, 0);
}

int MemorySyscalls::fchmod(int fd, mode_t mode) {
  Open* o = FileOf(fd);
  if (!o) return -1;
  o->file->mode = mode & 07777;
  return 0;
}

int MemorySyscalls::fchown(int fd, uid_t uid, gid_t gid) {
  Open* o = FileOf(fd);
  if (!o) return -1;
  if (uid != static_cast<uid_t>(-1)) o->file->uid = uid;
  if (gid != static_cast<gid_t>(-1)) o->file->gid = gid;
  return 0;
}

int MemorySyscalls::fsync(int fd) {
  return fds_.count(fd) ? 0 : Fail(EBADF);
}

int MemorySyscalls::syncfs(int fd) {
  return fds_.count(fd) ? 0 : Fail(EBADF);
}

int MemorySyscalls::linkat(int olddirfd, const char* oldpath, int newdirfd, const char* newpath,
                           int flags) {
  std::shared_ptr<Inode> file = (flags & AT_SYMLINK_FOLLOW) ? ProcFile(oldpath) : nullptr;
  if (!file && (flags & AT_EMPTY_PATH) && *oldpath == '\0') {
    Open* o = FileOf(olddirfd);
    if (!o) return -1;
    file = o->file;
  }
  if (!file) {
    Place from;
    if (!Resolve(olddirfd, oldpath, from)) return -1;
    if (from.name.empty()) return Fail(EPERM);
    const auto& files = folders_.at(from.folder).files;
    const auto it = files.find(from.name);
    if (it == files.end()) return Fail(ENOENT);
    file = it->second;
  }
  Place to;
  if (!Resolve(newdirfd, newpath, to)) return -1;
  if (to.name.empty()) return Fail(EEXIST);
  auto& files = folders_.at(to.folder).files;
  if (files.count(to.name)) return Fail(EEXIST);
  ++file->links;
  files.emplace(to.name, std::move(file));
  return 0;
}

int MemorySyscalls::renameat2(int olddirfd, const char* oldpath, int newdirfd, const char* newpath,
                              unsigned flags) {
  Place from, to;
  if (!Resolve(olddirfd, oldpath, from) || !Resolve(newdirfd, newpath, to)) return -1;
  if (from.name.empty()) return Fail(ENOSYS);  // folders are not renamed here
  if (to.name.empty()) return Fail(EISDIR);
  auto& old_files = folders_.at(from.folder).files;
  const auto it = old_files.find(from.name);
  if (it == old_files.end()) return Fail(ENOENT);
  auto& new_files = folders_.at(to.folder).files;
  const auto there = new_files.find(to.name);
  if (there != new_files.end() && (flags & RENAME_NOREPLACE)) return Fail(EEXIST);
  if (there != new_files.end() && there->second == it->second) return 0;
  std::shared_ptr<Inode> file = it->second;
  old_files.erase(it);
  if (there != new_files.end()) {
    --there->second->links;
    there->second = std::move(file);
  } else {
    new_files.emplace(to.name, std::move(file));
  }
  return 0;
}

int MemorySyscalls::unlinkat(int dirfd, const char* path, int flags) {
  if (flags & AT_REMOVEDIR) return Fail(ENOSYS);
  Place p;
  if (!Resolve(dirfd, path, p)) return -1;
  if (p.name.empty()) return Fail(EISDIR);
  auto& files = folders_.at(p.folder).files;
  const auto it = files.find(p.name);
  if (it == files.end()) return Fail(ENOENT);
  --it->second->links;
  files.erase(it);
  return 0;
}

int MemorySyscalls::flock(int fd, int) {
  return fds_.count(fd) ? 0 : Fail(EBADF);  // one process: every lock is its own
}

int MemorySyscalls::kill(pid_t pid, int) {
  return pid == ::getpid() ? 0 : Fail(ESRCH);  // no other process is here
}

int MemorySyscalls::ReadFolder(int dirfd, std::vector<std::string>& names) {
  const auto it = fds_.find(dirfd);
  if (it == fds_.end()) return Fail(EBADF);
  if (it->second.file) return Fail(ENOTDIR);
  names = List(it->second.folder);
  return 0;
}

}  // namespace kvr::test
