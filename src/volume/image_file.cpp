#include "volume/image_file.h"

#include <algorithm>
#include <bit>

namespace kvr {

namespace {

constexpr int kTracks = 80;
constexpr int kSystemBlockA = 40, kSystemBlockB = 41;

// Stored sectors of the tracks before `track`.
size_t SectorsBefore(const SectorMap& map, int track) {
  size_t n = 0;
  for (int t = 0; t < track; ++t) n += static_cast<size_t>(std::popcount(TrackWord(map, t)));
  return n;
}

}  // namespace

std::optional<std::string> ImageFileName(std::string_view typed) {
  const size_t first = typed.find_first_not_of(' ');
  if (first == std::string_view::npos) return std::nullopt;
  const size_t last = typed.find_last_not_of(' ');
  return std::string(typed.substr(first, last - first + 1)) + ".KVR";
}

uint8_t SectorMapByte(int block, uint8_t fat_entry) {
  if (block == kSystemBlockA || block == kSystemBlockB) return 0xFF;
  if (fat_entry <= 0x9F || fat_entry == 0xFE) return 0xFF;
  if (fat_entry >= 0xC1 && fat_entry <= 0xC8)
    return static_cast<uint8_t>((1u << (fat_entry - 0xC0)) - 1);
  return 0x00;
}

SectorMap SectorMapOf(std::span<const uint8_t, 160> fat) {
  SectorMap map{};
  for (int b = 0; b < 160; ++b) map[b] = SectorMapByte(b, fat[b]);
  return map;
}

uint16_t TrackWord(const SectorMap& map, int track) {
  return static_cast<uint16_t>(map[2 * track] | map[2 * track + 1] << 8);
}

size_t StoredSectorCount(const SectorMap& map) {
  size_t n = 0;
  for (uint8_t b : map) n += static_cast<size_t>(std::popcount(b));
  return n;
}

size_t ImageLength(const SectorMap& map) {
  return kSectorMapBytes + kStoredSectorBytes * StoredSectorCount(map);
}

std::vector<uint8_t> StoredSectors(uint16_t word,
                                   std::span<const uint8_t, kTrackImageBytes> track) {
  std::vector<uint8_t> out;
  out.reserve(kStoredSectorBytes * static_cast<size_t>(std::popcount(word)));
  for (size_t s = 0; s < 16; ++s)
    if (word >> s & 1) {
      const auto sector = track.subspan(s * kStoredSectorBytes, kStoredSectorBytes);
      out.insert(out.end(), sector.begin(), sector.end());
    }
  return out;
}

std::vector<uint8_t> EncodeImage(const SectorMap& map, std::span<const TrackImage, 80> tracks) {
  std::vector<uint8_t> out(map.begin(), map.end());
  out.reserve(ImageLength(map));
  for (int t = 0; t < kTracks; ++t) {
    const std::vector<uint8_t> piece = StoredSectors(TrackWord(map, t), tracks[t]);
    out.insert(out.end(), piece.begin(), piece.end());
  }
  return out;
}

std::optional<ImageFile> DecodeImage(std::span<const uint8_t> bytes) {
  if (bytes.size() < kSectorMapBytes) return std::nullopt;
  ImageFile image;
  std::copy_n(bytes.begin(), kSectorMapBytes, image.map.begin());
  const size_t length = ImageLength(image.map);
  if (bytes.size() < length) return std::nullopt;
  image.sectors.assign(bytes.begin() + kSectorMapBytes, bytes.begin() + length);
  return image;
}

TrackImage RebuildTrack(const ImageFile& image, int track) {
  TrackImage out;
  out.fill(kAbsentSectorFill);
  const uint16_t word = TrackWord(image.map, track);
  size_t at = kStoredSectorBytes * SectorsBefore(image.map, track);
  for (size_t s = 0; s < 16; ++s) {
    if (!(word >> s & 1)) continue;
    // Only DecodeImage makes an ImageFile, and it holds every sector its map announces.
    if (at + kStoredSectorBytes > image.sectors.size()) break;
    std::copy_n(image.sectors.begin() + static_cast<std::ptrdiff_t>(at), kStoredSectorBytes,
                out.begin() + static_cast<std::ptrdiff_t>(s * kStoredSectorBytes));
    at += kStoredSectorBytes;
  }
  return out;
}

}  // namespace kvr
