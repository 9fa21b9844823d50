#include "media/file_medium.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>

namespace kvr::floppy {
namespace {

constexpr size_t kWritePart = size_t{64} << 10;

// Reads straight into `out`, sized for the `expected` bytes fstat gave (one allocation and no
// copy in the usual case), growing it if the file grew meanwhile.
bool ReadAll(int fd, std::vector<uint8_t>& out, size_t expected) {
  out.resize(expected + 1);  // the byte over tells the end of the file without a second read
  size_t have = 0;
  for (;;) {
    if (have == out.size()) out.resize(out.size() * 2);
    const ssize_t n = ::read(fd, out.data() + have, out.size() - have);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    have += static_cast<size_t>(n);
  }
  out.resize(have);
  return true;
}

bool WriteAll(int fd, std::span<const uint8_t> bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

// The file a path names once the symbolic links on its last part are followed: the one a
// commit must replace.
std::filesystem::path Target(const std::filesystem::path& path) {
  std::filesystem::path p = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return p;
    std::vector<char> buf(static_cast<size_t>(std::max<off_t>(st.st_size, 255)) + 1);
    const ssize_t n = ::readlink(p.c_str(), buf.data(), buf.size());
    if (n < 0) return p;
    const std::filesystem::path to(std::string(buf.data(), static_cast<size_t>(n)));
    p = to.is_absolute() ? to : p.parent_path() / to;
  }
  return p;
}

std::filesystem::path FolderOf(const std::filesystem::path& p) {
  return p.has_parent_path() ? p.parent_path() : std::filesystem::path(".");
}

// Gives an unnamed file (O_TMPFILE) the name `name` in the folder; errno on failure.
bool LinkUnnamed(int fd, int dirfd, const char* name) {
  const std::string proc = "/proc/self/fd/" + std::to_string(fd);
  if (::linkat(AT_FDCWD, proc.c_str(), dirfd, name, AT_SYMLINK_FOLLOW) == 0) return true;
  if (errno == EEXIST) return false;
  return ::linkat(fd, "", dirfd, name, AT_EMPTY_PATH) == 0;
}

std::string Reason(const char* what) {
  return std::string(what) + ": " + std::strerror(errno);
}

}  // namespace

FileMedium::FileMedium(std::filesystem::path path, int file_face, int file_faces,
                       const Codec& codec)
    : path_(std::move(path)), file_face_(file_face), file_faces_(file_faces), codec_(codec) {}

FileMedium::~FileMedium() {
  if (lock_fd_ >= 0) ::close(lock_fd_);
}

std::string FileMedium::label() const {
  const std::string name = path_.filename().string();
  return file_faces_ > 1 ? name + " face " + std::to_string(file_face_) : name;
}

FileMedium::Stamp FileMedium::StampOf(const struct stat& st) {
  return Stamp{st.st_dev, st.st_ino, st.st_size, st.st_mtim};
}

bool FileMedium::WriteProtectedNow() const {
  // The commit writes a new file in the image's folder and renames it over the image.
  const std::filesystem::path target = Target(path_);
  if (::access(FolderOf(target).c_str(), W_OK | X_OK) != 0) return true;
  if (!had_file_) return false;
  // A file nobody may write is a protected disk, also for a user whom permissions do not bind.
  struct stat st;
  if (::stat(target.c_str(), &st) != 0) return true;
  if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return true;
  return ::access(target.c_str(), W_OK) != 0;
}

void FileMedium::Load() {
  const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno != ENOENT) throw std::runtime_error(std::strerror(errno));
    if (had_file_) {
      present_ = false;  // the disk was taken away
      return;
    }
    disk_ = Disk{};
    present_ = true;
    write_protected_ = WriteProtectedNow();
    return;
  }
  struct stat st;
  std::vector<uint8_t> bytes;
  const char* why = nullptr;
  if (::fstat(fd, &st) != 0)
    why = std::strerror(errno);
  else if (!S_ISREG(st.st_mode))
    why = "not a regular file";
  else if (static_cast<uint64_t>(st.st_size) > codec_.max_bytes())
    why = "too large for a disk image";
  else if (!ReadAll(fd, bytes, static_cast<size_t>(st.st_size)))
    why = std::strerror(errno);
  ::close(fd);
  if (why) throw std::runtime_error(why);
  const int faces = codec_.Probe(
      bytes.size(), std::span(bytes).first(std::min(bytes.size(), codec_.probe_bytes())));
  SharedBytes read;
  read = std::move(bytes);
  disk_ = Decode(read);
  file_faces_ = faces;
  file_ = std::move(read);
  stamp_ = StampOf(st);
  had_file_ = true;
  present_ = true;
  write_protected_ = WriteProtectedNow();
}

