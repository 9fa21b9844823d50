#pragma once
// The .KVR whole-disk image: no header, the 160-byte SectorMap, then the stored sectors of
// face 0, track 0 to 79 and within a track sector 1 to 16, 256 bytes each. Pure functions
// over bytes; Volume::Compact and Volume::Decompact do the disk, the screens the files.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kvr {

inline constexpr size_t kSectorMapBytes = 160;
inline constexpr size_t kStoredSectorBytes = 256;
inline constexpr size_t kTrackImageBytes = 4096;
// What a written track holds in the sectors an image does not store.
inline constexpr uint8_t kAbsentSectorFill = 0xE5;

// Byte b describes block b: bit k set means sector k + 1 of the block is stored (sector
// k + 9 of its track for an odd block).
using SectorMap = std::array<uint8_t, kSectorMapBytes>;
using TrackImage = std::array<uint8_t, kTrackImageBytes>;

// The file name from the typed line: blanks removed at both ends, then ".KVR" whatever the
// name ends with. Nothing when only blanks were typed.
std::optional<std::string> ImageFileName(std::string_view typed);

// SectorMap byte of a block from its Fat entry: track 20 whole whatever the Fat says, a block
// of a file or a reserved one whole, the last block of a file its sectors in use, else none.
uint8_t SectorMapByte(int block, uint8_t fat_entry);
// fat: the state bytes of blocks 0-159 (Fat bytes 1-160).
// A block past the disk's `blocks` (a 40-track disk's 80-159) holds nothing.
SectorMap SectorMapOf(std::span<const uint8_t, 160> fat, int blocks = 160);

// W(t): map bytes 2t (low) and 2t + 1 (high); bit s set means sector s + 1 is stored.
uint16_t TrackWord(const SectorMap& map, int track);
// Set bits of the whole map, and the length of the image they announce: 160 + 256 n.
size_t StoredSectorCount(const SectorMap& map);
size_t ImageLength(const SectorMap& map);

// Writer: the stored sectors of one track (track image, sector 1 first), as they follow each
// other in the file, copied to the start of out, which has room for them (256 bytes for each
// bit of word). Returns the bytes copied.
size_t PutStoredSectors(uint16_t word, std::span<const uint8_t, kTrackImageBytes> track,
                        std::span<uint8_t> out);
// The whole file for a disk whose 80 track images are given, built in one buffer of its length.
std::vector<uint8_t> EncodeImage(const SectorMap& map, std::span<const TrackImage, 80> tracks);

// Reader. Any bit pattern is accepted. The file's bytes are kept as they were read, and the
// stored sectors are a view into them.
class ImageFile {
 public:
  const SectorMap& map() const { return map_; }
  // The 256 x n stored bytes, in file order.
  std::span<const uint8_t> sectors() const {
    return std::span(file_).subspan(kSectorMapBytes, track_at_.back() - kSectorMapBytes);
  }
  // The stored sectors of track t (0-79), 256 bytes for each bit of its word.
  std::span<const uint8_t> track_sectors(int t) const {
    return std::span(file_).subspan(track_at_[t], track_at_[t + 1] - track_at_[t]);
  }

 private:
  friend std::optional<ImageFile> DecodeImage(std::vector<uint8_t>&& file);
  ImageFile(std::vector<uint8_t>&& file, const SectorMap& map);
  SectorMap map_;
  std::vector<uint8_t> file_;        // the map, the sectors, and whatever followed them
  std::array<size_t, 81> track_at_;  // where each track's sectors start in file_; then the end
};
// Nothing when the bytes end before the map or before the sectors it announces; bytes past
// what the map announces are ignored. The first keeps the buffer it is given, the second copies
// what the map announces.
std::optional<ImageFile> DecodeImage(std::vector<uint8_t>&& file);
std::optional<ImageFile> DecodeImage(std::span<const uint8_t> bytes);
// Track t as it is written back: its stored sectors from the image, kAbsentSectorFill in the
// others.
TrackImage RebuildTrack(const ImageFile& image, int track);

}  // namespace kvr
