// .sap images: the THOMSON emulators' archive of one face, each sector a record with its own
// CRC; a sector whose CRC fails reads as a CRC error.

#include <memory>

#include "media/file_medium.h"

namespace kvr::floppy {
namespace {

class SapMedium final : public FileMedium {
 public:
  SapMedium(std::filesystem::path path, int face, host::Syscalls& sys)
      : FileMedium(std::move(path), face, sys) {}
  using FileMedium::Load;

 private:
  Disk Decode(std::span<const uint8_t> file) const override { return ReadSap(file); }
  std::vector<uint8_t> Encode(std::span<const uint8_t>) const override {
    return WriteImage(disk_, ImageKind::kSap);
  }
};

}  // namespace

std::unique_ptr<Medium> OpenSap(const std::filesystem::path& path, int face, host::Syscalls& sys) {
  auto m = std::make_unique<SapMedium>(path, face, sys);
  m->Load();
  return m;
}

}  // namespace kvr::floppy
