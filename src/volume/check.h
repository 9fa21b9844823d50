#pragma once
// Verifying a THOMSON disk's structure: what the loader and the copy would stumble on, found
// without changing a byte.

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace kvr {

struct Finding {
  std::string what;   // e.g. "chain loops"
  std::string where;  // e.g. "file GAME.BAS, block 12"
  bool operator==(const Finding&) const = default;
};

struct CheckReport {
  std::vector<Finding> errors;    // the disk is damaged: data is or would be lost
  std::vector<Finding> warnings;  // odd, but nothing is lost (unused bad sectors, stray bytes)
};

// Reads one 256-byte sector of face 0 into out; returns the BIOS status (0 success, 10h a bad
// CRC, anything else unreadable).
using SectorReader = std::function<uint8_t(int track, int sector, std::span<uint8_t, 256> out)>;

// Reads every sector of the 80 tracks once, then checks track 20's Fat and directory against
// each other. An unreadable track 20 is the one finding when its Fat or directory cannot be had.
CheckReport CheckDisk(const SectorReader& read);

}  // namespace kvr
