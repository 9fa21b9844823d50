#include "media/memory_medium.h"

#include <algorithm>
#include <utility>

namespace kvr::floppy {

uint8_t MemoryMedium::ReadSector(int face, int cylinder, const SectorId& id,
                                 std::span<uint8_t> out) {
  if (disk_.track(face, cylinder).empty()) return kNoAddressMark;
  // The controller matches the whole address field, size code included.
  const auto s = std::as_const(disk_).Find(face, cylinder, id);
  if (!s || s->data.size() != out.size()) return kSectorNotFound;
  if (s->bad_crc) return kCrcError;
  std::copy(s->data.begin(), s->data.end(), out.begin());
  return kOk;
}

uint8_t MemoryMedium::WriteSector(int face, int cylinder, const SectorId& id,
                                  std::span<const uint8_t> data) {
  if (write_protected()) return kWriteProtected;
  if (disk_.track(face, cylinder).empty()) return kNoAddressMark;
  const auto found = std::as_const(disk_).Find(face, cylinder, id);
  if (!found || found->data.size() != data.size()) return kSectorNotFound;
  if (const uint8_t refused = Changing()) return refused;
  const auto s = disk_.FindToChange(face, cylinder, id);
  std::copy(data.begin(), data.end(), s->data.begin());
  if (s->bad_crc) *s->bad_crc = false;
  return kOk;
}

uint8_t MemoryMedium::FormatTrack(int face, int cylinder, Track track) {
  if (write_protected()) return kWriteProtected;
  // An empty list would leave the track unformatted, which an image file cannot hold either.
  if (face >= disk_.faces() || track.empty() || !Holds(track, face, cylinder))
    return kUnsupportedTrack;
  if (const uint8_t refused = Changing()) return refused;
  disk_.SetTrack(face, cylinder, std::move(track));
  return kOk;
}

}  // namespace kvr::floppy
