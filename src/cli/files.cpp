#include "cli/files.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "cli/command.h"

namespace kvr::cli {
namespace {

namespace fs = std::filesystem;

std::string Cause(std::string_view what, int err) {
  return std::string(what) + ": " + std::strerror(err);
}

// Closes what it holds and removes a temporary name not yet renamed, on every way out.
struct Scratch {
  int folder = -1;
  int fd = -1;
  std::string name;  // the temporary's name in the folder, while it has one of its own

  ~Scratch() {
    CloseFile();
    if (!name.empty()) unlinkat(folder, name.c_str(), 0);
    if (folder >= 0) close(folder);
  }
  void CloseFile() {
    if (fd >= 0) close(fd);
    fd = -1;
  }
};

std::string UniqueName() {
  static unsigned counter = 0;
  timespec t{};
  clock_gettime(CLOCK_REALTIME, &t);
  const unsigned long long mix = (static_cast<unsigned long long>(getpid()) << 40) ^
                                 (static_cast<unsigned long long>(t.tv_nsec) << 8) ^
                                 static_cast<unsigned long long>(t.tv_sec) ^ ++counter;
  char text[40];
  std::snprintf(text, sizeof text, ".kvr-%016llx.tmp", mix);
  return text;
}

// The file `path` names once symbolic links are followed; `st` describes it when it exists.
fs::path FinalTarget(const std::string& path, struct stat& st, bool& exists) {
  fs::path p = path;
  for (int links = 0;; ++links) {
    if (lstat(p.c_str(), &st) != 0) {
      if (errno != ENOENT) throw Failure(path, Cause("cannot reach it", errno));
      // Writing through a link to nothing would create a file somewhere the user did not name.
      if (links > 0) throw Failure(path, "is a symbolic link to a missing file");
      exists = false;
      return p;
    }
    if (!S_ISLNK(st.st_mode)) {
      exists = true;
      return p;
    }
    if (links == 40) throw Failure(path, Cause("cannot reach it", ELOOP));
    std::error_code ec;
    const fs::path to = fs::read_symlink(p, ec);
    if (ec) throw Failure(path, Cause("cannot read the symbolic link", ec.value()));
    p = to.is_absolute() ? to : p.parent_path() / to;
  }
}

void WriteAll(int fd, std::string_view bytes, const std::string& path) {
  while (!bytes.empty()) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw Failure(path, Cause("cannot write", errno));
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

void CreateNamed(Scratch& s, mode_t mode, const std::string& path) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = UniqueName();
    s.fd = openat(s.folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (s.fd >= 0) {
      s.name = name;
      return;
    }
    if (errno != EEXIST) break;
  }
  throw Failure(path, Cause("cannot create a file in its folder", errno));
}

}  // namespace

std::string ReadWhole(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw Failure(path, Cause("cannot open it", errno));
  Scratch guard;
  guard.fd = fd;
  std::string bytes;
  char chunk[65536];
  for (;;) {
    const ssize_t n = read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw Failure(path, Cause("cannot read it", errno));
    if (n == 0) return bytes;
    bytes.append(chunk, static_cast<size_t>(n));
  }
}

void WriteWhole(const std::string& path, std::string_view bytes, bool force, Temporary temporary) {
  struct stat st {};
  bool exists = false;
  const fs::path target = FinalTarget(path, st, exists);
  if (exists && S_ISDIR(st.st_mode)) throw Failure(path, "is a folder");
  // A rename over a device or a pipe would remove it rather than write to it.
  if (exists && !S_ISREG(st.st_mode)) throw Failure(path, "is not a regular file");
  if (exists && !force) throw Failure(path, "already exists; --force replaces it");
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  const std::string name = target.filename();

  Scratch s;
  s.folder = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (s.folder < 0) throw Failure(path, Cause("cannot open its folder", errno));
  const mode_t mode = exists ? (st.st_mode & 07777) : 0666;  // a new file gets the umask's

  auto fill = [&] {
    WriteAll(s.fd, bytes, path);
    if (exists) {
      if (fchown(s.fd, st.st_uid, st.st_gid) != 0) {
        // Only the owner may give a file away: the new one stays the writer's.
      }
      if (fchmod(s.fd, mode) != 0) throw Failure(path, Cause("cannot set its permissions", errno));
    }
    if (fsync(s.fd) != 0) throw Failure(path, Cause("cannot write", errno));
  };

  if (temporary == Temporary::kUnnamedWherePossible)
    s.fd = openat(s.folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
  if (s.fd >= 0) {
    fill();
    // The unnamed file gets its name through /proc: linkat by descriptor needs a privilege.
    const std::string self = "/proc/self/fd/" + std::to_string(s.fd);
    if (!exists) {
      if (linkat(AT_FDCWD, self.c_str(), s.folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        fsync(s.folder);
        return;
      }
      if (errno == EEXIST) throw Failure(path, "already exists; --force replaces it");
    } else {
      for (int attempt = 0; attempt < 100 && s.name.empty(); ++attempt) {
        const std::string temp = UniqueName();
        if (linkat(AT_FDCWD, self.c_str(), s.folder, temp.c_str(), AT_SYMLINK_FOLLOW) == 0)
          s.name = temp;
        else if (errno != EEXIST)
          break;
      }
    }
    if (s.name.empty()) s.CloseFile();  // no /proc: start again under a name
  }
  if (s.fd < 0) {
    CreateNamed(s, mode, path);
    fill();
  }

  if (exists) {
    if (renameat(s.folder, s.name.c_str(), s.folder, name.c_str()) != 0)
      throw Failure(path, Cause("cannot replace it", errno));
  } else if (renameat2(s.folder, s.name.c_str(), s.folder, name.c_str(), RENAME_NOREPLACE) != 0) {
    if (errno == EEXIST) throw Failure(path, "already exists; --force replaces it");
    // Folders whose file system has no such rename: the check above stands in for it.
    if (errno != EINVAL || renameat(s.folder, s.name.c_str(), s.folder, name.c_str()) != 0)
      throw Failure(path, Cause("cannot create it", errno));
  }
  s.name.clear();
  // The new file is in place whatever this says: nothing is left to undo.
  fsync(s.folder);
}

}  // namespace kvr::cli
