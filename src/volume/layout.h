#pragma once
// The THOMSON disk as this system reads and writes it: geometry and blocks, the file system on
// track 20 (sector 1 label, sector 2 the Fat, sectors 3-16 the directory), the SizeRule, the
// in-memory Catalogue, and the rules the copy onto a disk follows for names, slots and chains.
// Pure functions over bytes; the Volume does the disk.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/date.h"

namespace kvr {

inline constexpr int kBlocks = 160;
inline constexpr int kTracks = 80;
inline constexpr int kSystemTrack = 20;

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

using DirEntry = std::array<uint8_t, 32>;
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

// The Fat of a fresh disk: blocks free except track 20 and the tracks in bad_tracks.
std::array<uint8_t, 256> FreshFat(std::span<const int> bad_tracks = {});
// Track 20 of a fresh disk: the label "KVRVER1 ", the Fat, an empty directory (all FFh).
std::array<uint8_t, 4096> FreshSystemTrack(const std::array<uint8_t, 256>& fat);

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

// The in-memory catalogue of a THOMSON disk, rebuilt whole by every Volume::ReadCatalogue.
struct Catalogue {
  static constexpr int kSlots = 121;
  std::array<DirEntry, kSlots> entries{};
  std::array<std::vector<uint8_t>, kSlots> BlockChain{};
  std::array<int32_t, kSlots> FileSize{};
  std::array<int16_t, kSlots> Selected{};  // 0 not chosen, -1 chosen
  std::array<uint8_t, 160> Fat{};          // state bytes of blocks 0-159
  int16_t LastIndex = -1;

  // Blocks whose Fat state is free (FFh).
  int FreeBlocks() const;
  // The index of the entry of that name (compared without regard to case), if any.
  std::optional<int> Find(const ThomsonName& name) const;
};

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

// The directory entry written for a new file; the date goes day, month, year of the century.
DirEntry MakeDirEntry(const ThomsonName& name, const FileKind& kind, uint8_t first_block,
                      uint8_t last_bytes, const DosDate& date);

// Offsets in the system-track image (2048 or 4096 bytes from track 20, sector 1) that the copy
// and the other writers work on.
inline constexpr size_t kImageFat = 257;  // + block
inline constexpr size_t kImageDirectory = 512;
inline constexpr size_t kSlotSize = 32;
inline constexpr size_t kHalfTrack = 2048;  // slots from here on lie in block 41

// Where the new entry goes.
struct SlotChoice {
  size_t pos;               // offset in the image; the image size when there is no room
  bool existing = false;    // a file of that name holds the slot
  bool end_marker = false;  // the slot is the directory's end marker
};
// Searches the directory up to its end marker (a slot whose first byte is FFh) for the name
// (compared without regard to case), keeping the first deleted slot met.
SlotChoice ChooseSlot(std::span<const uint8_t> image, const ThomsonName& name);
// The offset of the entry of that name before the end marker, deleted slots skipped.
std::optional<size_t> FindEntry(std::span<const uint8_t> image, const ThomsonName& name);

// Frees the chain that starts at `first` in the image's Fat. Raises 205 for block 40 in the
// chain, 206 for a value of 160-191 or 201-255 (a block met twice reads FFh by then).
void FreeChain(std::span<uint8_t> image, uint8_t first);

}  // namespace kvr