void FileMedium::Revalidate() {
  if (changed_) return;  // what the action wrote is the commit's to settle
  struct stat st;
  if (::stat(path_.c_str(), &st) != 0) {
    if (errno == ENOENT && had_file_) present_ = false;
    if (errno == ENOENT && !had_file_) write_protected_ = WriteProtectedNow();
    return;
  }
  if (had_file_ && present_ && StampOf(st) == stamp_) {
    write_protected_ = WriteProtectedNow();  // a chmod changes no stamp
    return;
  }
  try {
    Load();
  } catch (const std::runtime_error&) {
    present_ = false;  // no longer a disk image: as good as no disk
  }
}

void FileMedium::Discard() {
  if (!changed_) return;
  changed_ = false;
  if (lock_fd_ >= 0) ::close(lock_fd_);
  lock_fd_ = -1;
  if (!had_file_) {
    disk_ = Disk{};
    return;
  }
  // Bytes it read or wrote itself decode again; were they not, no disk beats a wrong one.
  try {
    disk_ = Decode(file_);
  } catch (const std::runtime_error&) {
    present_ = false;
  }
}

uint8_t FileMedium::Changing() {
  if (changed_) return kOk;
  if (had_file_) {
    // Another program that writes the image holds the lock: this disk is not ours to change.
    const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return kWriteProtected;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      ::close(fd);
      return kWriteProtected;
    }
    lock_fd_ = fd;
  }
  changed_ = true;
  return kOk;
}

CommitResult FileMedium::Commit() {
  if (!changed_) return {};
  std::vector<uint8_t> bytes = Encode(file_);
  const std::filesystem::path target = Target(path_);
  std::string why;
  bool placed = false;
  Outcome outcome = Replace(target, bytes, true, placed, why);
  if (outcome == Outcome::kNoTmpFile) outcome = Replace(target, bytes, false, placed, why);
  if (placed) {
    // The image is the new file now, even if it could not be made sure of afterwards.
    file_ = std::move(bytes);
    had_file_ = true;
    changed_ = false;
    if (lock_fd_ >= 0) ::close(lock_fd_);
    lock_fd_ = -1;
  }
  if (outcome != Outcome::kDone) return {false, path_.string() + ": " + why};
  return {};
}

