// .fd images: the raw sectors of one face (327,680 bytes) or of two faces one after the other
// (655,360 bytes), sector 1 of track 0 first: a face's bytes are those of a flat face of the disk.

#include <algorithm>
#include <stdexcept>
#include <string>

#include "media/codec.h"

namespace kvr::floppy {
namespace {

class Fd final : public Codec {
 public:
  uint64_t max_bytes() const override { return 2 * kFaceBytes; }
  size_t probe_bytes() const override { return 0; }
  int Probe(uint64_t size, std::span<const uint8_t>) const override {
    if (size == kFaceBytes) return 1;
    if (size == 2 * kFaceBytes) return 2;
    throw std::runtime_error("a .fd image is 327680 bytes (one face) or 655360 (two faces), not " +
                             std::to_string(size));
  }

  Disk Decode(std::span<const uint8_t> file, int face,
              std::shared_ptr<const void> owner) const override {
    if (face >= Probe(file.size(), {}))
      throw std::runtime_error("the image has no face " + std::to_string(face));
    Disk d;
    const std::span<const uint8_t> bytes = file.subspan(size_t(face) * kFaceBytes, kFaceBytes);
    if (owner) {
      d.ShareFace(0, bytes, std::move(owner));
      return d;
    }
    for (int c = 0; c < kCylinders; ++c)
      DecodeTrack(bytes.subspan(size_t(c) * kTrackBytes, kTrackBytes), c, d);
    return d;
  }

  std::vector<uint8_t> Encode(const Disk& disk, std::span<const uint8_t> over,
                              int face) const override {
    if (over.empty()) {
      std::vector<uint8_t> out(size_t(disk.faces()) * kFaceBytes);
      for (int f = 0; f < disk.faces(); ++f) EncodeFace(disk, f, FaceOf(out, f));
      return out;
    }
    // The other face keeps its bytes.
    std::vector<uint8_t> out(over.begin(), over.end());
    out.resize(std::max(out.size(), size_t(face + 1) * kFaceBytes));
    EncodeFace(disk, 0, FaceOf(out, face));
    return out;
  }

  size_t track_bytes() const override { return kTrackBytes; }
  void DecodeTrack(std::span<const uint8_t> bytes, int cylinder, Disk& disk) const override {
    if (bytes.size() != kTrackBytes)
      throw std::runtime_error("a .fd track is 4096 bytes, not " + std::to_string(bytes.size()));
    std::ranges::copy(bytes, disk.SetRegular(0, cylinder).begin());
  }
  void EncodeTrack(const Disk& disk, int cylinder, std::span<uint8_t> out) const override {
    EncodeTrackOf(disk, 0, cylinder, out);
  }

  bool keeps_bad_crc() const override { return false; }

 private:
  static std::span<uint8_t> FaceOf(std::vector<uint8_t>& file, int face) {
    return std::span(file).subspan(size_t(face) * kFaceBytes, kFaceBytes);
  }
  static void EncodeFace(const Disk& disk, int face, std::span<uint8_t> out) {
    for (int c = 0; c < kCylinders; ++c)
      EncodeTrackOf(disk, face, c, out.subspan(size_t(c) * kTrackBytes, kTrackBytes));
  }
  // A regular track is copied whole; of any other, each sector 1-16 found (a bad CRC cannot be
  // kept), zeros for the others and for an unformatted track.
  static void EncodeTrackOf(const Disk& disk, int face, int cylinder, std::span<uint8_t> out) {
    if (disk.regular(face, cylinder)) {
      std::copy_n(disk.face_bytes(face).begin() + std::ptrdiff_t(cylinder) * kTrackBytes,
                  kTrackBytes, out.begin());
      return;
    }
    std::ranges::fill(out, uint8_t{0});
    for (int r = 1; r <= kSectorsPerTrack; ++r) {
      const std::span<const uint8_t> data = disk.Data(face, cylinder, r);
      std::copy_n(data.begin(), std::min<size_t>(data.size(), kSectorBytes),
                  out.begin() + std::ptrdiff_t(r - 1) * kSectorBytes);
    }
  }
};

}  // namespace

const Codec& FdCodec() {
  static const Fd codec;
  return codec;
}

}  // namespace kvr::floppy
