#include "thomson/catalogue.h"

#include <algorithm>
#include <bitset>
#include <string>

#include "platform/error.h"
#include "thomson/floppy_access.h"

namespace kvr {

int32_t SizeRule(int blocks, uint8_t last_fat, uint8_t last_bytes) {
  const int32_t size =
      (blocks - 1) * kBlockData + (int32_t{last_fat} - 193) * kSectorData + int32_t{last_bytes};
  return size == -kSectorData ? 0 : size;
}

FileLayout LayoutFor(uint32_t size) {
  // Counted from size - 1, not rounded up from size + 2039: no wrap for a size near 4 GiB.
  const uint32_t last = size == 0 ? 0 : (size - 1) / kBlockData;
  const uint32_t in_last = size - kBlockData * last;
  const uint32_t sectors = in_last == 0 ? 1 : (in_last - 1) / kSectorData + 1;
  return {static_cast<int>(last + 1), static_cast<int>(sectors),
          static_cast<int>(in_last - kSectorData * (sectors - 1))};
}

Chain FollowChain(std::span<const uint8_t, 160> fat, uint8_t first) {
  Chain c;
  std::bitset<kBlocks> seen;
  uint8_t b = first;
  c.blocks.push_back(b);
  seen[b] = true;
  for (;;) {
    const uint8_t v = fat[b];
    if (v >= kBlocks) {
      c.terminator = v;
      return c;
    }
    if (seen[v]) {
      c.looped = true;
      return c;
    }
    c.blocks.push_back(v);
    seen[v] = true;
    b = v;
  }
}

namespace {

void PrintFreeSpace(State& s) {
  const int free_blocks =
      static_cast<int>(std::count(s.catalogue.Fat.begin(), s.catalogue.Fat.end(), kFatFree));
  s.con.SetColors(7, 0);
  s.con.MoveTo(3, 11);
  s.con.Print(u8"Libre ");
  s.con.PrintNumber(2 * free_blocks);
  s.con.Print(u8"Koctets");
  s.con.Print(std::string(43, ' '));
}

// Scans directory slots in TrackBuffer from `offset`; false when the end marker was met.
bool ScanSlots(State& s, int offset, int slots) {
  Catalogue& cat = s.catalogue;
  for (int j = 0; j < slots; ++j) {
    const uint8_t* slot = s.TrackBuffer.data() + offset + 32 * j;
    if (slot[0] == 0xFF) return false;
    if (slot[0] == 0x00) continue;
    const int i = ++cat.LastIndex;
    std::copy_n(slot, 32, cat.entries[i].begin());
    const uint8_t first = slot[kEntryFirstBlock];
    if (first >= kBlocks) Raise(kIllegalFunction);  // no Fat state byte to start the chain from
    Chain chain = FollowChain(cat.Fat, first);
    const int k = static_cast<int>(chain.blocks.size());
    cat.FileSize[i] = chain.looped ? SizeRule(k, kFatLastBlock + 8, kSectorData)
                                   : SizeRule(k, chain.terminator, slot[kEntryLastBytes]);
    cat.BlockChain[i] = std::move(chain.blocks);
  }
  return true;
}

}  // namespace

int16_t LoadCatalogue(State& s) {
  Catalogue& cat = s.catalogue;
  cat.Selected.fill(0);
  for (DirEntry& e : cat.entries) e.fill(0);
  for (auto& c : cat.BlockChain) c.clear();
  cat.FileSize.fill(0);

  ReadBlock(s, 40);
  std::copy_n(s.TrackBuffer.begin() + 257, kBlocks, cat.Fat.begin());
  PrintFreeSpace(s);
  cat.LastIndex = -1;
  if (ScanSlots(s, 512, 48)) {
    ReadBlock(s, 41);
    ScanSlots(s, 0, 64);
  }
  return cat.LastIndex;
}

}  // namespace kvr
