// .sap images come from outside. Any bytes must parse or be refused with a reason; what
// parses must survive a write and a second read unchanged, bad CRCs included.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "media/floppy_image.h"

namespace {

void RoundTrip(const std::vector<uint8_t>& bytes) {
  using namespace kvr::floppy;
  Disk d;
  try {
    d = ReadSap(bytes);
  } catch (const std::runtime_error&) {
    return;
  }
  const std::vector<uint8_t> again = WriteImage(d, ImageKind::kSap);
  if (again.size() != kSapBytes) __builtin_trap();
  const Disk e = ReadSap(again);
  for (int c = 0; c < kCylinders; ++c) {
    const Track& a = d.tracks[0][c];
    const Track& b = e.tracks[0][c];
    if (a.size() != 16 || b.size() != 16) __builtin_trap();
    for (int r = 0; r < 16; ++r)
      if (a[r].data != b[r].data || a[r].bad_crc != b[r].bad_crc || a[r].id != b[r].id)
        __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> raw(data, data + size);
  RoundTrip(raw);
  // Most inputs have the wrong size: also lay them over an image of the right one, so the
  // header and record checks see them.
  std::vector<uint8_t> sized(kvr::floppy::kSapBytes, 0);
  std::copy_n(data, std::min(size, sized.size()), sized.begin());
  RoundTrip(sized);
  return 0;
}
