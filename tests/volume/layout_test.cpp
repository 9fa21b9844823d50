// The on-disk rules: the SizeRule, names and directory entries.

#include "volume/layout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/error.h"
#include "volume/system_track.h"

namespace kvr {
namespace {

using Bytes = std::vector<uint8_t>;

TEST(SizeRule, WriterLayoutAndReaderSizeAgree) {
  struct Case {
    uint32_t size;
    FileLayout layout;
  } cases[] = {
      {0, {1, 1, 0}},     {1, {1, 1, 1}},        {255, {1, 1, 255}},
      {256, {1, 2, 1}},   {2040, {1, 8, 255}},   {2041, {2, 1, 1}},
      {2560, {2, 3, 10}}, {40800, {20, 8, 255}}, {326400, {160, 8, 255}},
  };
  for (const Case& c : cases) {
    const FileLayout l = LayoutFor(c.size);
    EXPECT_EQ(l.blocks, c.layout.blocks) << c.size;
    EXPECT_EQ(l.sectors, c.layout.sectors) << c.size;
    EXPECT_EQ(l.last_bytes, c.layout.last_bytes) << c.size;
    EXPECT_EQ(SizeRule(l.blocks, static_cast<uint8_t>(0xC0 + l.sectors),
                       static_cast<uint8_t>(l.last_bytes)),
              static_cast<int32_t>(c.size))
        << c.size;
  }
  // The largest length DOS reports (a file of 4 GiB or more) must not wrap to one block.
  const FileLayout huge = LayoutFor(0xFFFFFFFFu);
  EXPECT_EQ(huge.blocks, 2105377);
  EXPECT_EQ(huge.sectors, 1);
  EXPECT_EQ(huge.last_bytes, 255);
  EXPECT_EQ(SizeRule(1, 0xC0, 0), 0) << "-255 is taken as 0";
  EXPECT_EQ(SizeRule(1, 0xC0, 1), -254);
  EXPECT_EQ(SizeRule(1, 0xFE, 0), 61 * 255) << "FEh as terminator: 61 extra sectors";
}

// The rules each geometry gives, as imgtool reads and formats those disks.
TEST(Geometry, RulesOfEachDisk) {
  struct Case {
    const char* word;
    int blocks, block_data, slots;
  };
  const Case cases[] = {{"80dd", 160, 2040, 112},
                        {"40DD", 80, 2040, 112},
                        {"80sd", 127, 1024, 56},
                        {"40sd", 80, 1024, 56}};
  for (const Case& c : cases) {
    const std::optional<Geometry> g = GeometryNamed(c.word);
    ASSERT_TRUE(g) << c.word;
    EXPECT_EQ(g->blocks(), c.blocks) << c.word;
    EXPECT_EQ(g->block_data(), c.block_data) << c.word;
    EXPECT_EQ(g->directory_slots(), c.slots) << c.word;
    EXPECT_EQ(GeometryNamed(g->name()), g) << c.word;
  }
  EXPECT_FALSE(GeometryNamed("80"));
  EXPECT_FALSE(GeometryNamed("25sd"));
}

// On a 40-track disk a next block of 80 or more leaves the disk, and the Fat bytes after
// block 79 are no blocks: neither free space nor a chain.
TEST(Geometry, FortyTrackFatEndsAtBlock80) {
  Fat fat = Fat::Fresh({}, 80);
  EXPECT_EQ(fat.FreeBlocks(), 78);
  EXPECT_EQ(fat.sector()[81], 0);
  fat.Set(0, 80);
  const Chain c = fat.Follow(0);
  EXPECT_EQ(c.blocks, std::vector<uint8_t>{0});
  EXPECT_EQ(c.terminator, 80);
  EXPECT_THROW(fat.FreeChain(0), NumberedError);
  EXPECT_EQ(Fat::Fresh({}, 160).FreeBlocks(), 158);
}

TEST(ThomsonName, FromPcNames) {
  struct Case {
    const char* pc;
    const char* thomson;
  } cases[] = {
      {"GAME.bas", "GAME    BAS"}, {"C:\\A.DIR\\SUB\\prog.b", "PROG    B  "},
      {"D:x.txt", "X       TXT"},  {"LONGNAME123.TEXTE", "LONGNAMETEX"},
      {"NOEXT", "NOEXT      "},    {"FOO.", "FOO        "},
      {".BAS", "        BAS"},
  };
  for (const Case& c : cases) {
    const ThomsonName n = ThomsonNameOf(c.pc);
    EXPECT_EQ(std::string(n.begin(), n.end()), c.thomson) << c.pc;
  }
}

TEST(DirEntryWritten, DayMonthYear) {
  const ThomsonName name = ThomsonNameOf("GAME.BAS");
  const DirEntry e = DirEntry::ForNewFile(name, FileKind{1, 0xFF}, 17, 200, DosDate{1995, 3, 7});
  const Bytes want = {'G', 'A', 'M', 'E', ' ', ' ', ' ', ' ', 'B', 'A', 'S', 1, 0xFF, 17, 0, 200,
                      ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', 7,   3,   95,  0, 0,    0,  0, 0};
  EXPECT_EQ(Bytes(e.begin(), e.end()), want);
}

}  // namespace
}  // namespace kvr
