#pragma once
// Formatting a THOMSON disk: face 0, 80 tracks of 16 sectors of 256 bytes, and an empty file
// system on track 20.

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "shell/state.h"
#include "thomson/thomson.h"  // FormatThomsonDisk

namespace kvr {

// The Fat of a fresh disk: blocks free except track 20 and the tracks in bad_tracks.
std::array<uint8_t, 256> FreshFat(std::span<const int> bad_tracks = {});
// Track 20 of a fresh disk: the label "KVRVER1 ", the Fat, an empty directory (all FFh).
std::array<uint8_t, 4096> FreshSystemTrack(const std::array<uint8_t, 256>& fat);

}  // namespace kvr
