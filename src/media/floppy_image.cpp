#include "media/floppy_image.h"

#include <algorithm>
#include <bitset>
#include <cstring>
#include <stdexcept>
#include <string_view>

namespace kvr::floppy {
namespace {

// Byte 0 of a .sap header: 01h is one face of 80 tracks of 256-byte sectors. The other
// values (40 tracks, 128-byte sectors, two faces) are not THOMSON 3.5-inch disks.
constexpr uint8_t kSapVersion = 0x01;

const Sector* FindSector(const Track& track, int r) {
  for (const Sector& s : track)
    if (s.id.r == r) return &s;
  return nullptr;
}

}  // namespace

Track StandardTrack(int face, int cylinder, uint8_t fill) {
  Track t;
  t.reserve(kSectorsPerTrack);
  for (int r = 1; r <= kSectorsPerTrack; ++r)
    t.push_back(Sector{
        {static_cast<uint8_t>(cylinder), static_cast<uint8_t>(face), static_cast<uint8_t>(r), 1},
        std::vector<uint8_t>(kSectorBytes, fill),
        false});
  return t;
}

bool Storable(const Track& track, int face, int cylinder) {
  if (track.empty()) return true;
  if (track.size() != kSectorsPerTrack) return false;
  std::bitset<kSectorsPerTrack + 1> seen;
  for (const Sector& s : track) {
    if (s.id.c != cylinder || s.id.h != face || s.id.n != 1 || s.data.size() != kSectorBytes)
      return false;
    if (s.id.r < 1 || s.id.r > kSectorsPerTrack || seen[s.id.r]) return false;
    seen[s.id.r] = true;
  }
  return true;
}

uint16_t SapCrc(std::span<const uint8_t> bytes, uint16_t crc) {
  // CRC-16/CCITT bit-reversed, defined a nibble at a time: low nibble first, then high.
  static constexpr std::array<uint16_t, 16> kNibble = [] {
    std::array<uint16_t, 16> t{};
    for (unsigned i = 0; i < 16; ++i) t[i] = static_cast<uint16_t>(0x1081u * i);
    return t;
  }();
  for (uint8_t b : bytes) {
    crc = static_cast<uint16_t>(((crc >> 4) & 0x0FFF) ^ kNibble[(crc ^ b) & 0x0F]);
    crc = static_cast<uint16_t>(((crc >> 4) & 0x0FFF) ^ kNibble[(crc ^ (b >> 4)) & 0x0F]);
  }
  return crc;
}

size_t SectorOffset(ImageKind kind, int face, int cylinder, int sector) {
  const size_t index = (size_t(face) * kCylinders + cylinder) * kSectorsPerTrack + (sector - 1);
  return kind == ImageKind::kFd ? index * kSectorBytes : kSapHeaderBytes + index * kSapRecordBytes;
}

Disk ReadFd(std::span<const uint8_t> bytes) {
  Disk d;
  if (bytes.size() == kFdFaceBytes)
    d.faces = 1;
  else if (bytes.size() == 2 * kFdFaceBytes)
    d.faces = 2;
  else
    throw std::runtime_error("a .fd image is 327680 bytes (one face) or 655360 (two faces), not " +
                             std::to_string(bytes.size()));
  for (int f = 0; f < d.faces; ++f) {
    for (int c = 0; c < kCylinders; ++c) {
      Track t = StandardTrack(f, c, 0);
      for (Sector& s : t) {
        const size_t at = SectorOffset(ImageKind::kFd, f, c, s.id.r);
        std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), kSectorBytes, s.data.begin());
      }
      d.tracks[f][c] = std::move(t);
    }
  }
  return d;
}

