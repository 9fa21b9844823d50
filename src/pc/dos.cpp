#include "pc/dos.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <ctime>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <utility>
#include <vector>

#include "core/cp437.h"
#include "core/error.h"
#include "host/file_writer.h"
#include "pc/dos_names.h"

namespace kvr {
namespace fs = std::filesystem;

namespace {

// DOS keeps 20 handles for a program, five of them its standard devices.
constexpr size_t kMaxOpenFiles = 15;
// The longest current directory DOS holds, without drive and leading backslash.
constexpr size_t kMaxDirLength = 63;
constexpr uint8_t kAttrReadOnly = 0x01, kAttrDirectory = 0x10, kAttrArchive = 0x20;
// Written bytes wait in a buffer of this size per open file, as in DOS's own buffers: a
// transfer writes a few large blocks to the host instead of one call per 255-byte sector.
constexpr size_t kWriteBuffer = 0x10000;
// A DOS file ends at 4 GiB.
constexpr uint64_t kMaxFileSize = 0xFFFFFFFFu;

// Failures of a name lookup, before they become a service's own answer.
enum class Fail { kNone, kBadName, kPathNotFound, kNotFound, kAccess, kIsFolder, kIo };

std::string_view CutAtNul(std::string_view s) {
  return s.substr(0, s.find('\0'));
}

bool Inside(const std::string& root, const std::string& p) {
  if (p == root) return true;
  const std::string prefix = root.back() == '/' ? root : root + "/";
  return p.compare(0, prefix.size(), prefix) == 0;
}

std::string Join(const std::string& dir, const std::string& name) {
  return dir.back() == '/' ? dir + name : dir + "/" + name;
}

Fail FailOfErrno(int err) {
  switch (err) {
    case ENOENT:
      return Fail::kNotFound;
    case ENOTDIR:
    case ELOOP:
      return Fail::kPathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
    case ETXTBSY:
      return Fail::kAccess;
    case EISDIR:
      return Fail::kIsFolder;
    default:
      return Fail::kIo;
  }
}

// The BASIC number of a failed file service.
int FileError(Fail f) {
  switch (f) {
    case Fail::kBadName:
      return kBadFileName;
    case Fail::kPathNotFound:
      return kPathNotFound;
    case Fail::kNotFound:
      return kFileNotFound;
    case Fail::kAccess:
      return kPermissionDenied;
    case Fail::kIsFolder:
      return kPathFileAccess;
    default:
      return kDeviceIoError;
  }
}

[[noreturn]] void RaiseFile(Fail f) {
  Raise(FileError(f));
}

// The BASIC number of a failed input or output.
int IoError(int err) {
  switch (err) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return kPcDiskFull;
    case EMFILE:
    case ENFILE:
      return kTooManyFiles;
    case EACCES:
    case EPERM:
    case EROFS:
      return kPermissionDenied;
    default:
      return kDeviceIoError;
  }
}

[[noreturn]] void RaiseIo(int err) {
  Raise(IoError(err));
}

bool NoWriteBits(const struct stat& st) {
  return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

// DOS's read-only attribute: a file whose permission bits let nobody write it (root too, who
// may write any file), or one this process may not write.
bool ReadOnly(const std::string& path, const struct stat& st) {
  if (NoWriteBits(st)) return true;
  return faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0 && errno == EACCES;
}

// The number of a failed naming of a file (link or rename).
int NameError(int err) {
  if (err == EISDIR || err == ENOTDIR || err == ENOTEMPTY || err == EEXIST) return kPathFileAccess;
  return IoError(err);
}

// A file created for writing: the DOS resolved its path inside the drive (links included), so
// the name is replaced as it is; the old file's permissions and owner stay. No flush: the
// naming guards against the program stopping, not the machine.
constexpr host::WritePolicy kCreatePolicy{host::Links::kNotFollowed, 0777, true, false,
                                          host::Durability::kNone};

// Packed DOS time and date of a host time; DOS dates run from 1980 to 2107.
std::pair<uint16_t, uint16_t> DosTimeDate(time_t t) {
  tm local{};
  if (!localtime_r(&t, &local)) return {0, 0x21};
  const int year = local.tm_year + 1900;
  if (year < 1980) return {0, 0x21};
  if (year > 2107) return {(23 << 11) | (59 << 5) | 29, (127 << 9) | (12 << 5) | 31};
  const auto time =
      static_cast<uint16_t>((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2));
  const auto date =
      static_cast<uint16_t>(((year - 1980) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
  return {time, date};
}

void Put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v), p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
  Put16(p, v), Put16(p + 2, v >> 16);
}
uint32_t Get32(const uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

struct DirCloser {
  void operator()(DIR* d) const { closedir(d); }
};
using DirStream = std::unique_ptr<DIR, DirCloser>;

Fail OpenFolder(const std::string& dir, DirStream& out) {
  out.reset(opendir(dir.c_str()));
  if (out) return Fail::kNone;
  return errno == ENOENT || errno == ENOTDIR ? Fail::kPathNotFound : FailOfErrno(errno);
}

// Learns the DOS names of an open folder from its host names. The names are read again at
// every pass rather than kept: a folder of DOS names costs no memory.
void LearnNames(DIR* d, dosname::FolderNames& names) {
  do {
    rewinddir(d);
    while (const dirent* e = readdir(d)) names.Add(e->d_name);
  } while (names.EndPass());
}

}  // namespace

struct Dos::Impl {
  explicit Impl(host::Syscalls& s) : sys(s) {}

  struct Drive {
    std::string root;              // canonical host folder
    std::vector<std::string> cwd;  // canonical DOS names from the root
  };
  struct OpenFile {
    host::Syscalls* sys = nullptr;
    int fd = -1;
    bool writable = false;
    // DOS keeps the position; the host file is read and written at it (pread, pwrite).
    uint64_t position = 0;
    // Bytes written but not yet on the host: they end at position, within one aligned block
    // of kWriteBuffer bytes. Flushed at the end of the block, at the close and before a read.
    std::vector<uint8_t> pending;
    // A file created for writing gets its name only at the close, over any old file of that
    // name, which stays whole until then (host::FileWriter); fd is its descriptor.
    host::NewFile created;
    // The number of a write that failed: the file is dropped at the close rather than named
    // half-written, and the close raises it again.
    int failure = 0;

    // Writes all of bytes at offset; returns 0 or the number of the error.
    int WriteAt(std::span<const uint8_t> bytes, uint64_t offset) {
      size_t done = 0;
      while (done < bytes.size()) {
        const ssize_t n = sys->pwrite(fd, bytes.data() + done, bytes.size() - done,
                                      static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        const int error = n < 0 ? IoError(errno) : n == 0 ? kPcDiskFull : 0;
        if (error) {
          failure = error;
          return error;
        }
        done += static_cast<size_t>(n);
      }
      return 0;
    }
    // Returns 0 or the number of the error the writes would have given; the bytes that
    // failed are dropped either way.
    int Flush() {
      if (pending.empty()) return 0;
      const int error = WriteAt(pending, position - pending.size());
      pending.clear();
      return error;
    }
  };

  // A scan streams its folder: each find next reads on to the next entry that matches and
  // stats that one. The names are learnt (read, not stat'ed) on meeting the first that is not
  // an upper-case DOS name: a folder of such names is never read ahead.
  struct Search {
    uint32_t serial = 0;
    std::string dir;   // canonical host folder
    std::string root;  // of its drive: links are followed only inside it
    DirStream stream;
    dosname::FolderNames names;
    bool learnt = false;
    dosname::Template pattern{};
    bool folders = false;  // attribute 10h
    bool dots = false;     // a subfolder lists "." and ".." first
    // 0 and 1 stand for "." and "..", 2 + n for the stream after its n-th entry; the DTA
    // holds it too.
    uint32_t position = 0;
  };

  std::array<std::optional<Drive>, 26> drives;
  uint8_t current = 2;
  std::array<uint8_t, 43> own_dta{};
  uint8_t* dta = own_dta.data();
  host::Syscalls& sys;
  host::FileWriter writer{sys};
  std::map<int, OpenFile> files;
  int next_handle = 5;
  std::unique_ptr<Search> search;
  uint32_t next_serial = 1;

  // The drive a path names; A: and B: hold a THOMSON disk DOS cannot read.
  Drive* DriveOf(int letter_index) {
    const int d = letter_index < 0 ? current : letter_index;
    if (d <= 1) Raise(kDiskNotReady);
    return drives[d] ? &*drives[d] : nullptr;
  }

  // The host name of the entry DOS sees as `name` in the host folder dir.
  Fail LookUp(const std::string& dir, const std::string& name, std::string& host) {
    const bool ascii = std::all_of(name.begin(), name.end(),
                                   [](char c) { return static_cast<uint8_t>(c) < 0x80; });
    struct stat st {};
    // An upper-case DOS name on the host is always seen under itself: no scan needed.
    host = dosname::HostNameOf(name);
    if (lstat(Join(dir, host).c_str(), &st) == 0) return Fail::kNone;
    if (errno != ENOENT) return FailOfErrno(errno);
    DirStream d;
    if (Fail f = OpenFolder(dir, d); f != Fail::kNone) return f;
    if (!ascii) {
      // A name with bytes above 127 is never an alias: it is the host name itself.
      while (const dirent* e = readdir(d.get())) {
        const std::string_view n = e->d_name;
        if (n.empty() || n[0] == '.') continue;
        auto c = dosname::Canonical(cp437::FromUtf8(n));
        if (c && *c == name) {
          host = n;
          return Fail::kNone;
        }
      }
      return Fail::kNotFound;
    }
    dosname::FolderNames names;
    LearnNames(d.get(), names);
    rewinddir(d.get());
    uint32_t ordinal = 0;
    while (const dirent* e = readdir(d.get())) {
      if (names.DosNameOf(e->d_name, ordinal++) == name) {
        host = e->d_name;
        return Fail::kNone;
      }
    }
    return Fail::kNotFound;
  }

  // The canonical host folder of parts (canonical DOS names from the root of drive).
  Fail ResolveFolder(const Drive& drive, std::span<const std::string> parts, std::string& dir) {
    dir = drive.root;
    for (const std::string& part : parts) {
      std::string host;
      Fail f = LookUp(dir, part, host);
      if (f == Fail::kNotFound) return Fail::kPathNotFound;
      if (f != Fail::kNone) return f;
      std::error_code ec;
      fs::path real = fs::canonical(Join(dir, host), ec);
      if (ec) return Fail::kPathNotFound;
      if (!Inside(drive.root, real.string())) return Fail::kAccess;
      if (!fs::is_directory(real, ec)) return Fail::kPathNotFound;
      dir = real.string();
    }
    return Fail::kNone;
  }

  struct Target {
    Drive* drive = nullptr;
    std::string dir;   // canonical host folder that holds the entry
    std::string host;  // the entry's name in dir (the name it would get, when missing)
    bool exists = false;
  };

  // Resolves a file name up to its folder and its entry there.
  Fail ResolveFile(std::string_view name, Target& t) {
    auto [letter, rest] = dosname::SplitDrive(CutAtNul(name));
    t.drive = DriveOf(letter);
    if (!t.drive) return Fail::kPathNotFound;
    dosname::Normalized n = dosname::Normalize(rest, t.drive->cwd, true);
    if (n.error == dosname::PathError::kBadName) return Fail::kBadName;
    if (n.error != dosname::PathError::kNone) return Fail::kPathNotFound;
    const std::string last = n.parts.back();
    n.parts.pop_back();
    if (Fail f = ResolveFolder(*t.drive, n.parts, t.dir); f != Fail::kNone) return f;
    Fail f = LookUp(t.dir, last, t.host);
    if (f == Fail::kNotFound) {
      t.host = dosname::HostNameOf(last);
      t.exists = false;
      return Fail::kNone;
    }
    t.exists = f == Fail::kNone;
    return f;
  }

  // The path to open for an existing entry: links followed, and only to inside the drive.
  Fail OpenablePath(const Target& t, std::string& path) {
    std::error_code ec;
    fs::path real = fs::canonical(Join(t.dir, t.host), ec);
    if (ec) return Fail::kAccess;  // a dangling link
    if (!Inside(t.drive->root, real.string())) return Fail::kAccess;
    struct stat st {};
    if (stat(real.c_str(), &st) != 0) return FailOfErrno(errno);
    if (S_ISDIR(st.st_mode) || !S_ISREG(st.st_mode)) return Fail::kIsFolder;
    path = real.string();
    return Fail::kNone;
  }

  enum class Mode { kRead, kReadWrite, kCreate };

  // Makes the file that will become `path` at the close, in the same folder; returns 0 or
  // the number of the failure.
  int MakeUnnamed(OpenFile& f, const std::string& path) {
    const host::WriteResult r = writer.Begin(path, kCreatePolicy, f.created);
    if (r.fault != host::Fault::kSystem) return r.ok() ? 0 : kPathFileAccess;
    switch (r.error) {
      case EMFILE:
      case ENFILE:
        return kTooManyFiles;
      case ENOSPC:
      case EDQUOT:
        return kPcDiskFull;
      default:
        return FileError(FailOfErrno(r.error));
    }
  }

  // Gives a file created for writing its name; returns 0 or the number of the error.
  int Name(OpenFile& f) {
    const host::WriteResult r = writer.Finish(f.created);
    f.fd = -1;  // closed by the writer
    if (r.ok()) return 0;
    if (r.fault != host::Fault::kSystem) return kPathFileAccess;
    return NameError(r.error);
  }

  int Open(std::string_view name, Mode mode) {
    Target t;
    if (Fail f = ResolveFile(name, t); f != Fail::kNone) RaiseFile(f);
    std::string path;
    struct stat old {};
    if (t.exists) {
      if (Fail f = OpenablePath(t, path); f != Fail::kNone) RaiseFile(f);
      if (stat(path.c_str(), &old) != 0) RaiseFile(FailOfErrno(errno));
    } else if (mode == Mode::kRead) {
      Raise(kFileNotFound);
    } else {
      path = Join(t.dir, t.host);
    }
    if (files.size() >= kMaxOpenFiles) Raise(kTooManyFiles);
    OpenFile f;
    f.sys = &sys;
    f.writable = mode != Mode::kRead;
    if (mode == Mode::kCreate || !t.exists) {
      // The old file is only renamed over, which its own permissions do not stop.
      // Read-only, or not writable for any reason: one access check serves both.
      if (t.exists &&
          (NoWriteBits(old) || faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0))
        Raise(kPermissionDenied);
      if (int error = MakeUnnamed(f, path)) Raise(error);
      f.fd = f.created.fd();
    } else {
      if (f.writable && ReadOnly(path, old)) Raise(kPermissionDenied);
      // O_NONBLOCK: opening a pipe must not wait for its writer; on a regular file it
      // changes nothing.
      int flags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
      flags |= mode == Mode::kRead ? O_RDONLY : O_RDWR;
      do {
        f.fd = sys.openat(AT_FDCWD, path.c_str(), flags);
      } while (f.fd < 0 && errno == EINTR);
      if (f.fd < 0) {
        if (errno == EMFILE || errno == ENFILE) Raise(kTooManyFiles);
        RaiseFile(FailOfErrno(errno));
      }
      struct stat st {};
      if (sys.fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        sys.close(f.fd);
        Raise(kPathFileAccess);
      }
    }
    const int handle = next_handle++;
    files.emplace(handle, std::move(f));
    return handle;
  }

  OpenFile& FileOf(int handle) {
    auto it = files.find(handle);
    if (it == files.end()) Raise(kBadFileNumber);
    return it->second;
  }

  // Closes a file; one created for writing is named, or dropped when `keep` is false or a
  // write to it failed. Returns 0, or the number of the error of the last writes, of the
  // naming or of the close.
  int CloseHandle(int handle, bool keep = true) {
    auto it = files.find(handle);
    if (it == files.end()) return 0;
    OpenFile f = std::move(it->second);
    files.erase(it);
    const bool created = f.created.is_open();
    int error = 0;
    if (keep || !created) error = f.Flush();
    if (keep && error == 0) error = f.failure;
    if (created) {
      if (keep && f.failure == 0) {
        if (int e = Name(f); error == 0) error = e;
      }
      f.created = host::NewFile();  // dropped, when not named
      return error;
    }
    if (sys.close(f.fd) != 0 && errno != EINTR && error == 0) error = IoError(errno);
    return error;
  }

  // Moves a scan to a position its DTA holds (an older copy of the DTA, say).
  static void Seek(Search& s, uint32_t position) {
    rewinddir(s.stream.get());
    s.position = std::min<uint32_t>(position, 2);
    while (s.position < position && readdir(s.stream.get())) ++s.position;
  }

  // Whether a host entry of the scan is a file or folder DOS shows, and which.
  static bool Listable(const Search& s, const dirent& e, const std::string& path, bool& folder) {
    folder = e.d_type == DT_DIR;
    if (e.d_type == DT_DIR || e.d_type == DT_REG) return true;
    if (e.d_type != DT_LNK && e.d_type != DT_UNKNOWN) return false;  // devices, pipes, sockets
    std::error_code ec;
    fs::path real = fs::canonical(path, ec);
    if (ec || !Inside(s.root, real.string())) return false;
    struct stat st {};
    if (stat(real.c_str(), &st) != 0) return false;
    folder = S_ISDIR(st.st_mode);
    return S_ISDIR(st.st_mode) || S_ISREG(st.st_mode);
  }

  bool FillNext() {
    if (!search) return false;
    uint8_t* d = dta;
    if (Get32(d + 12) != search->serial) return false;
    Search& s = *search;
    if (Get32(d + 16) != s.position) Seek(s, Get32(d + 16));
    for (;;) {
      std::string path, seen;
      bool folder = true;
      if (s.position < 2) {
        const char* dot = s.position == 0 ? "." : "..";
        ++s.position;
        if (!s.dots || !dosname::Matches(s.pattern, dot)) continue;
        path = s.position == 1 ? s.dir : Join(s.dir, "..");
        seen = dot;
      } else {
        const dirent* e = readdir(s.stream.get());
        if (!e) break;
        const uint32_t ordinal = s.position - 2;
        ++s.position;
        const std::string_view host = e->d_name;
        if (host == "." || host == "..") continue;
        if (!s.learnt && dosname::FolderNames::NeedsPasses(host)) {
          // Another stream of the same folder, so that this one keeps its place.
          DirStream learner;
          if (OpenFolder(s.dir, learner) == Fail::kNone) LearnNames(learner.get(), s.names);
          s.learnt = true;
        }
        seen = s.names.DosNameOf(host, ordinal);
        if (seen.empty() || !dosname::Matches(s.pattern, seen)) continue;
        path = Join(s.dir, std::string(host));
        if (!Listable(s, *e, path, folder) || (folder && !s.folders)) continue;
      }
      struct stat st {};
      if (stat(path.c_str(), &st) != 0) continue;  // gone since the scan began
      uint8_t attr = folder ? kAttrDirectory : kAttrArchive;
      const bool read_only =
          folder ? access(path.c_str(), W_OK) != 0 && errno == EACCES : ReadOnly(path, st);
      if (read_only) attr |= kAttrReadOnly;
      d[21] = attr;
      auto [time, date] = DosTimeDate(st.st_mtime);
      Put16(d + 22, time);
      Put16(d + 24, date);
      const uint64_t size = folder ? 0 : static_cast<uint64_t>(std::max<off_t>(st.st_size, 0));
      Put32(d + 26, static_cast<uint32_t>(std::min<uint64_t>(size, 0xFFFFFFFFu)));
      std::fill_n(d + 30, 13, 0);
      std::copy_n(seen.begin(), std::min<size_t>(seen.size(), 12), d + 30);
      Put32(d + 16, s.position);
      return true;
    }
    Put32(d + 16, s.position);
    search.reset();  // the scan is over: its folder is closed
    return false;
  }

  bool FindFirst(std::string_view pattern_text, uint16_t attributes) {
    auto [letter, rest] = dosname::SplitDrive(CutAtNul(pattern_text));
    Drive* drive = DriveOf(letter);
    search.reset();
    if (!drive) return false;
    const size_t sep = rest.find_last_of("\\/");
    std::vector<std::string> parts = drive->cwd;
    std::string_view name = rest;
    if (sep != std::string_view::npos) {
      dosname::Normalized n =
          dosname::Normalize(sep == 0 ? rest.substr(0, 1) : rest.substr(0, sep), drive->cwd, false);
      if (n.error != dosname::PathError::kNone) return false;
      parts = std::move(n.parts);
      name = rest.substr(sep + 1);
    }
    auto pattern = dosname::ParsePattern(name);
    if (!pattern) return false;
    auto s = std::make_unique<Search>();
    if (ResolveFolder(*drive, parts, s->dir) != Fail::kNone) return false;
    if (OpenFolder(s->dir, s->stream) != Fail::kNone) return false;
    s->root = drive->root;
    s->pattern = *pattern;
    s->folders = attributes & kAttrDirectory;
    // A link back to the root is the root and has no "." or "..".
    s->dots = s->folders && s->dir != drive->root;
    s->serial = next_serial++;
    uint8_t* d = dta;
    d[0] = static_cast<uint8_t>((letter < 0 ? current : letter) + 1);
    std::copy(pattern->begin(), pattern->end(), d + 1);
    Put32(d + 12, s->serial);
    Put32(d + 16, 0);
    search = std::move(s);
    return FillNext();
  }
};

DosFile::DosFile(DosFile&& other) noexcept : dos_(other.dos_), handle_(other.handle_) {
  other.dos_ = nullptr;
}
DosFile& DosFile::operator=(DosFile&& other) noexcept {
  if (this != &other) {
    if (dos_) dos_->impl_->CloseHandle(handle_);
    dos_ = other.dos_, handle_ = other.handle_;
    other.dos_ = nullptr;
  }
  return *this;
}
DosFile::~DosFile() {
  if (dos_) dos_->impl_->CloseHandle(handle_);
}

void DosFile::Discard() {
  if (Dos* dos = std::exchange(dos_, nullptr)) dos->impl_->CloseHandle(handle_, false);
}

size_t DosFile::Read(std::span<uint8_t> out) {
  if (!dos_) Raise(kBadFileNumber);
  Dos::Impl::OpenFile& f = dos_->impl_->FileOf(handle_);
  if (int error = f.Flush()) Raise(error);
  size_t total = 0;
  while (total < out.size()) {
    ssize_t n = f.sys->pread(f.fd, out.data() + total, out.size() - total,
                             static_cast<off_t>(f.position + total));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) RaiseIo(errno);
    if (n == 0) break;
    total += static_cast<size_t>(n);
  }
  f.position += total;
  return total;
}

void DosFile::Write(std::span<const uint8_t> data) {
  if (!dos_) Raise(kBadFileNumber);
  Dos::Impl::OpenFile& f = dos_->impl_->FileOf(handle_);
  if (!f.writable) Raise(kBadFileMode);
  if (f.position + data.size() > kMaxFileSize) Raise(kPcDiskFull);
  // The buffer holds one aligned block of the file at most: the host gets whole pages, which
  // costs it less than pieces that split them.
  while (!data.empty()) {
    if (f.pending.empty() && f.position % kWriteBuffer == 0 && data.size() >= kWriteBuffer) {
      const size_t whole = data.size() - data.size() % kWriteBuffer;
      if (int error = f.WriteAt(data.first(whole), f.position)) Raise(error);
      f.position += whole;
      data = data.subspan(whole);
      continue;
    }
    const size_t take = std::min<size_t>(kWriteBuffer - f.position % kWriteBuffer, data.size());
    if (f.pending.capacity() == 0) f.pending.reserve(kWriteBuffer);
    f.pending.insert(f.pending.end(), data.begin(), data.begin() + static_cast<ptrdiff_t>(take));
    f.position += take;
    data = data.subspan(take);
    if (f.position % kWriteBuffer == 0)
      if (int error = f.Flush()) Raise(error);
  }
}

uint32_t DosFile::Length() const {
  if (!dos_) Raise(kBadFileNumber);
  const Dos::Impl::OpenFile& f = dos_->impl_->FileOf(handle_);
  struct stat st {};
  if (f.sys->fstat(f.fd, &st) != 0) RaiseIo(errno);
  // Bytes still in the buffer end at the position.
  const uint64_t length = std::max(static_cast<uint64_t>(st.st_size), f.position);
  return static_cast<uint32_t>(std::min(length, kMaxFileSize));
}

void DosFile::Close() {
  if (!dos_) return;
  Dos* dos = std::exchange(dos_, nullptr);
  if (int error = dos->impl_->CloseHandle(handle_)) Raise(error);
}

Dos::Dos(std::map<char, std::filesystem::path> drives, host::Syscalls& sys)
    : impl_(std::make_unique<Impl>(sys)) {
  for (const auto& [letter, folder] : drives) {
    const char l = static_cast<char>(letter >= 'a' && letter <= 'z' ? letter - 'a' + 'A' : letter);
    if (l < 'C' || l > 'Z')
      throw std::runtime_error(std::string("kvr: drive ") + letter + ": is not one of C: to Z:");
    std::error_code ec;
    fs::path root = fs::canonical(folder, ec);
    if (ec || !fs::is_directory(root, ec))
      throw std::runtime_error("kvr: " + folder.string() + " cannot be drive " + l +
                               ": it is not a folder");
    impl_->drives[l - 'A'] = Impl::Drive{root.string(), {}};
  }
}

Dos::~Dos() {
  CloseAll();
}

uint8_t Dos::CurrentDrive() const {
  return impl_->current;
}

void Dos::SelectDrive(uint8_t drive) {
  if (drive <= 1 || (drive < 26 && impl_->drives[drive])) impl_->current = drive;
}

int Dos::GetCurrentDirectory(uint8_t drive, std::string& path) const {
  path.clear();
  const int d = drive == 0 ? impl_->current : drive - 1;
  if (d > 25) return 15;
  if (d <= 1) return 0;  // the floppy's root: DOS keeps it without reading the disk
  if (!impl_->drives[d]) return 15;
  for (const std::string& part : impl_->drives[d]->cwd) {
    if (!path.empty()) path += '\\';
    path += part;
  }
  return 0;
}

int Dos::ChangeDirectory(std::string_view path) {
  auto [letter, rest] = dosname::SplitDrive(CutAtNul(path));
  Impl::Drive* drive = impl_->DriveOf(letter);
  if (!drive) return 3;
  dosname::Normalized n = dosname::Normalize(rest, drive->cwd, false);
  if (n.error != dosname::PathError::kNone) return 3;
  size_t length = n.parts.empty() ? 0 : n.parts.size() - 1;
  for (const auto& p : n.parts) length += p.size();
  if (length > kMaxDirLength) return 3;
  std::string dir;
  Fail f = impl_->ResolveFolder(*drive, n.parts, dir);
  if (f == Fail::kAccess) return 5;
  if (f != Fail::kNone) return 3;
  if (access(dir.c_str(), X_OK) != 0) return errno == EACCES ? 5 : 3;
  drive->cwd = std::move(n.parts);
  return 0;
}

void Dos::SetDta(std::span<uint8_t, 43> dta) {
  impl_->dta = dta.data();
}

bool Dos::FindFirst(std::string_view pattern, uint16_t attributes) {
  return impl_->FindFirst(pattern, attributes);
}

bool Dos::FindNext() {
  return impl_->FillNext();
}

DosDate Dos::Today() const {
  return HostToday();
}

DosFile Dos::Create(std::string_view name) {
  return DosFile(this, impl_->Open(name, Impl::Mode::kCreate));
}

DosFile Dos::OpenRead(std::string_view name) {
  return DosFile(this, impl_->Open(name, Impl::Mode::kRead));
}

DosFile Dos::OpenReadWrite(std::string_view name) {
  return DosFile(this, impl_->Open(name, Impl::Mode::kReadWrite));
}

void Dos::Rename(std::string_view from, std::string_view to) {
  Impl::Target a, b;
  if (Fail f = impl_->ResolveFile(from, a); f != Fail::kNone) RaiseFile(f);
  if (!a.exists) Raise(kFileNotFound);
  if (Fail f = impl_->ResolveFile(to, b); f != Fail::kNone) RaiseFile(f);
  if (a.drive != b.drive) Raise(kRenameAcrossDisks);
  const std::string src = Join(a.dir, a.host), dst = Join(b.dir, b.host);
  if (src == dst) return;
  struct stat st {};
  if (b.exists && lstat(dst.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) Raise(kPathFileAccess);
  if (::rename(src.c_str(), dst.c_str()) != 0) {
    if (errno == ENOTDIR || errno == EISDIR || errno == ENOTEMPTY || errno == EEXIST)
      Raise(kPathFileAccess);
    RaiseFile(FailOfErrno(errno));
  }
}

void Dos::Delete(std::string_view name) {
  Impl::Target t;
  if (Fail f = impl_->ResolveFile(name, t); f != Fail::kNone) RaiseFile(f);
  if (!t.exists) Raise(kFileNotFound);
  const std::string path = Join(t.dir, t.host);
  struct stat st {};
  if (lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) Raise(kPathFileAccess);
  if (::unlink(path.c_str()) != 0) RaiseFile(FailOfErrno(errno));
}

void Dos::CloseAll() {
  while (!impl_->files.empty()) impl_->CloseHandle(impl_->files.begin()->first);
}

}  // namespace kvr
