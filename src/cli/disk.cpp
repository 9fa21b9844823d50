#include "cli/disk.h"

#include <array>
#include <cstdio>
#include <utility>

#include "core/error.h"
#include "pc/floppy.h"
#include "pc/registers.h"
#include "volume/layout.h"

namespace kvr::cli {

uint8_t ReadOneSector(Volume& vol, int track, int sector, std::span<uint8_t, 256> out) {
  DiskParamBracket bracket(vol);
  Registers r;
  r.set_ah(0x02);
  r.set_al(1);
  r.set_ch(static_cast<uint8_t>(track));
  r.set_cl(static_cast<uint8_t>(sector));
  vol.drive().Int13(r, out);
  return r.carry() ? r.ah() : 0;
}

std::string StatusText(uint8_t status) {
  static constexpr std::array<std::pair<uint8_t, const char*>, 9> kNames = {{
      {FloppyDrive::kBadCommand, "bad request"},
      {FloppyDrive::kNoAddressMark, "unformatted track"},
      {FloppyDrive::kWriteProtected, "write-protected"},
      {FloppyDrive::kSectorNotFound, "sector not found"},
      {FloppyDrive::kDmaBoundary, "buffer overrun"},
      {FloppyDrive::kCrcError, "bad CRC"},
      {FloppyDrive::kControllerFailure, "controller failure"},
      {FloppyDrive::kSeekFailed, "seek failed"},
      {FloppyDrive::kTimeOut, "no disk"},
  }};
  char hex[16];
  std::snprintf(hex, sizeof hex, "status %02Xh", status);
  for (const auto& [code, name] : kNames)
    if (code == status) return std::string(name) + " (" + hex + ")";
  return std::string("unreadable (") + hex + ")";
}

std::vector<int> FormatAndDecompact(Volume& vol, const ImageFile& image) {
  const int usable = vol.Format();
  if (usable == 0) Raise(kSystemTrackFailed);
  std::vector<int> failed;
  if (usable < kTracks - 1) {
    // The Fat the format wrote reserves the tracks it could not lay out.
    vol.ReadBlock(2 * kSystemTrack);
    for (int t = 0; t < kTracks; ++t)
      if (t != kSystemTrack && vol.TrackBuffer()[kImageFat + 2 * t] == kFatReserved)
        failed.push_back(t);
  }
  vol.Decompact(image);
  return failed;
}

}  // namespace kvr::cli
