#pragma once
// A medium backed by one face of a disk image file. The file is read whole into memory; the
// changes stay there until Commit, which replaces the file whole, atomically: a new file is
// written beside it, flushed, and renamed over it, so the image is always either as it was or
// as it is now. The format's codec (media/codec.h) turns the file's bytes into the face's
// tracks and back.
//
// Two programs never interleave their changes: from its first change to its commit a medium
// holds an exclusive lock (flock) on the file, and a commit never replaces a file that changed
// since it was read.

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "media/codec.h"
#include "media/memory_medium.h"

namespace kvr::floppy {

class FileMedium final : public MemoryMedium {
 public:
  // Face `file_face` of the image at path, a file of `file_faces` faces in the codec's format
  // (as OpenImage found it). It is no disk until Load or the first Revalidate reads it.
  FileMedium(std::filesystem::path path, int file_face, int file_faces, const Codec& codec);
  ~FileMedium() override;  // changes not committed are dropped
  FileMedium(const FileMedium&) = delete;
  FileMedium& operator=(const FileMedium&) = delete;

  bool present() const override { return present_; }
  bool write_protected() const override { return write_protected_; }
  std::string label() const override;
  // Replaces the file (at the end of the symbolic links that lead to it) by the medium as it
  // stands, keeping its permissions; a new disk's file is created. Fails, leaving the file as it
  // was, when the file changed since it was read or the host cannot write it.
  CommitResult Commit() override;
  // A file that changed since it was read (another inode, size or modification time) is read
  // again; a file that went away is no disk until it comes back.
  void Revalidate() override;
  // Back to the file as last read or committed (a disk never committed: blank), the lock let go.
  void Discard() override;
  bool changed() const override { return changed_; }

  // Reads the file. A path that does not exist is a blank unformatted disk, its file created at
  // the first commit. A file that may not be written is a write-protected disk. Throws
  // std::runtime_error with a reason (no file name) when the file is not such an image.
  void Load();

  const std::filesystem::path& path() const { return path_; }
  // The face of the file this medium is (its own face 0).
  int file_face() const { return file_face_; }

  // For tests: called at each step of a commit: "tmpfile" before an unnamed file is made,
  // "write" after each part of the new file, "sync", "link" (the new file has a name),
  // "rename" (it is the image), "dirsync". Before "rename", returning false fails the step as
  // an I/O error would; at "tmpfile" it makes the commit work as where the file system has no
  // unnamed files.
  void SetCommitHook(std::function<bool(std::string_view step)> hook) { hook_ = std::move(hook); }

 private:
  // A file's bytes, shared with the disk's faces that are still as read, so that reading a file
  // copies nothing the format does not have to decode.
  class SharedBytes {
   public:
    SharedBytes& operator=(std::vector<uint8_t>&& bytes) {
      bytes_ = std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
      return *this;
    }
    operator std::span<const uint8_t>() const {
      return bytes_ ? std::span<const uint8_t>(*bytes_) : std::span<const uint8_t>();
    }
    const std::shared_ptr<const std::vector<uint8_t>>& owner() const { return bytes_; }

   private:
    std::shared_ptr<const std::vector<uint8_t>> bytes_;
  };

  // The medium (face 0, address fields with H = 0) from the whole file's bytes; throws
  // std::runtime_error with a reason.
  Disk Decode(const SharedBytes& file) const {
    return codec_.Decode(file, file_face_, file.owner());
  }
  // The whole file for the medium as it stands; `file` is the file as it was read (empty for a
  // new one), which holds what the medium does not, such as another face.
  std::vector<uint8_t> Encode(std::span<const uint8_t> file) const {
    return codec_.Encode(disk_, file, file_face_);
  }
  bool Holds(const Track& track, int face, int cylinder) const override {
    return codec_.Holds(track, face, cylinder);
  }

  uint8_t Changing() override;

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
  bool Step(std::string_view step) const { return !hook_ || hook_(step); }
  // One way of writing the new file: through an unnamed file (O_TMPFILE) or a named one.
  enum class Outcome { kDone, kConflict, kFailed, kNoTmpFile };
  // placed: the image is the new file (also when a later step failed).
  Outcome Replace(const std::filesystem::path& target, std::span<const uint8_t> bytes, bool unnamed,
                  bool& placed, std::string& why);

  std::filesystem::path path_;
  int file_face_ = 0;
  int file_faces_ = 1;
  const Codec& codec_;
  bool present_ = false;
  bool write_protected_ = false;
  bool had_file_ = false;  // the medium was read from, or committed to, a file
  bool changed_ = false;   // changes since the last read or commit
  SharedBytes file_;       // the file's bytes as last read or committed
  Stamp stamp_;            // and its identity then
  int lock_fd_ = -1;       // the file, locked, from the first change to the commit
  std::function<bool(std::string_view)> hook_;
};

}  // namespace kvr::floppy
