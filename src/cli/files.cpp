#include "cli/files.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <utility>
#include <vector>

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

std::vector<uint8_t> ReadAtMost(const std::string& path, size_t limit) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw Failure(path, Cause("cannot open it", errno));
  Scratch guard;
  guard.fd = fd;
  // Sized for what fstat tells, and one byte over, which shows the end without a second read.
  struct stat st {};
  const size_t expected = fstat(fd, &st) == 0 && S_ISREG(st.st_mode)
                              ? std::min(static_cast<size_t>(st.st_size) + 1, limit)
                              : std::min(size_t{64} << 10, limit);
  std::vector<uint8_t> bytes(expected);
  size_t have = 0;
  while (have < limit) {
    if (have == bytes.size()) bytes.resize(std::min(bytes.size() * 2, limit));
    const ssize_t n = read(fd, bytes.data() + have, bytes.size() - have);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw Failure(path, Cause("cannot read it", errno));
    if (n == 0) break;
    have += static_cast<size_t>(n);
  }
  bytes.resize(have);
  return bytes;
}

namespace {

// One output file on its way: its temporary written, then flushed, then put in place.
struct Output {
  std::string path;  // as given, for the messages
  std::string_view bytes;
  bool exists = false;
  struct stat st {};
  std::string name;  // the target's name in its folder
  mode_t mode = 0666;
  Scratch s;
};

// The bytes and the old file's owner and permissions, into the temporary.
void Fill(Output& o) {
  WriteAll(o.s.fd, o.bytes, o.path);
  if (o.exists) {
    if (fchown(o.s.fd, o.st.st_uid, o.st.st_gid) != 0) {
      // Only the owner may give a file away: the new one stays the writer's.
    }
    if (fchmod(o.s.fd, o.mode) != 0)
      throw Failure(o.path, Cause("cannot set its permissions", errno));
  }
}

// Checks the target and writes the bytes to a temporary in its folder, not yet flushed.
void Open(Output& o, bool force, Temporary temporary) {
  const fs::path target = FinalTarget(o.path, o.st, o.exists);
  if (o.exists && S_ISDIR(o.st.st_mode)) throw Failure(o.path, "is a folder");
  // A rename over a device or a pipe would remove it rather than write to it.
  if (o.exists && !S_ISREG(o.st.st_mode)) throw Failure(o.path, "is not a regular file");
  if (o.exists && !force) throw Failure(o.path, "already exists; --force replaces it");
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  o.name = target.filename();
  o.s.folder = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (o.s.folder < 0) throw Failure(o.path, Cause("cannot open its folder", errno));
  o.mode = o.exists ? (o.st.st_mode & 07777) : 0666;  // a new file gets the umask's
  if (temporary == Temporary::kUnnamedWherePossible)
    o.s.fd = openat(o.s.folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, o.mode);
  if (o.s.fd < 0) CreateNamed(o.s, o.mode, o.path);
  Fill(o);
}

void Flush(Output& o) {
  if (fsync(o.s.fd) != 0) throw Failure(o.path, Cause("cannot write", errno));
}

// Gives the flushed temporary the target's name; the folder is not flushed.
void Place(Output& o) {
  Scratch& s = o.s;
  if (s.name.empty()) {
    // The unnamed file gets its name through /proc: linkat by descriptor needs a privilege.
    const std::string self = "/proc/self/fd/" + std::to_string(s.fd);
    if (!o.exists) {
      if (linkat(AT_FDCWD, self.c_str(), s.folder, o.name.c_str(), AT_SYMLINK_FOLLOW) == 0) return;
      if (errno == EEXIST) throw Failure(o.path, "already exists; --force replaces it");
    } else {
      for (int attempt = 0; attempt < 100 && s.name.empty(); ++attempt) {
        const std::string temp = UniqueName();
        if (linkat(AT_FDCWD, self.c_str(), s.folder, temp.c_str(), AT_SYMLINK_FOLLOW) == 0)
          s.name = temp;
        else if (errno != EEXIST)
          break;
      }
    }
    if (s.name.empty()) {
      // No /proc: start again under a name.
      s.CloseFile();
      CreateNamed(s, o.mode, o.path);
      Fill(o);
      Flush(o);
    }
  }
  if (o.exists) {
    if (renameat(s.folder, s.name.c_str(), s.folder, o.name.c_str()) != 0)
      throw Failure(o.path, Cause("cannot replace it", errno));
  } else if (renameat2(s.folder, s.name.c_str(), s.folder, o.name.c_str(), RENAME_NOREPLACE) != 0) {
    if (errno == EEXIST) throw Failure(o.path, "already exists; --force replaces it");
    // Folders whose file system has no such rename: the check above stands in for it.
    if (errno != EINVAL || renameat(s.folder, s.name.c_str(), s.folder, o.name.c_str()) != 0)
      throw Failure(o.path, Cause("cannot create it", errno));
  }
  s.name.clear();
}

}  // namespace

void WriteWhole(const std::string& path, std::string_view bytes, bool force, Temporary temporary) {
  Output o;
  o.path = path;
  o.bytes = bytes;
  Open(o, force, temporary);
  Flush(o);
  Place(o);
  // The new file is in place whatever this says: nothing is left to undo.
  fsync(o.s.folder);
}

void WriteWholeFiles(std::span<const OutputFile> files, bool force) {
  std::vector<std::unique_ptr<Output>> outputs;
  for (const OutputFile& f : files) {
    outputs.push_back(std::make_unique<Output>());
    outputs.back()->path = f.path;
    outputs.back()->bytes = f.bytes;
    Open(*outputs.back(), force, Temporary::kUnnamedWherePossible);
  }
  // Every file's data on its way before the first wait: the flushes then share the file
  // system's commits instead of making one each.
  for (const auto& o : outputs) sync_file_range(o->s.fd, 0, 0, SYNC_FILE_RANGE_WRITE);
  for (const auto& o : outputs) Flush(*o);
  for (const auto& o : outputs) Place(*o);
  std::vector<std::pair<dev_t, ino_t>> flushed;
  for (const auto& o : outputs) {
    struct stat st {};
    if (fstat(o->s.folder, &st) != 0) continue;
    if (std::find(flushed.begin(), flushed.end(), std::pair(st.st_dev, st.st_ino)) != flushed.end())
      continue;
    flushed.emplace_back(st.st_dev, st.st_ino);
    fsync(o->s.folder);
  }
}

}  // namespace kvr::cli
