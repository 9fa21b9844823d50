#pragma once
// A medium backed by one face of a disk image file. The file is read whole into memory; the
// changes stay there until Commit, which replaces the file whole through the one writer of
// whole files (host/file_writer.h): a new file is written beside it, flushed, and renamed over
// it, so the image is always either as it was or as it is now. Each format of image file (.fd,
// .sap...) is a subclass that turns the file's bytes into the face's tracks and back.
//
// Two programs never interleave their changes: from its first change (or from Reserve, before
// the caller reads it) to its commit a medium holds an exclusive lock (flock) on the file,
// waiting briefly for another program's; and a commit never replaces a file that changed since
// it was read. Every system call goes through the seam the medium is given.

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "host/syscalls.h"
#include "media/memory_medium.h"

namespace kvr::floppy {

class FileMedium : public MemoryMedium {
 public:
  ~FileMedium() override;  // changes not committed are dropped
  FileMedium(const FileMedium&) = delete;
  FileMedium& operator=(const FileMedium&) = delete;

  bool present() const override { return present_; }
  bool write_protected() const override { return write_protected_; }
  std::string label() const override;
  // Replaces the file (at the end of the symbolic links that lead to it) by the medium as it
  // stands, keeping its permissions and owner; a new disk's file is created. Fails, leaving
  // the file as it was, when the file changed since it was read or the host cannot write it;
  // the error names the step and the host's reason.
  CommitResult Commit() override;
  // Takes the image's lock now (a new disk's file has none yet), waiting up to 2 s for another
  // program's; the file is read again if that program changed it. Call it before reading the
  // medium.
  CommitResult Reserve() override;
  // A file that changed since it was read (another inode, size or modification time) is read
  // again, once a program that holds its lock has let it go (waited for as Reserve waits); a
  // file that went away is no disk until it comes back.
  void Revalidate() override;

  const std::filesystem::path& path() const { return path_; }
  // The face of the file this medium is (its own face 0).
  int file_face() const { return file_face_; }
  bool changed() const { return changed_; }

 protected:
  FileMedium(std::filesystem::path path, int file_face, host::Syscalls& sys);
  // Reads the file. A path that does not exist is a blank unformatted disk, its file created at
  // the first commit. A file that may not be written is a write-protected disk. Throws
  // std::runtime_error with a reason (no file name) when the file is not such an image.
  void Load();

  // The medium (face 0, address fields with H = 0) from the whole file's bytes; throws
  // std::runtime_error with a reason.
  virtual Disk Decode(std::span<const uint8_t> file) const = 0;
  // The whole file for the medium as it stands; `file` is the file as it was read (empty for a
  // new one), which holds what the medium does not, such as another face.
  virtual std::vector<uint8_t> Encode(std::span<const uint8_t> file) const = 0;

  // The first change takes the lock, as Reserve does; refused (write-protected) when another
  // program held it throughout or changed the file since it was read.
  uint8_t Changing() override;

 private:
  struct Stamp {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    timespec mtime{};
    bool operator==(const Stamp& o) const {
      return dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
             mtime.tv_nsec == o.mtime.tv_nsec;
    }
  };
  static Stamp StampOf(const struct stat& st);
  bool WriteProtectedNow() const;
  // Takes the lock into lock_fd_; `st` the file locked. "" or why not.
  std::string Lock(struct stat& st);
  void Unlock();
  // Writes the new file over the image; "" or why not. placed: the image is the new file (also
  // when a later step failed).
  std::string Replace(std::span<const uint8_t> bytes, bool& placed);

  host::Syscalls& sys_;
  std::filesystem::path path_;
  int file_face_ = 0;
  bool present_ = true;
  bool write_protected_ = false;
  bool had_file_ = false;      // the medium was read from, or committed to, a file
  bool changed_ = false;       // changes since the last read or commit
  std::vector<uint8_t> file_;  // the file's bytes as last read or committed
  Stamp stamp_;                // and its identity then
  int lock_fd_ = -1;           // the file, locked, from the first change to the commit
  bool refused_ = false;       // the lock was refused since the last Revalidate or Commit
};

}  // namespace kvr::floppy
