#include "platform/floppy.h"

namespace kvr {

std::unique_ptr<FloppyDrive> FloppyDrive::Open(const std::filesystem::path&) {
  return std::make_unique<FloppyDrive>();
}

}  // namespace kvr
