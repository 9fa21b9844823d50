#include "cli/disk.h"

#include <array>
#include <cstdio>
#include <utility>

#include "media/medium.h"

namespace kvr::cli {

std::string StatusText(uint8_t status) {
  static constexpr std::array<std::pair<uint8_t, const char*>, 9> kNames = {{
      {floppy::kBadCommand, "bad request"},
      {floppy::kNoAddressMark, "unformatted track"},
      {floppy::kWriteProtected, "write-protected"},
      {floppy::kSectorNotFound, "sector not found"},
      {floppy::kDmaBoundary, "buffer overrun"},
      {floppy::kCrcError, "bad CRC"},
      {floppy::kControllerFailure, "controller failure"},
      {floppy::kSeekFailed, "seek failed"},
      {floppy::kTimeOut, "no disk"},
  }};
  char hex[16];
  std::snprintf(hex, sizeof hex, "status %02Xh", status);
  for (const auto& [code, name] : kNames)
    if (code == status) return std::string(name) + " (" + hex + ")";
  return std::string("unreadable (") + hex + ")";
}

}  // namespace kvr::cli
