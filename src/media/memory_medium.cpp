#include "media/memory_medium.h"

#include <algorithm>

namespace kvr::floppy {
namespace {

Sector* Find(Track& track, const SectorId& id) {
  for (Sector& s : track)
    if (s.id == id) return &s;
  return nullptr;
}

}  // namespace

uint8_t MemoryMedium::ReadSector(int face, int cylinder, const SectorId& id,
                                 std::span<uint8_t> out) {
  Track& track = disk_.tracks[face][cylinder];
  if (track.empty()) return kNoAddressMark;
  // The controller matches the whole address field, size code included.
  const Sector* s = Find(track, id);
  if (!s || s->data.size() != out.size()) return kSectorNotFound;
  if (s->bad_crc) return kCrcError;
  std::copy(s->data.begin(), s->data.end(), out.begin());
  return kOk;
}

uint8_t MemoryMedium::WriteSector(int face, int cylinder, const SectorId& id,
                                  std::span<const uint8_t> data) {
  if (write_protected()) return kWriteProtected;
  Track& track = disk_.tracks[face][cylinder];
  if (track.empty()) return kNoAddressMark;
  Sector* s = Find(track, id);
  if (!s || s->data.size() != data.size()) return kSectorNotFound;
  if (const uint8_t refused = Changing()) return refused;
  std::copy(data.begin(), data.end(), s->data.begin());
  s->bad_crc = false;
  return kOk;
}

uint8_t MemoryMedium::FormatTrack(int face, int cylinder, Track track) {
  if (write_protected()) return kWriteProtected;
  // An empty list would leave the track unformatted, which an image file cannot hold either.
  if (face >= disk_.faces || track.empty() || !Storable(track, face, cylinder))
    return kUnsupportedTrack;
  if (const uint8_t refused = Changing()) return refused;
  disk_.tracks[face][cylinder] = std::move(track);
  return kOk;
}

Disk FormattedDisk(uint8_t fill) {
  Disk d;
  for (int c = 0; c < kCylinders; ++c) d.tracks[0][c] = StandardTrack(0, c, fill);
  return d;
}

}  // namespace kvr::floppy
