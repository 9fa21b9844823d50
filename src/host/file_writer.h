#pragma once
// The one writer of whole files: the disk image's commit, the DOS's files created for writing
// and every file the command line writes. The new file is made beside its target, unnamed
// where the file system allows it (O_TMPFILE), and takes the target's name in one step: a
// reader sees the old file or the whole new one, never a part, and a process killed before
// that step leaves nothing of an unnamed file.
//
// Where the file needs a name before its own (to be renamed over an old file, or on a file
// system without unnamed files) it is ".NAME.kvr-PID-N": hidden, as names starting with "."
// are (the DOS lists none), and recording the process that made it. A writer's first write
// into a folder removes the leftovers there that cannot be live: those whose process is gone,
// and, when the caller holds the target's lock, the target's own.
//
// Every system call goes through the Syscalls seam the writer is given.

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/syscalls.h"

namespace kvr::host {

// What a symbolic link at the path means.
enum class Links {
  kFollowed,         // the file at its end is replaced; a link to nothing creates that file
  kFollowedToAFile,  // the same, but a link to nothing is refused
  kNotFollowed,      // the name itself is replaced (the caller resolved the path)
};

enum class Durability {
  kNone,           // whole or not at all while the machine runs; the kernel writes it back
  kFile,           // the bytes are on the disk before the file takes its name
  kFileAndFolder,  // and the name too, when the write returns
};

struct WritePolicy {
  Links links = Links::kFollowedToAFile;
  // The bits of a replaced file's mode the new one gets (07777 all, 0777 without set-id and
  // sticky bits; 0 none: it is its writer's alone, 0600). A new file gets 0666 less the umask.
  mode_t kept_mode = 07777;
  // The replaced file's owner and group, where this process may give them (only root may give
  // a file away; anyone may keep a group of their own); else the new file is the writer's.
  bool keep_owner = true;
  // The path must name nothing, also at the moment the new file takes the name.
  bool create_only = false;
  Durability durability = Durability::kFileAndFolder;
};

enum class Fault { kNone, kExists, kDanglingLink, kIsFolder, kNotAFile, kSystem };
// The step whose system call failed (Fault::kSystem).
enum class Step {
  kReach,        // the path or a link on it
  kReadLink,     // a link's text
  kOpenFolder,   // the target's folder
  kCreate,       // the new file in that folder
  kWrite,        // its bytes
  kMode,         // the old file's mode
  kFlush,        // its bytes to the disk
  kName,         // the name of a new file
  kReplace,      // the rename over the old file
  kFlushFolder,  // the folder, once the file has its name
};

struct WriteResult {
  Fault fault = Fault::kNone;
  Step step = Step::kReach;
  int error = 0;        // errno of the failed call
  bool placed = false;  // the target is the new file (only the folder's flush failed)

  bool ok() const { return fault == Fault::kNone; }
  // The cause in a few words, without the file's name: "cannot write: No space left on device".
  std::string Describe() const;
};

// A file on its way to its name, from Begin to Finish or Discard; dropped when destroyed before.
class NewFile {
 public:
  NewFile() = default;
  NewFile(NewFile&& other) noexcept { *this = std::move(other); }
  NewFile& operator=(NewFile&& other) noexcept;
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;
  ~NewFile() { Drop(); }

  bool is_open() const { return fd_ >= 0; }
  int fd() const { return fd_; }  // open for reading and writing
  // The target's folder (open) and its name there, links resolved as the policy says.
  int folder() const { return folder_; }
  const std::string& name() const { return name_; }
  // Whether the target existed at Begin, and what it was.
  bool replaces() const { return exists_; }
  const struct stat& old() const { return old_; }

 private:
  friend class FileWriter;
  void Drop();

  Syscalls* sys_ = nullptr;
  WritePolicy policy_;
  int folder_ = -1;
  int fd_ = -1;
  std::string name_;
  std::string temp_;  // its name while it has one that is not the target's
  bool exists_ = false;
  struct stat old_ {};
};

class FileWriter {
 public:
  explicit FileWriter(Syscalls& sys) : sys_(sys) {}
  FileWriter(const FileWriter&) = delete;
  FileWriter& operator=(const FileWriter&) = delete;

  Syscalls& sys() { return sys_; }

  // Checks the target (a folder, a device or, under create_only, any file is refused), opens
  // its folder and makes the new file there, empty. `target_locked`: the caller holds the
  // target's lock, so that leftovers of the target's own name cannot be live.
  WriteResult Begin(const std::string& path, const WritePolicy& policy, NewFile& file,
                    bool target_locked = false);
  // Gives the new file the old one's mode and owner, flushes it and names it, as its policy
  // says; the file is closed either way, and the target is as it was unless `placed`.
  WriteResult Finish(NewFile& file);

  // Begin, the bytes, Finish.
  WriteResult Write(const std::string& path, std::span<const uint8_t> bytes,
                    const WritePolicy& policy);

  // Several files, each as Write writes it, with one wait for the disk: every file is written,
  // then one syncfs per file system (where syncfs cannot vouch for the files, one fsync each),
  // then every file is named, then each folder flushed once. Returns the first failure and the
  // index of its file in `failed`; a failure before the first file is named leaves every
  // target as it was.
  struct Output {
    std::string path;
    std::span<const uint8_t> bytes;
  };
  WriteResult WriteAll(std::span<const Output> files, const WritePolicy& policy, size_t& failed);

 private:
  WriteResult KeepModeAndOwner(NewFile& f);
  WriteResult Name(NewFile& f);
  void Sweep(int folder, const std::string& locked_name);
  bool CreateNamed(NewFile& f, mode_t mode);
  bool LinkUnderTemporaryName(NewFile& f);
  std::string NextTemporary(const std::string& name);

  Syscalls& sys_;
  unsigned next_ = 0;                           // of the temporary names
  std::vector<std::pair<dev_t, ino_t>> swept_;  // folders swept of leftovers
};

// The file a path names once the symbolic links on its last part are followed as `links`
// says; `exists` and `st` tell what is there (lstat of the target). Fails with the step
// (kReach, kReadLink) and errno, or Fault::kDanglingLink.
WriteResult FinalTarget(Syscalls& sys, const std::string& path, Links links, std::string& target,
                        bool& exists, struct stat& st);

// The temporary name of a file on its way to `name` in the same folder, made by process `pid`:
// ".NAME.kvr-PID-N" (NAME cut to fit the longest name a folder holds).
std::string TemporaryName(std::string_view name, pid_t pid, unsigned n);
// Whether `name` has that form; `pid` the process it records, `target` the NAME it holds.
bool ParseTemporaryName(std::string_view name, pid_t& pid, std::string_view& target);

}  // namespace kvr::host
