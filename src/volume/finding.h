#pragma once
// What the checker finds on a disk, as values: each front end words a finding its own way, a
// repair can act on one.

#include <cstdint>
#include <optional>

#include "volume/layout.h"

namespace kvr {

enum class FindingKind : uint8_t {
  // Track 20 itself.
  kFatUnreadable,
  kDirectorySectorUnreadable,
  kFatValueUnknown,         // a Fat value no rule gives a meaning to
  kSystemBlockNotReserved,  // block 40 or 41 not FEh
  kEntryAfterEnd,           // an entry past the end marker, which no reader lists
  kNameHoldsControlCharacter,
  kFirstBlockBeyondDisk,
  // A file's chain.
  kChainCrosses,  // into a block of an earlier file (`other`)
  kChainThroughSystemTrack,
  kChainLoops,
  kChainIntoFreeBlock,
  kChainIntoReservedBlock,
  kChainLeavesDisk,  // a next block of 160-191
  kLastBlockEmpty,   // C0h: no sector in use
  kChainEndsOnUnknownValue,
  kBlockOwnedByNoFile,  // a next or last block value that no chain reaches
  // A sector that does not read, by what its block holds.
  kBadSectorInLabel,
  kBadSectorInFile,
  kBadSectorInReservedBlock,
  kBadSectorInUnusedBlock,
};

struct Finding {
  FindingKind kind{};
  int slot = -1;  // the directory slot (0-111) of the file concerned
  std::optional<ThomsonName> file =
      std::nullopt;  // its name; for a bad sector, the file that owns it
  std::optional<ThomsonName> other = std::nullopt;  // the file whose chain this one crosses
  int block = -1;
  int track = -1, sector = -1;  // a sector of face 0, sector 1-16
  // The Fat value (kFatValueUnknown, kSystemBlockNotReserved, kChainEndsOnUnknownValue), the
  // block number (kFirstBlockBeyondDisk, kChainLeavesDisk) or the BIOS status (a bad sector).
  uint8_t value = 0;
  bool operator==(const Finding&) const = default;
};

// Whether the finding spoils the file it names, so that its chain gives no whole file: the
// rule by which the checker calls a chain damaged, the tolerant catalogue faults an entry, and
// a change made anyway keeps off the blocks the chain reaches.
constexpr bool SpoilsFile(FindingKind kind) {
  switch (kind) {
    case FindingKind::kFirstBlockBeyondDisk:
    case FindingKind::kChainCrosses:
    case FindingKind::kChainThroughSystemTrack:
    case FindingKind::kChainLoops:
    case FindingKind::kChainIntoFreeBlock:
    case FindingKind::kChainIntoReservedBlock:
    case FindingKind::kChainLeavesDisk:
    case FindingKind::kChainEndsOnUnknownValue:
      return true;
    default:
      return false;
  }
}

// Whether the block the finding names is not the file's own (free, reserved, system track or
// another file's), so that what a salvage reads stops before it.
constexpr bool BlockIsForeign(FindingKind kind) {
  return kind == FindingKind::kChainCrosses || kind == FindingKind::kChainThroughSystemTrack ||
         kind == FindingKind::kChainIntoFreeBlock || kind == FindingKind::kChainIntoReservedBlock;
}

}  // namespace kvr
