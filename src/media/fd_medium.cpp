// .fd images: the raw sectors of one face (327,680 bytes) or of two faces one after the other
// (655,360 bytes). Each face is a medium of its own.

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>

#include "media/file_medium.h"

namespace kvr::floppy {
namespace {

class FdMedium final : public FileMedium {
 public:
  FdMedium(std::filesystem::path path, int face, host::Syscalls& sys)
      : FileMedium(std::move(path), face, sys) {}
  using FileMedium::Load;

  std::string label() const override {
    return file_faces_ > 1 ? FileMedium::label() + " face " + std::to_string(file_face())
                           : FileMedium::label();
  }

 private:
  Disk Decode(std::span<const uint8_t> file) const override {
    Disk all = ReadFd(file);
    file_faces_ = all.faces;
    if (file_face() >= all.faces) throw std::runtime_error("the image has no face 1");
    Disk d;
    d.faces = 1;
    d.tracks[0] = std::move(all.tracks[file_face()]);
    for (Track& t : d.tracks[0])
      for (Sector& s : t) s.id.h = 0;
    return d;
  }

  std::vector<uint8_t> Encode(std::span<const uint8_t> file) const override {
    // The other face keeps its bytes; a new file holds face 0 only.
    const size_t at = size_t(file_face()) * kFdFaceBytes;
    std::vector<uint8_t> out(std::max(file.size(), at + kFdFaceBytes));
    if (file.size() == 2 * kFdFaceBytes) {
      const size_t other = kFdFaceBytes - at;
      std::copy_n(file.begin() + static_cast<std::ptrdiff_t>(other), kFdFaceBytes,
                  out.begin() + static_cast<std::ptrdiff_t>(other));
    }
    EncodeFace(disk_, 0, ImageKind::kFd, std::span(out).subspan(at, kFdFaceBytes));
    return out;
  }

  mutable int file_faces_ = 1;
};

}  // namespace

std::unique_ptr<Medium> OpenFd(const std::filesystem::path& path, int face, host::Syscalls& sys) {
  auto m = std::make_unique<FdMedium>(path, face, sys);
  m->Load();
  return m;
}

}  // namespace kvr::floppy
