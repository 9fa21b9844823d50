#include "volume/image_file.h"

#include <algorithm>
#include <bit>

namespace kvr {

namespace {

constexpr int kTracks = 80;
constexpr int kSystemBlockA = 40, kSystemBlockB = 41;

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

SectorMap SectorMapOf(std::span<const uint8_t, 160> fat, int blocks) {
  SectorMap map{};
  for (int b = 0; b < blocks; ++b) map[b] = SectorMapByte(b, fat[b]);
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

size_t PutStoredSectors(uint16_t word, std::span<const uint8_t, kTrackImageBytes> track,
                        std::span<uint8_t> out) {
  size_t at = 0;
  for (size_t s = 0; s < 16; ++s)
    if (word >> s & 1) {
      std::copy_n(track.begin() + static_cast<std::ptrdiff_t>(s * kStoredSectorBytes),
                  kStoredSectorBytes, out.subspan(at, kStoredSectorBytes).begin());
      at += kStoredSectorBytes;
    }
  return at;
}

std::vector<uint8_t> EncodeImage(const SectorMap& map, std::span<const TrackImage, 80> tracks) {
  std::vector<uint8_t> out(ImageLength(map));
  std::copy(map.begin(), map.end(), out.begin());
  size_t at = kSectorMapBytes;
  for (int t = 0; t < kTracks; ++t)
    at += PutStoredSectors(TrackWord(map, t), tracks[t], std::span(out).subspan(at));
  return out;
}

ImageFile::ImageFile(std::vector<uint8_t>&& file, const SectorMap& map)
    : map_(map), file_(std::move(file)) {
  track_at_[0] = kSectorMapBytes;
  for (int t = 0; t < kTracks; ++t)
    track_at_[t + 1] =
        track_at_[t] + kStoredSectorBytes * static_cast<size_t>(std::popcount(TrackWord(map, t)));
}

std::optional<ImageFile> DecodeImage(std::vector<uint8_t>&& file) {
  if (file.size() < kSectorMapBytes) return std::nullopt;
  SectorMap map;
  std::copy_n(file.begin(), kSectorMapBytes, map.begin());
  if (file.size() < ImageLength(map)) return std::nullopt;
  return ImageFile(std::move(file), map);
}

std::optional<ImageFile> DecodeImage(std::span<const uint8_t> bytes) {
  if (bytes.size() < kSectorMapBytes) return std::nullopt;
  SectorMap map;
  std::copy_n(bytes.begin(), kSectorMapBytes, map.begin());
  const size_t kept = std::min(bytes.size(), ImageLength(map));
  return DecodeImage(std::vector<uint8_t>(bytes.begin(), bytes.begin() + kept));
}

TrackImage RebuildTrack(const ImageFile& image, int track) {
  TrackImage out;
  out.fill(kAbsentSectorFill);
  const uint16_t word = TrackWord(image.map(), track);
  // Only DecodeImage makes an ImageFile, and it holds every sector its map announces.
  const std::span<const uint8_t> stored = image.track_sectors(track);
  size_t at = 0;
  for (size_t s = 0; s < 16; ++s) {
    if (!(word >> s & 1)) continue;
    std::copy_n(stored.subspan(at, kStoredSectorBytes).begin(), kStoredSectorBytes,
                out.begin() + static_cast<std::ptrdiff_t>(s * kStoredSectorBytes));
    at += kStoredSectorBytes;
  }
  return out;
}

}  // namespace kvr
