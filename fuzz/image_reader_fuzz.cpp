// A .KVR file is outside input: any bytes must decode or be refused as short, without reading
// out of bounds, and what decodes must encode back to the bytes the map announces.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "volume/image_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> bytes(data, size);
  const std::optional<kvr::ImageFile> image = kvr::DecodeImage(bytes);
  if (!image) {
    if (size >= kvr::kSectorMapBytes) {
      kvr::SectorMap map;
      std::copy_n(data, map.size(), map.begin());
      if (size >= kvr::ImageLength(map)) __builtin_trap();
    }
    return 0;
  }
  const size_t length = kvr::ImageLength(image->map());
  if (length > size || image->sectors().size() != length - kvr::kSectorMapBytes) __builtin_trap();
  static std::array<kvr::TrackImage, 80> tracks;
  for (int t = 0; t < 80; ++t) tracks[t] = kvr::RebuildTrack(*image, t);
  const std::vector<uint8_t> again = kvr::EncodeImage(image->map(), tracks);
  if (again.size() != length || !std::equal(again.begin(), again.end(), data)) __builtin_trap();
  return 0;
}
