#include <gtest/gtest.h>

#include <numeric>

#include "core/error.h"
#include "disk_fixture.h"
#include "volume/volume.h"

namespace kvr {
namespace {

using test::ThomsonDisk;
using test::VolumeRig;

std::vector<uint8_t> Range(int first, int count) {
  std::vector<uint8_t> v(count);
  std::iota(v.begin(), v.end(), static_cast<uint8_t>(first));
  return v;
}

TEST(ReadCatalogue, SizesFollowChainsAndByteFifteen) {
  struct Case {
    const char* name;
    std::vector<uint8_t> blocks;
    uint8_t last_fat, last_bytes, byte14;
    int slot;
    int32_t size;
  } cases[] = {
      {"one block, C1h, 100", {3}, 0xC1, 100, 0, 0, 100},
      {"one block, C8h, 255", {3}, 0xC8, 255, 0, 0, 2040},
      {"two blocks, C3h, 10", {3, 90}, 0xC3, 10, 0, 0, 2560},
      {"twenty blocks, C8h, 255", Range(0, 20), 0xC8, 255, 0, 0, 40800},
      {"the same in sectors 9-16", Range(0, 20), 0xC8, 255, 0, 60, 40800},
      {"one block, C0h, 0", {3}, 0xC0, 0, 0, 0, 0},
      {"byte 14 ignored", {3}, 0xC1, 100, 0x12, 0, 100},
      {"FFh ends a chain", {3, 4}, 0xFF, 0, 0, 0, 2040 + 62 * 255},
  };
  for (const Case& c : cases) {
    ThomsonDisk disk;
    for (int j = 0; j < c.slot; ++j) disk.Slot(j)[0] = 0;  // deleted slots before it
    disk.AddFile(c.slot, "FILE", "BIN", c.blocks, c.last_fat, c.last_bytes);
    disk.Slot(c.slot)[14] = c.byte14;
    auto h = std::make_unique<VolumeRig>(disk.Drive());
    h->vol.catalogue().Selected.fill(-1);
    ASSERT_EQ(h->vol.ReadCatalogue().LastIndex, 0) << c.name;
    const Catalogue& cat = h->vol.catalogue();
    EXPECT_EQ(cat.FileSize[0], c.size) << c.name;
    EXPECT_EQ(cat.BlockChain[0], c.blocks) << c.name;
    EXPECT_TRUE(std::equal(cat.entries[0].begin(), cat.entries[0].end(), disk.Slot(c.slot)))
        << c.name;
    EXPECT_EQ(cat.Selected[0], 0) << "selection flags are reset";
    EXPECT_EQ(cat.Selected[120], 0);
  }
}

TEST(ReadCatalogue, DeletedSlotsTakeNoIndexAndTheEndMarkerStops) {
  ThomsonDisk disk;
  disk.Slot(0)[0] = 0;
  disk.AddFile(1, "FIRST", "BAS", {1}, 0xC1, 1);
  disk.Slot(2)[0] = 0;
  disk.AddFile(3, "SECOND", "TXT", {2}, 0xC1, 2);
  disk.AddFile(5, "HIDDEN", "TXT", {4}, 0xC1, 3);  // after the end marker in slot 4
  auto h = std::make_unique<VolumeRig>(disk.Drive());
  std::array<uint8_t, 32> junk;
  junk.fill(0x55);
  h->vol.catalogue().entries[7] = DirEntry(junk);  // left from an earlier load
  EXPECT_EQ(h->vol.ReadCatalogue().LastIndex, 1);
  const Catalogue& cat = h->vol.catalogue();
  EXPECT_EQ(std::string(cat.entries[0].begin(), cat.entries[0].begin() + 8), "FIRST   ");
  EXPECT_EQ(std::string(cat.entries[1].begin(), cat.entries[1].begin() + 8), "SECOND  ");
  for (int i = 2; i < Catalogue::kSlots; ++i)
    EXPECT_TRUE(
        std::all_of(cat.entries[i].begin(), cat.entries[i].end(), [](uint8_t b) { return b == 0; }))
        << "slot " << i << " is empty";
  EXPECT_EQ(h->drive->log().size(), 1u) << "block 41 is not read";
}

TEST(ReadCatalogue, BlockFortyOneIsReadOnlyWithoutAnEndMarkerInBlockForty) {
  struct Case {
    const char* name;
    int files;  // slots 0..files-1 filled; the next one, if any, is FFh
    bool first_ff;
    int16_t last_index;
    size_t reads;
  } cases[] = {
      {"first slot FFh", 0, true, -1, 1},
      {"48 files, FFh in slot 48", 48, false, 47, 2},
      {"47 files, FFh in slot 47", 47, false, 46, 1},
      {"112 files", 112, false, 111, 2},
  };
  for (const Case& c : cases) {
    ThomsonDisk disk;
    std::vector<uint8_t> fat_blocks;
    for (int j = 0; j < c.files; ++j) {
      const int block = j < 40 ? j : j + 2;  // skip track 20
      disk.AddFile(j, "F" + std::to_string(j), "DAT", {static_cast<uint8_t>(block % 160)}, 0xC1,
                   static_cast<uint8_t>(j));
    }
    auto h = std::make_unique<VolumeRig>(disk.Drive());
    EXPECT_EQ(h->vol.ReadCatalogue().LastIndex, c.last_index) << c.name;
    const auto& log = h->drive->log();
    ASSERT_EQ(log.size(), c.reads) << c.name;
    EXPECT_EQ(log[0].cl, 1);
    if (c.reads == 2) {
      EXPECT_EQ(log[1].cl, 9);
    }
    if (c.files > 0) {
      EXPECT_EQ(h->vol.catalogue().FileSize[c.last_index], c.last_index) << c.name;
    }
  }
}

TEST(ReadCatalogue, AFirstBlockOfOneHundredSixtyStopsWithError5) {
  for (uint8_t first : {160, 255}) {
    ThomsonDisk disk;
    disk.AddFile(0, "BAD", "BIN", {0}, 0xC1, 1);
    disk.Slot(0)[13] = first;
    auto h = std::make_unique<VolumeRig>(disk.Drive());
    try {
      h->vol.ReadCatalogue().LastIndex;
      ADD_FAILURE() << "no error for first block " << int(first);
    } catch (const NumberedError& e) {
      EXPECT_EQ(e.number(), 5);
    }
  }
}

TEST(ReadCatalogue, LoopingChainsStopAtTheFirstRepeatedBlock) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, int>> links;  // Fat(block) = next
    uint8_t first;
    size_t chain;
  } cases[] = {
      {"block pointing at itself", {{7, 7}}, 7, 1},
      {"two blocks in a loop", {{5, 6}, {6, 5}}, 5, 2},
      {"tail into a loop", {{1, 2}, {2, 3}, {3, 2}}, 1, 3},
  };
  for (const Case& c : cases) {
    ThomsonDisk disk;
    disk.AddFile(0, "LOOP", "BIN", {c.first}, 0xC1, 9);
    for (auto [b, next] : c.links) disk.Fat(b) = static_cast<uint8_t>(next);
    disk.AddFile(1, "AFTER", "BIN", {100}, 0xC2, 1);
    auto h = std::make_unique<VolumeRig>(disk.Drive());
    ASSERT_EQ(h->vol.ReadCatalogue().LastIndex, 1) << c.name;
    EXPECT_EQ(h->vol.catalogue().BlockChain[0].size(), c.chain) << c.name;
    EXPECT_EQ(h->vol.catalogue().FileSize[0], static_cast<int32_t>(c.chain) * 2040) << c.name;
    EXPECT_EQ(h->vol.catalogue().FileSize[1], 256) << "the next entry loads as usual";
  }
  // Every block of the disk in one ring: the longest chain there can be.
  ThomsonDisk disk;
  disk.AddFile(0, "RING", "BIN", {0}, 0xC1, 1);
  for (int b = 0; b < 160; ++b) disk.Fat(b) = static_cast<uint8_t>((b + 1) % 160);
  auto h = std::make_unique<VolumeRig>(disk.Drive());
  h->vol.ReadCatalogue().LastIndex;
  EXPECT_EQ(h->vol.catalogue().BlockChain[0].size(), 160u);
  EXPECT_EQ(h->vol.catalogue().FileSize[0], 160 * 2040);
}

TEST(ReadCatalogue, UnreadableSystemTrackRaises201) {
  ThomsonDisk disk;
  auto h = std::make_unique<VolumeRig>(disk.Drive());
  h->drive->FailSector(20, 2, -1);
  try {
    h->vol.ReadCatalogue().LastIndex;
    ADD_FAILURE() << "no error";
  } catch (const NumberedError& e) {
    EXPECT_EQ(e.number(), 201);
  }
}

}  // namespace
}  // namespace kvr
