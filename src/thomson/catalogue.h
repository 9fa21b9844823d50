#pragma once
// The THOMSON file system on track 20 (sector 1 label, sector 2 the Fat, sectors 3-16 the
// directory) and the loading of the Catalogue from it.

#include <cstdint>
#include <span>
#include <vector>

#include "shell/state.h"

namespace kvr {

inline constexpr uint8_t kFatFree = 0xFF;
inline constexpr uint8_t kFatReserved = 0xFE;
inline constexpr uint8_t kFatLastBlock = 0xC0;  // + sectors in use of the last block
inline constexpr int kBlockData = 2040;         // 8 sectors of 255 data bytes
inline constexpr int kSectorData = 255;

// DirEntry fields.
inline constexpr int kEntryFirstBlock = 13;
inline constexpr int kEntryLastBytes = 15;
inline constexpr int kEntryComment = 16;

// File size of a chain of `blocks` blocks whose last Fat value is last_fat and whose entry
// byte 15 is last_bytes, in 32-bit signed arithmetic; exactly -255 is taken as 0.
int32_t SizeRule(int blocks, uint8_t last_fat, uint8_t last_bytes);

// How a writer lays out a file of `size` bytes: blocks in the chain, sectors in use of the
// last block (its Fat value is 0xC0 + sectors), bytes in the last sector (entry byte 15).
struct FileLayout {
  int blocks;
  int sectors;
  int last_bytes;
};
FileLayout LayoutFor(uint32_t size);

// Follows a chain from `first` (below 160) through the 160 block states. It ends at the first
// value of 160 or more, kept as the terminator, or, in a damaged Fat, just before a block that
// is already in the chain, so a chain holds at most 160 blocks. The loader sizes a looped
// chain as all its blocks full (k x 2040 bytes), so a transfer keeps every byte it reaches.
struct Chain {
  std::vector<uint8_t> blocks;
  uint8_t terminator = 0;
  bool looped = false;
};
Chain FollowChain(std::span<const uint8_t, 160> fat, uint8_t first);

// Reads the directory of the disk in drive A: into the Catalogue, prints the free-space line
// and returns LastIndex (-1: no file). Errors: 201 from ReadBlock, 5 for an entry whose first
// block is 160 or more.
int16_t LoadCatalogue(State& s);

}  // namespace kvr
