#include "host/file_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>

namespace kvr::host {
namespace {

// The longest name a folder entry holds (NAME_MAX on Linux).
constexpr size_t kNameMax = 255;
constexpr int kMaxLinks = 40;
constexpr std::string_view kMarker = ".kvr-";

WriteResult Failed(Step step, int error = errno) {
  WriteResult r;
  r.fault = Fault::kSystem;
  r.step = step;
  r.error = error;
  return r;
}

WriteResult Refused(Fault fault) {
  WriteResult r;
  r.fault = fault;
  return r;
}

// The path through which an unnamed file is linked into a folder: linkat by descriptor
// (AT_EMPTY_PATH) needs a privilege, this does not.
std::string ProcPath(int fd) {
  return "/proc/self/fd/" + std::to_string(fd);
}

// The file systems that have no unnamed files answer O_TMPFILE with one of these.
bool NoUnnamedFiles(int err) {
  return err == EOPNOTSUPP || err == EISDIR || err == EINVAL;
}

bool IsDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::string WriteResult::Describe() const {
  switch (fault) {
    case Fault::kNone:
      return "";
    case Fault::kExists:
      return "already exists";
    case Fault::kDanglingLink:
      return "is a symbolic link to a missing file";
    case Fault::kIsFolder:
      return "is a folder";
    case Fault::kNotAFile:
      return "is not a regular file";
    case Fault::kSystem:
      break;
  }
  const char* what = "";
  switch (step) {
    case Step::kReach:
      what = "cannot reach it";
      break;
    case Step::kReadLink:
      what = "cannot read the symbolic link";
      break;
    case Step::kOpenFolder:
      what = "cannot open its folder";
      break;
    case Step::kCreate:
      what = "cannot create a file in its folder";
      break;
    case Step::kWrite:
      what = "cannot write";
      break;
    case Step::kMode:
      what = "cannot set its permissions";
      break;
    case Step::kFlush:
      what = "cannot flush it to the disk";
      break;
    case Step::kName:
      what = "cannot create it";
      break;
    case Step::kReplace:
      what = "cannot replace it";
      break;
    case Step::kFlushFolder:
      what = "written, but its folder cannot be flushed to the disk";
      break;
  }
  return std::string(what) + ": " + std::strerror(error);
}

NewFile& NewFile::operator=(NewFile&& other) noexcept {
  if (this != &other) {
    Drop();
    sys_ = other.sys_;
    policy_ = other.policy_;
    folder_ = std::exchange(other.folder_, -1);
    fd_ = std::exchange(other.fd_, -1);
    name_ = std::move(other.name_);
    temp_ = std::move(other.temp_);
    other.temp_.clear();
    exists_ = other.exists_;
    old_ = other.old_;
  }
  return *this;
}

void NewFile::Drop() {
  if (!sys_) return;
  const int err = errno;
  if (fd_ >= 0) sys_->close(fd_);
  if (!temp_.empty() && folder_ >= 0) sys_->unlinkat(folder_, temp_.c_str(), 0);
  if (folder_ >= 0) sys_->close(folder_);
  fd_ = folder_ = -1;
  temp_.clear();
  errno = err;  // a failure's errno outlives the clean-up
}

std::string TemporaryName(std::string_view name, pid_t pid, unsigned n) {
  std::string suffix(kMarker);
  suffix += std::to_string(pid);
  suffix += '-';
  suffix += std::to_string(n);
  std::string temp = ".";
  temp += name.substr(0, kNameMax - 1 - suffix.size());
  temp += suffix;
  return temp;
}

bool ParseTemporaryName(std::string_view name, pid_t& pid, std::string_view& target) {
  if (name.size() < 2 || name[0] != '.') return false;
  const size_t at = name.rfind(kMarker);
  if (at == std::string_view::npos || at < 2) return false;
  const std::string_view tail = name.substr(at + kMarker.size());
  const size_t dash = tail.find('-');
  if (dash == std::string_view::npos) return false;
  const std::string_view p = tail.substr(0, dash), n = tail.substr(dash + 1);
  if (!IsDigits(p) || !IsDigits(n)) return false;
  long value = 0;
  if (std::from_chars(p.data(), p.data() + p.size(), value).ec != std::errc() || value <= 0 ||
      value > 0x7fffffff)
    return false;
  pid = static_cast<pid_t>(value);
  target = name.substr(1, at - 1);
  return true;
}

WriteResult FinalTarget(Syscalls& sys, const std::string& path, Links links, std::string& target,
                        bool& exists, struct stat& st) {
  target = path;
  for (int hops = 0;; ++hops) {
    if (sys.fstatat(AT_FDCWD, target.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) return Failed(Step::kReach);
      // Writing through a link to nothing would make a file where the user did not name one.
      if (hops > 0 && links == Links::kFollowedToAFile) return Refused(Fault::kDanglingLink);
      exists = false;
      return {};
    }
    if (!S_ISLNK(st.st_mode) || links == Links::kNotFollowed) {
      exists = true;
      return {};
    }
    if (hops == kMaxLinks) return Failed(Step::kReach, ELOOP);
    std::vector<char> text(static_cast<size_t>(std::max<off_t>(st.st_size, 255)) + 1);
    const ssize_t n = sys.readlinkat(AT_FDCWD, target.c_str(), text.data(), text.size());
    if (n < 0) return Failed(Step::kReadLink);
    const std::string to(text.data(), static_cast<size_t>(n));
    if (to.starts_with('/')) {
      target = to;
    } else {
      const size_t slash = target.rfind('/');
      target = slash == std::string::npos ? to : target.substr(0, slash + 1) + to;
    }
  }
}

std::string FileWriter::NextTemporary(const std::string& name) {
  return TemporaryName(name, ::getpid(), next_++);
}

void FileWriter::Sweep(int folder, const std::string& locked_name) {
  struct stat st {};
  if (sys_.fstat(folder, &st) != 0) return;
  const std::pair id(st.st_dev, st.st_ino);
  const bool seen = std::find(swept_.begin(), swept_.end(), id) != swept_.end();
  if (seen && locked_name.empty()) return;
  if (!seen) swept_.push_back(id);
  std::vector<std::string> names;
  if (sys_.ReadFolder(folder, names) != 0) return;
  const pid_t self = ::getpid();
  for (const std::string& name : names) {
    pid_t pid = 0;
    std::string_view target;
    if (!ParseTemporaryName(name, pid, target)) {
      // The one name earlier versions gave an image's new file, under the image's lock.
      if (!locked_name.empty() && name == "." + locked_name + ".kvr-new")
        sys_.unlinkat(folder, name.c_str(), 0);
      continue;
    }
    if (pid == self) continue;  // this process's own may be on its way
    const bool locked_own =
        !locked_name.empty() &&
        (target == locked_name ||
         (name.size() == kNameMax && std::string_view(locked_name).starts_with(target)));
    if (locked_own || (sys_.kill(pid, 0) != 0 && errno == ESRCH))
      sys_.unlinkat(folder, name.c_str(), 0);
  }
}

bool FileWriter::CreateNamed(NewFile& f, mode_t mode) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string temp = NextTemporary(f.name_);
    f.fd_ = sys_.openat(f.folder_, temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                        mode);
    if (f.fd_ >= 0) {
      f.temp_ = temp;
      return true;
    }
    if (errno != EEXIST && errno != EINTR) return false;
  }
  return false;
}

