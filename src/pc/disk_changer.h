#pragma once
// The disks the user has at hand for drive A:, in the order they were given; the emulated PC's
// disk-swap key takes the disk out of the drive and puts in the next one. After the last comes
// the empty drive, then the first again.

#include <memory>
#include <string>
#include <vector>

#include "pc/floppy.h"

namespace kvr {

class DiskChanger {
 public:
  // Puts the first disk in the drive (an empty list leaves the drive empty).
  DiskChanger(FloppyDrive& drive, std::vector<std::unique_ptr<floppy::Medium>> disks);
  DiskChanger(const DiskChanger&) = delete;
  DiskChanger& operator=(const DiskChanger&) = delete;

  // Commits the disk in the drive, takes it out and puts in the next one, which first catches
  // up with its file. A commit that fails raises 209 and leaves the disk in.
  void Next();
  // What drive A: holds now, for the user: "A: games.fd face 1 (3/4)", "A: vide (4/4)".
  std::string Describe() const;
  // The place in the cycle, 0-based; disks() is the empty drive.
  size_t position() const { return at_; }
  size_t disks() const { return slots_.size(); }

 private:
  FloppyDrive& drive_;
  std::vector<std::unique_ptr<floppy::Medium>> slots_;  // null while in the drive
  std::vector<std::string> labels_;
  size_t at_ = 0;
};

}  // namespace kvr