Disk ReadSap(std::span<const uint8_t> bytes) {
  if (bytes.size() < kSapHeaderBytes ||
      std::memcmp(bytes.data() + 1, kSapSignature.data(), kSapSignature.size()) != 0)
    throw std::runtime_error("not a .sap image: its 66-byte header is missing");
  if (bytes[0] != kSapVersion)
    throw std::runtime_error("a .sap image of type " + std::to_string(bytes[0]) +
                             " is not a one-face 80-track disk of 256-byte sectors (type 1)");
  if (bytes.size() != kSapBytes)
    throw std::runtime_error("a .sap image of type 1 is 335426 bytes, not " +
                             std::to_string(bytes.size()));
  Disk d;
  d.faces = 1;
  for (int c = 0; c < kCylinders; ++c) {
    Track t = StandardTrack(0, c, 0);
    for (Sector& s : t) {
      const uint8_t* rec = bytes.data() + SectorOffset(ImageKind::kSap, 0, c, s.id.r);
      // The record's own track and sector bytes are not trusted for placement: records lie
      // in a fixed order, and the image can hold no other layout.
      for (int i = 0; i < kSectorBytes; ++i) s.data[i] = rec[4 + i] ^ kSapXor;
      uint16_t crc = SapCrc({rec, 4});
      crc = SapCrc(s.data, crc);
      const uint16_t stored =
          static_cast<uint16_t>(rec[4 + kSectorBytes] << 8 | rec[5 + kSectorBytes]);
      s.bad_crc = crc != stored;
    }
    d.tracks[0][c] = std::move(t);
  }
  return d;
}

namespace {

// Sectors first..last of a track as the image file holds them, from `out` on; out must be
// zeroed for a .fd.
void EncodeInto(const Track& track, ImageKind kind, int cylinder, int first, int last,
                uint8_t* out) {
  const size_t record = kind == ImageKind::kFd ? kSectorBytes : kSapRecordBytes;
  for (int r = first; r <= last; ++r) {
    const Sector* s = FindSector(track, r);
    uint8_t* at = out + size_t(r - first) * record;
    if (kind == ImageKind::kFd) {
      if (s) std::copy(s->data.begin(), s->data.end(), at);
      continue;
    }
    // Header: format 0 (256-byte sector), protection 0, track, sector.
    at[0] = at[1] = 0;
    at[2] = static_cast<uint8_t>(cylinder);
    at[3] = static_cast<uint8_t>(r);
    uint8_t plain[kSectorBytes] = {};
    if (s) std::copy(s->data.begin(), s->data.end(), plain);
    for (int i = 0; i < kSectorBytes; ++i) at[4 + i] = plain[i] ^ kSapXor;
    uint16_t crc = SapCrc(plain, SapCrc({at, 4}));
    // A sector that failed its check keeps failing after a round trip through the file.
    if (s && s->bad_crc) crc = static_cast<uint16_t>(~crc);
    at[4 + kSectorBytes] = static_cast<uint8_t>(crc >> 8);
    at[5 + kSectorBytes] = static_cast<uint8_t>(crc & 0xFF);
  }
}

}  // namespace

std::vector<uint8_t> EncodeSectors(const Disk& disk, ImageKind kind, int face, int cylinder,
                                   int first, int last) {
  const size_t record = kind == ImageKind::kFd ? kSectorBytes : kSapRecordBytes;
  std::vector<uint8_t> out(size_t(last - first + 1) * record, 0);
  EncodeInto(disk.tracks[face][cylinder], kind, cylinder, first, last, out.data());
  return out;
}

void EncodeFace(const Disk& disk, int face, ImageKind kind, std::span<uint8_t> out) {
  std::fill(out.begin(), out.end(), uint8_t{0});
  for (int c = 0; c < kCylinders; ++c)
    EncodeInto(
        disk.tracks[face][c], kind, c, 1, kSectorsPerTrack,
        out.data() + SectorOffset(kind, 0, c, 1) - (kind == ImageKind::kSap ? kSapHeaderBytes : 0));
}

std::vector<uint8_t> WriteImage(const Disk& disk, ImageKind kind) {
  const bool sap = kind == ImageKind::kSap;
  const int faces = sap ? 1 : disk.faces;
  std::vector<uint8_t> out(sap ? kSapBytes : faces * kFdFaceBytes);
  if (sap) {
    out[0] = kSapVersion;
    std::copy(kSapSignature.begin(), kSapSignature.end(), out.begin() + 1);
  }
  const size_t header = sap ? kSapHeaderBytes : 0, face_bytes = (out.size() - header) / faces;
  for (int f = 0; f < faces; ++f)
    EncodeFace(disk, f, kind, std::span(out).subspan(header + f * face_bytes, face_bytes));
  return out;
}

}  // namespace kvr::floppy
