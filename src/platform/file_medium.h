#pragma once
// A medium backed by one face of a disk image file. The face is read whole into memory when
// the medium is opened; each format of image file (.fd, .sap...) is a subclass that turns the
// file's bytes into the face's tracks and back.

#include <filesystem>
#include <string>
#include <vector>

#include "platform/memory_medium.h"

namespace kvr::floppy {

class FileMedium : public MemoryMedium {
 public:
  ~FileMedium() override;
  FileMedium(const FileMedium&) = delete;
  FileMedium& operator=(const FileMedium&) = delete;

  bool write_protected() const override { return write_protected_; }
  std::string label() const override;

  const std::filesystem::path& path() const { return path_; }
  // The face of the file this medium is (its own face 0).
  int file_face() const { return file_face_; }

 protected:
  FileMedium(std::filesystem::path path, int file_face);
  // Reads the file. A path that does not exist is a blank unformatted disk, created when first
  // written. A read-only file is a write-protected disk. Throws std::runtime_error with a reason
  // (no file name) when the file is not such an image.
  void Load();

  // The medium (face 0, address fields with H = 0) from the whole file's bytes; throws
  // std::runtime_error with a reason.
  virtual Disk Decode(std::span<const uint8_t> file) const = 0;
  // The whole file for the medium as it stands; `file` is the file as it was read (empty for a
  // new one), which holds what the medium does not, such as another face.
  virtual std::vector<uint8_t> Encode(std::span<const uint8_t> file) const = 0;

  uint8_t Changed() override;

 private:
  std::filesystem::path path_;
  int file_face_ = 0;
  bool write_protected_ = false;
  std::vector<uint8_t> file_;  // the file's bytes as last read or written
  int fd_ = -1;                // open file, or -1 when not created yet
};

}  // namespace kvr::floppy
