#pragma once
// The THOMSON disk as this system reads and writes it: geometry and blocks, the Fat values and
// chains, the SizeRule, and the rules the copy onto a disk follows for names and types. Pure
// functions over bytes; track 20 as values is system_track.h, the Volume does the disk.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace kvr {

inline constexpr int kBlocks = 160;
inline constexpr int kTracks = 80;
inline constexpr int kSectorsPerTrack = 16;
inline constexpr int kSystemTrack = 20;

// The layout a volume's face has: tracks of sectors of bytes.
struct Geometry {
  int tracks;
  int sectors;  // a track, numbered from 1
  int sector_bytes;
};
inline constexpr Geometry kThomsonGeometry{kTracks, kSectorsPerTrack, 256};

// Block b is track b \ 2, sectors 1-8 (b even) or 9-16 (b odd).
constexpr uint8_t BlockTrack(int block) {
  return static_cast<uint8_t>(block / 2);
}
constexpr uint8_t BlockFirstSector(int block) {
  return static_cast<uint8_t>(1 + 8 * (block % 2));
}

// The format's address list: (track, 0, r, 1) for physical positions 0-15, r = 1 + 7p mod 16.
std::array<uint8_t, 64> TrackAddressList(int track);

inline constexpr uint8_t kFatFree = 0xFF;
inline constexpr uint8_t kFatReserved = 0xFE;
inline constexpr uint8_t kFatLastBlock = 0xC0;  // + sectors in use of the last block
inline constexpr int kBlockData = 2040;         // 8 sectors of 255 data bytes
inline constexpr int kSectorData = 255;

// A Fat value that ends a chain: kFatLastBlock + 0-8 sectors in use.
constexpr bool IsLastBlockValue(uint8_t v) {
  return v >= kFatLastBlock && v <= kFatLastBlock + 8;
}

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
// The size the loader gives a file of that chain and entry byte 15.
int32_t ChainSize(const Chain& chain, uint8_t last_bytes);

// The 8 + 3 name of a file as a directory entry holds it (bytes 0-10), blank-filled.
using ThomsonName = std::array<uint8_t, 11>;
// The name of a PC file name: drive and folders dropped, each part blank-filled and cut,
// letters a-z upper-cased. GAME.bas gives "GAME    BAS".
ThomsonName ThomsonNameOf(std::string_view pc_name);
// Raises 64 for a name no directory slot can hold: a first byte of 00h (a deleted slot) or FFh
// (the end of the directory, which would hide the file and every one after it).
void CheckThomsonName(const ThomsonName& name);
// Whether the 11 name bytes of an entry are the name, letters compared without regard to case.
bool SameName(const ThomsonName& name, std::span<const uint8_t> entry);

// The type bytes of a directory entry: byte 11 the file type (0 BASIC program, 1 BASIC data,
// 2 machine language, 3 text, 10 PARAGRAPHE), byte 12 the data flag (00h tokenized or raw,
// FFh ASCII).
struct FileKind {
  uint8_t type = 0;
  uint8_t flag = 0x00;
};

// The kinds the copy onto a disk offers, choices 1 to 6: a tokenized BASIC program, an ASCII
// one, BASIC data, machine language (or a MAP image), text, PARAGRAPHE.
inline constexpr std::array<FileKind, 6> kCopyKinds = {
    {{0, 0x00}, {0, 0xFF}, {1, 0xFF}, {2, 0x00}, {3, 0xFF}, {10, 0x00}}};

}  // namespace kvr
