#pragma once
// The medium in drive A: and the two image files that hold it: .fd (raw sectors) and .sap
// (the THOMSON emulators' archive). Both hold only tracks of 16 sectors of 256 bytes
// numbered 1 to 16, so that is the only layout a medium backed by a file can take.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kvr::floppy {

inline constexpr int kCylinders = 80;
inline constexpr int kFaces = 2;
inline constexpr int kSectorsPerTrack = 16;
inline constexpr int kSectorBytes = 256;
inline constexpr int kTrackBytes = kSectorsPerTrack * kSectorBytes;

// A sector's address field: cylinder, head, record (sector number), size code.
struct SectorId {
  uint8_t c = 0, h = 0, r = 0, n = 0;
  bool operator==(const SectorId&) const = default;
};

struct Sector {
  SectorId id;
  std::vector<uint8_t> data;
  bool bad_crc = false;  // the data field fails its check: reads give a CRC error
};

// Sectors in physical order; empty means unformatted.
using Track = std::vector<Sector>;

struct Disk {
  int faces = 1;  // faces the image holds; the other face reads as unformatted
  std::array<std::array<Track, kCylinders>, kFaces> tracks{};
};

enum class ImageKind { kFd, kSap };

inline constexpr size_t kFdFaceBytes = size_t{kCylinders} * kTrackBytes;  // 327,680
inline constexpr size_t kSapHeaderBytes = 66;
inline constexpr size_t kSapRecordBytes = 4 + kSectorBytes + 2;
inline constexpr size_t kSapBytes =
    kSapHeaderBytes + size_t{kCylinders} * kSectorsPerTrack * kSapRecordBytes;  // 335,426
inline constexpr uint8_t kSapXor = 0xB3;
// Bytes 1-65 of a .sap header; byte 0 is the type.
inline constexpr std::string_view kSapSignature =
    "SYSTEME D'ARCHIVAGE PUKALL S.A.P. (c) Alexandre PUKALL Avril 1998";
static_assert(kSapSignature.size() == kSapHeaderBytes - 1);

// A track of 16 sectors (face, cylinder, 1-16, size code 1) holding `fill`, in sector order.
Track StandardTrack(int face, int cylinder, uint8_t fill);
// Whether an image file can hold the track: unformatted, or exactly the 16 sectors of 256
// bytes with address fields (cylinder, face, 1-16, 1) in any physical order.
bool Storable(const Track& track, int face, int cylinder);

// The CRC of a .sap sector record (header and plain data), initial value FFFFh.
uint16_t SapCrc(std::span<const uint8_t> bytes, uint16_t crc = 0xFFFF);

// Parse a whole image. Throws std::runtime_error with a reason (no file name) when the bytes
// are not such an image.
Disk ReadFd(std::span<const uint8_t> bytes);
Disk ReadSap(std::span<const uint8_t> bytes);
// The whole image file for a disk; unformatted tracks are written as zero sectors.
std::vector<uint8_t> WriteImage(const Disk& disk, ImageKind kind);
// The bytes of sectors first..last (1-16) of one track, as they lie in the image file, and
// where they start. Unformatted tracks give zero sectors.
std::vector<uint8_t> EncodeSectors(const Disk& disk, ImageKind kind, int face, int cylinder,
                                   int first, int last);
size_t SectorOffset(ImageKind kind, int face, int cylinder, int sector);
// The records of one face of the disk, as the file holds them after its header, into out (one
// face's bytes: kFdFaceBytes, or kSapBytes less the header).
void EncodeFace(const Disk& disk, int face, ImageKind kind, std::span<uint8_t> out);

}  // namespace kvr::floppy
