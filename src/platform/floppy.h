#pragma once
// Drive A: and the BIOS diskette service (interrupt 13h) over a THOMSON disk image.

#include <filesystem>
#include <memory>

namespace kvr {

class FloppyDrive {
 public:
  // An empty drive.
  FloppyDrive() = default;
  virtual ~FloppyDrive() = default;
  // The disk image at path (.fd or .sap). A path that does not exist is a blank disk, created
  // as a file when first written. Throws std::runtime_error with one clear line when the image
  // cannot be used.
  static std::unique_ptr<FloppyDrive> Open(const std::filesystem::path& path);
};

}  // namespace kvr
