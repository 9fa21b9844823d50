// A .KVR file is outside input: any bytes must decode or be refused as short, without reading
// out of bounds, and what decodes must encode back to the bytes the map announces. The track
// reader is also fuzzed on its own: bytes 0-1 as one track's map word, byte 2 the track, the
// rest its stored sectors (cut or padded with zeros to what the word announces); the track
// rebuilt from them gives back those sectors, the fill in the others, and nothing on any other
// track.
#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "volume/image_file.h"

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

bool AllFill(std::span<const uint8_t> bytes) {
  return std::all_of(bytes.begin(), bytes.end(),
                     [](uint8_t b) { return b == kvr::kAbsentSectorFill; });
}

void OneTrack(std::span<const uint8_t> in) {
  if (in.size() < 3) return;
  const uint16_t word = static_cast<uint16_t>(in[0] | in[1] << 8);
  const int track = in[2] % 80;
  const size_t stored = kvr::kStoredSectorBytes * static_cast<size_t>(std::popcount(word));
  std::vector<uint8_t> file(kvr::kSectorMapBytes + stored, 0);
  file[2 * track] = in[0];
  file[2 * track + 1] = in[1];
  const std::span<const uint8_t> given = in.subspan(3);
  std::copy_n(given.begin(), std::min(given.size(), stored), file.begin() + kvr::kSectorMapBytes);
  const std::optional<kvr::ImageFile> decoded = kvr::DecodeImage(std::move(file));
  Check(decoded.has_value());
  const kvr::ImageFile& image = *decoded;
  const std::span<const uint8_t> sectors = image.sectors();

  const kvr::TrackImage rebuilt = kvr::RebuildTrack(image, track);
  std::vector<uint8_t> again(stored);
  Check(kvr::PutStoredSectors(word, rebuilt, again) == stored &&
        std::equal(again.begin(), again.end(), sectors.begin(), sectors.end()));
  for (size_t s = 0; s < 16; ++s)
    if (!(word >> s & 1)) Check(AllFill(std::span(rebuilt).subspan(s * 256, 256)));
  Check(AllFill(kvr::RebuildTrack(image, (track + 1) % 80)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> bytes(data, size);
  OneTrack(bytes);
  const std::optional<kvr::ImageFile> image = kvr::DecodeImage(bytes);
  if (!image) {
    if (size >= kvr::kSectorMapBytes) {
      kvr::SectorMap map;
      std::copy_n(data, map.size(), map.begin());
      Check(size < kvr::ImageLength(map));
    }
    return 0;
  }
  const size_t length = kvr::ImageLength(image->map());
  Check(length <= size && image->sectors().size() == length - kvr::kSectorMapBytes);
  static std::array<kvr::TrackImage, 80> tracks;
  for (int t = 0; t < 80; ++t) tracks[t] = kvr::RebuildTrack(*image, t);
  const std::vector<uint8_t> again = kvr::EncodeImage(image->map(), tracks);
  Check(again.size() == length && std::equal(again.begin(), again.end(), data));
  return 0;
}