FileMedium::Outcome FileMedium::Replace(const std::filesystem::path& target,
                                        std::span<const uint8_t> bytes, bool unnamed, bool& placed,
                                        std::string& why) {
  const std::string name = target.filename().string();
  const int dirfd = ::open(FolderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirfd < 0) {
    why = Reason("its folder");
    return Outcome::kFailed;
  }
  int fd = -1;
  std::string temp;  // the new file's name while it has one that is not the image's
  auto fail = [&](Outcome o, std::string reason) {
    if (!temp.empty()) ::unlinkat(dirfd, temp.c_str(), 0);
    if (fd >= 0) ::close(fd);
    ::close(dirfd);
    why = std::move(reason);
    return o;
  };

  struct stat old {};
  if (had_file_) {
    // The file at the path must still be the one read and locked, unchanged.
    struct stat locked, now;
    if (::fstat(lock_fd_, &locked) != 0 || ::fstatat(dirfd, name.c_str(), &now, 0) != 0 ||
        !(StampOf(locked) == stamp_) || locked.st_ino != now.st_ino || locked.st_dev != now.st_dev)
      return fail(Outcome::kConflict, "the image changed since it was read; it was kept");
    old = locked;
  }
  // Under the lock only one program replaces this image at a time, so its temporary name can
  // be fixed: one a killed commit left behind goes at the next.
  const std::string fixed = "." + name + ".kvr-new";
  const mode_t mode = had_file_ ? 0600 : 0666;
  if (unnamed) {
    if (!Step("tmpfile")) return fail(Outcome::kNoTmpFile, "no unnamed files (test)");
    fd = ::openat(dirfd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
    if (fd < 0) {
      const bool unsupported = errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL;
      return fail(unsupported ? Outcome::kNoTmpFile : Outcome::kFailed, Reason("new file"));
    }
  } else if (had_file_) {
    ::unlinkat(dirfd, fixed.c_str(), 0);
    fd = ::openat(dirfd, fixed.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, mode);
    if (fd >= 0) temp = fixed;
  } else {
    // No lock guards a file that does not exist yet: a name of this process's own.
    for (int n = 0; fd < 0 && n < 100; ++n) {
      const std::string t =
          "." + name + ".kvr-" + std::to_string(::getpid()) + "-" + std::to_string(n);
      fd = ::openat(dirfd, t.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, mode);
      if (fd >= 0) temp = t;
      if (fd < 0 && errno != EEXIST) break;
    }
  }
  if (fd < 0) return fail(Outcome::kFailed, Reason("new file"));

  for (size_t at = 0; at < bytes.size(); at += kWritePart) {
    if (!WriteAll(fd, bytes.subspan(at, std::min(kWritePart, bytes.size() - at))))
      return fail(Outcome::kFailed, Reason("write"));
    if (!Step("write")) return fail(Outcome::kFailed, "write: injected failure");
  }
  if (had_file_) {
    if (::fchmod(fd, old.st_mode & 07777) != 0) return fail(Outcome::kFailed, Reason("chmod"));
    if (::geteuid() == 0 && (old.st_uid != 0 || old.st_gid != 0) &&
        ::fchown(fd, old.st_uid, old.st_gid) != 0)
      return fail(Outcome::kFailed, Reason("chown"));
  }
  if (::fsync(fd) != 0) return fail(Outcome::kFailed, Reason("fsync"));
  if (!Step("sync")) return fail(Outcome::kFailed, "fsync: injected failure");

  if (had_file_) {
    if (unnamed) {
      ::unlinkat(dirfd, fixed.c_str(), 0);
      if (!LinkUnnamed(fd, dirfd, fixed.c_str())) return fail(Outcome::kFailed, Reason("link"));
      temp = fixed;
    }
    if (!Step("link")) return fail(Outcome::kFailed, "link: injected failure");
    if (::renameat(dirfd, temp.c_str(), dirfd, name.c_str()) != 0)
      return fail(Outcome::kFailed, Reason("rename"));
    temp.clear();
    placed = true;
  } else {
    // A new disk's file appears whole under its name, and never over one made meanwhile.
    const bool linked = unnamed ? LinkUnnamed(fd, dirfd, name.c_str())
                                : ::linkat(dirfd, temp.c_str(), dirfd, name.c_str(), 0) == 0;
    if (!linked)
      return fail(
          errno == EEXIST ? Outcome::kConflict : Outcome::kFailed,
          errno == EEXIST ? "the image was created meanwhile; it was kept" : Reason("link"));
    if (!temp.empty()) ::unlinkat(dirfd, temp.c_str(), 0);
    temp.clear();
    placed = true;
  }
  struct stat st;
  if (::fstat(fd, &st) == 0) stamp_ = StampOf(st);
  Step("rename");  // from here on the image is the new file
  if (::fsync(dirfd) != 0) return fail(Outcome::kFailed, Reason("fsync of the folder"));
  Step("dirsync");
  ::close(fd);
  ::close(dirfd);
  return Outcome::kDone;
}

}  // namespace kvr::floppy