WriteResult FileWriter::Begin(const std::string& path, const WritePolicy& policy, NewFile& f,
                              bool target_locked) {
  f = NewFile();
  f.sys_ = &sys_;
  f.policy_ = policy;
  std::string target;
  if (WriteResult r = FinalTarget(sys_, path, policy.links, target, f.exists_, f.old_); !r.ok())
    return r;
  if (f.exists_) {
    if (S_ISDIR(f.old_.st_mode)) return Refused(Fault::kIsFolder);
    // A rename over a device, a pipe or a socket would remove it rather than write to it.
    if (!S_ISREG(f.old_.st_mode) && !S_ISLNK(f.old_.st_mode)) return Refused(Fault::kNotAFile);
    if (policy.create_only) return Refused(Fault::kExists);
  }
  const size_t slash = target.rfind('/');
  const std::string folder = slash == std::string::npos ? "."
                             : slash == 0               ? "/"
                                                        : target.substr(0, slash);
  f.name_ = slash == std::string::npos ? target : target.substr(slash + 1);
  f.folder_ = sys_.openat(AT_FDCWD, folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (f.folder_ < 0) return Failed(Step::kOpenFolder);
  Sweep(f.folder_, target_locked ? f.name_ : std::string());

  // A file that replaces another is its owner's alone until it gets the old one's mode.
  const mode_t mode = f.exists_ && S_ISREG(f.old_.st_mode) ? 0600 : 0666;
  f.fd_ = sys_.openat(f.folder_, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
  if (f.fd_ >= 0 && sys_.faccessat(AT_FDCWD, ProcPath(f.fd_).c_str(), F_OK, 0) != 0) {
    // Without /proc an unnamed file could not be given its name: a named one it is.
    sys_.close(f.fd_);
    f.fd_ = -1;
    errno = EOPNOTSUPP;
  }
  if (f.fd_ < 0 && (!NoUnnamedFiles(errno) || !CreateNamed(f, mode))) return Failed(Step::kCreate);
  return {};
}

WriteResult FileWriter::KeepModeAndOwner(NewFile& f) {
  // A link replaced by name (Links::kNotFollowed) hands nothing on.
  if (!f.exists_ || !S_ISREG(f.old_.st_mode)) return {};
  const struct stat& old = f.old_;
  if (f.policy_.keep_owner) {
    struct stat now {};
    if (sys_.fstat(f.fd_, &now) == 0 && (now.st_uid != old.st_uid || now.st_gid != old.st_gid)) {
      // Only root gives a file away; anyone may give it a group of their own.
      if (sys_.fchown(f.fd_, old.st_uid, old.st_gid) != 0)
        sys_.fchown(f.fd_, static_cast<uid_t>(-1), old.st_gid);
    }
  }
  // After the owner: a change of owner clears the set-id bits.
  if (f.policy_.kept_mode != 0 && sys_.fchmod(f.fd_, old.st_mode & f.policy_.kept_mode) != 0)
    return Failed(Step::kMode);
  return {};
}

bool FileWriter::LinkUnderTemporaryName(NewFile& f) {
  const std::string self = ProcPath(f.fd_);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string temp = NextTemporary(f.name_);
    if (sys_.linkat(AT_FDCWD, self.c_str(), f.folder_, temp.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      f.temp_ = temp;
      return true;
    }
    if (errno != EEXIST) return false;
  }
  return false;
}

WriteResult FileWriter::Name(NewFile& f) {
  const char* name = f.name_.c_str();
  if (!f.exists_) {
    // A free name takes the file at once, and never one made meanwhile.
    if (f.temp_.empty()) {
      if (sys_.linkat(AT_FDCWD, ProcPath(f.fd_).c_str(), f.folder_, name, AT_SYMLINK_FOLLOW) == 0)
        return {};
    } else if (sys_.renameat2(f.folder_, f.temp_.c_str(), f.folder_, name, RENAME_NOREPLACE) == 0) {
      f.temp_.clear();
      return {};
    } else if (errno == EINVAL &&
               sys_.linkat(f.folder_, f.temp_.c_str(), f.folder_, name, 0) == 0) {
      // A file system without that rename: a hard link is as sure not to replace.
      sys_.unlinkat(f.folder_, f.temp_.c_str(), 0);
      f.temp_.clear();
      return {};
    }
    if (errno != EEXIST) return Failed(Step::kName);
    if (f.policy_.create_only) return Refused(Fault::kExists);
  }
  if (f.temp_.empty() && !LinkUnderTemporaryName(f)) return Failed(Step::kName);
  if (sys_.renameat2(f.folder_, f.temp_.c_str(), f.folder_, name, 0) != 0)
    return Failed(Step::kReplace);
  f.temp_.clear();
  return {};
}

WriteResult FileWriter::Finish(NewFile& f) {
  WriteResult r = KeepModeAndOwner(f);
  if (r.ok() && f.policy_.durability != Durability::kNone && sys_.fsync(f.fd_) != 0)
    r = Failed(Step::kFlush);
  if (r.ok()) r = Name(f);
  if (r.ok()) {
    r.placed = true;
    if (f.policy_.durability == Durability::kFileAndFolder && sys_.fsync(f.folder_) != 0) {
      r = Failed(Step::kFlushFolder);
      r.placed = true;
    }
  }
  f.Drop();
  return r;
}

WriteResult FileWriter::Write(const std::string& path, std::span<const uint8_t> bytes,
                              const WritePolicy& policy) {
  NewFile f;
  if (WriteResult r = Begin(path, policy, f); !r.ok()) return r;
  if (!WriteFully(sys_, f.fd_, bytes.data(), bytes.size())) return Failed(Step::kWrite);
  return Finish(f);
}

WriteResult FileWriter::WriteAll(std::span<const Output> files, const WritePolicy& policy,
                                 size_t& failed) {
  std::vector<NewFile> news(files.size());
  for (failed = 0; failed < files.size(); ++failed) {
    NewFile& f = news[failed];
    if (WriteResult r = Begin(files[failed].path, policy, f); !r.ok()) return r;
    const std::span<const uint8_t> bytes = files[failed].bytes;
    if (!WriteFully(sys_, f.fd_, bytes.data(), bytes.size())) return Failed(Step::kWrite);
    if (WriteResult r = KeepModeAndOwner(f); !r.ok()) return r;
  }
  if (policy.durability != Durability::kNone && news.size() == 1) {
    // One file: its own flush waits for its own bytes only; syncfs would wait for every dirty
    // file of the file system.
    failed = 0;
    if (sys_.fsync(news[0].fd_) != 0) return Failed(Step::kFlush);
  } else if (policy.durability != Durability::kNone) {
    // One flush of each file system for all the files (an fsync each costs a device flush
    // each where the file system has no journal to gather them). syncfs reports the write-back
    // errors of its whole file system since the descriptor given was opened, the folder's,
    // before any of these writes; where it cannot, or reports one, an fsync of each file
    // tells whose it was.
    bool each = !sys_.SyncfsReportsErrors();
    std::vector<dev_t> synced;
    for (size_t i = 0; i < news.size() && !each; ++i) {
      struct stat st {};
      if (sys_.fstat(news[i].folder_, &st) != 0) {
        each = true;
      } else if (std::find(synced.begin(), synced.end(), st.st_dev) == synced.end()) {
        synced.push_back(st.st_dev);
        each = sys_.syncfs(news[i].folder_) != 0;
      }
    }
    for (failed = 0; each && failed < news.size(); ++failed)
      if (sys_.fsync(news[failed].fd_) != 0) return Failed(Step::kFlush);
  }
  for (failed = 0; failed < news.size(); ++failed)
    if (WriteResult r = Name(news[failed]); !r.ok()) return r;
  if (policy.durability == Durability::kFileAndFolder) {
    std::vector<std::pair<dev_t, ino_t>> flushed;
    for (failed = 0; failed < news.size(); ++failed) {
      struct stat st {};
      const int folder = news[failed].folder_;
      if (sys_.fstat(folder, &st) == 0 &&
          std::find(flushed.begin(), flushed.end(), std::pair(st.st_dev, st.st_ino)) !=
              flushed.end())
        continue;
      flushed.emplace_back(st.st_dev, st.st_ino);
      if (sys_.fsync(folder) != 0) {
        WriteResult r = Failed(Step::kFlushFolder);
        r.placed = true;
        return r;
      }
    }
  }
  failed = files.size();
  WriteResult done;
  done.placed = true;
  return done;
}

}  // namespace kvr::host
