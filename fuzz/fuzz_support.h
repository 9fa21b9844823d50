#pragma once
// What the fuzz targets share: the check that stops a run, a host folder of the target's own,
// and folders listed and emptied and whole files read and written with raw system calls.

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kvr::fuzz {

// A broken invariant: libFuzzer keeps the input that got here.
inline void Check(bool ok) {
  if (!ok) __builtin_trap();
}

// A descriptor, closed when it goes; -1 when the open failed.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) close(fd_);
  }
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&&) = delete;
  int get() const { return fd_; }
  bool ok() const { return fd_ >= 0; }

 private:
  int fd_;
};

// A folder under `at`, links not followed.
inline Fd OpenFolder(int at, const char* name) {
  return Fd(openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// Calls f(name, type) for each entry of the open folder but "." and "..", type a DT_ value
// (never DT_UNKNOWN); f returns false to stop. False when the folder cannot be read or f
// stopped. Raw system calls: under the sanitizers std::filesystem's paths, iterators and
// status calls cost several times the calls they make, and some targets list folders after
// every operation.
template <class F>
bool ForEachEntry(int fd, F&& f) {
  alignas(8) char buf[8192];
  if (lseek(fd, 0, SEEK_SET) != 0) return false;
  for (;;) {
    const ssize_t n = getdents64(fd, buf, sizeof buf);
    if (n < 0) return false;
    if (n == 0) return true;
    for (ssize_t at = 0; at < n;) {
      const auto* e = reinterpret_cast<const dirent64*>(buf + at);
      at += e->d_reclen;
      const std::string_view name = e->d_name;
      if (name == "." || name == "..") continue;
      unsigned char type = e->d_type;
      if (type == DT_UNKNOWN) {
        struct stat st;
        if (fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
        type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISLNK(st.st_mode) ? DT_LNK : DT_REG;
      }
      if (!f(name, type)) return false;
    }
  }
}

// Removes everything in the open folder, links not followed, opening to its owner what a run
// left closed; false when something stays.
inline bool RemoveContents(int fd) {
  std::vector<std::pair<std::string, bool>> entries;  // name, folder
  if (!ForEachEntry(fd, [&](std::string_view name, unsigned char type) {
        entries.emplace_back(name, type == DT_DIR);
        return true;
      }))
    return false;
  bool ok = true;
  for (const auto& [name, folder] : entries) {
    if (folder) {
      bool emptied = false;
      for (int attempt = 0; attempt < 2 && !emptied; ++attempt) {
        if (attempt > 0) fchmodat(fd, name.c_str(), 0700, 0);
        const Fd sub = OpenFolder(fd, name.c_str());
        emptied = sub.ok() && RemoveContents(sub.get());
      }
      ok &= emptied && unlinkat(fd, name.c_str(), AT_REMOVEDIR) == 0;
    } else {
      ok &= unlinkat(fd, name.c_str(), 0) == 0;
    }
  }
  return ok;
}

// A folder for the whole session, removed (with everything in it) at exit. It lies in memory
// (/dev/shm) where the host has it: a run makes and removes files, which a disk file system
// makes slow.
class SessionFolder {
 public:
  SessionFolder() {
    std::error_code ec;
    const std::filesystem::path shm = "/dev/shm";
    const std::filesystem::path base =
        std::filesystem::is_directory(shm, ec) && access(shm.c_str(), W_OK) == 0
            ? shm
            : std::filesystem::temp_directory_path();
    std::string pattern = (base / "kvr-fuzz-XXXXXX").string();
    Check(mkdtemp(pattern.data()) != nullptr);
    path_ = pattern;
  }
  ~SessionFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  SessionFolder(const SessionFolder&) = delete;
  SessionFolder& operator=(const SessionFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view rel) const { return path_ / rel; }
  // Empties the folder (also of what a run left unreadable to its owner).
  void Clear() const {
    const Fd fd = OpenFolder(AT_FDCWD, path_.c_str());
    Check(fd.ok());
    RemoveContents(fd.get());
  }

 private:
  std::filesystem::path path_;
};

inline bool Exists(const std::filesystem::path& p) {
  std::error_code ec;
  return std::filesystem::exists(std::filesystem::symlink_status(p, ec));
}

// The file's bytes; empty when it cannot be read. Raw calls, as ForEachEntry.
inline std::string ReadAll(const std::filesystem::path& p) {
  const Fd fd(open(p.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat st;
  if (!fd.ok() || fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
  std::string bytes(static_cast<size_t>(st.st_size), '\0');
  size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = read(fd.get(), bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  bytes.resize(got);
  return bytes;
}

inline void WriteAll(const std::filesystem::path& p, std::string_view bytes) {
  const Fd fd(open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  Check(fd.ok());
  while (!bytes.empty()) {
    const ssize_t n = write(fd.get(), bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    Check(n > 0);
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

}  // namespace kvr::fuzz
