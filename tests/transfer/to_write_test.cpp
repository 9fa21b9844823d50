// The copy of a PC file onto a THOMSON disk (menu item 8).

#include "transfer/to_write.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "thomson/catalogue.h"
#include "transfer/transfer.h"
#include "transfer_fixture.h"

namespace kvr {
namespace {

using test::Bytes;
using test::ErrorOf;
using test::Pattern;
using test::Rig;
using test::ThomsonDisk;

// Puts `content` in C:\name and copies it with the type key, answering the disk prompt and
// then with `keys`.
void Copy(Rig& r, const std::string& name, const Bytes& content, char type = '4',
          std::string_view keys = "") {
  r.pc.Write(name, test::AsString(content));
  r.h->term.Key(static_cast<uint8_t>(type)).Key(' ').Keys(keys);
  CopyPcFile(r.s(), name);
}

std::string NameOf(const Bytes& slot) {
  return std::string(slot.begin(), slot.begin() + 11);
}

// The chain of the file in slot j, read from the disk's Fat.
std::vector<int> ChainOf(Rig& r, int j) {
  std::vector<int> chain{r.Slot(j)[13]};
  while (r.Fat(chain.back()) < 160 && chain.size() <= 160) chain.push_back(r.Fat(chain.back()));
  return chain;
}

TEST(CopyPcFile, ExtensionOfThePcName) {
  struct Case {
    const char* pc;
    const char* extension;
  } cases[] = {
      {"GAME.bas", "bas"}, {"C:\\A.DIR\\SUB\\prog.b", "DIR"},
      {"D:x.txt", "txt"},  {"LONGNAME123.TEXTE", "TEX"},
      {"NOEXT", "NOE"},    {"FOO.", ""},
      {".BAS", "BAS"},
  };
  for (const Case& c : cases) EXPECT_EQ(ExtensionOf(c.pc), c.extension) << c.pc;
}

TEST(CopyPcFile, LayoutBySizeRule) {
  struct Case {
    uint32_t size;
    std::vector<uint8_t> fat;  // blocks 0, 1, ...
    uint8_t last_bytes;
  } cases[] = {
      {0, {0xC1}, 0},      {255, {0xC1}, 255},   {256, {0xC2}, 1},
      {2040, {0xC8}, 255}, {2041, {1, 0xC1}, 1}, {4080, {1, 0xC8}, 255},
  };
  for (const Case& c : cases) {
    Rig r;
    const Bytes data = Pattern(c.size, c.size);
    Copy(r, "FILE.BIN", data);
    const Bytes slot = r.Slot(0);
    EXPECT_EQ(NameOf(slot), "FILE    BIN") << c.size;
    EXPECT_EQ(slot[11], 2) << c.size;
    EXPECT_EQ(slot[12], 0x00) << c.size;
    EXPECT_EQ(slot[13], 0) << c.size;
    EXPECT_EQ(slot[14], 0) << c.size;
    EXPECT_EQ(slot[15], c.last_bytes) << c.size;
    for (size_t b = 0; b < c.fat.size(); ++b) EXPECT_EQ(r.Fat(b), c.fat[b]) << c.size << " " << b;
    EXPECT_EQ(r.Fat(c.fat.size()), 0xFF) << c.size;
    EXPECT_EQ(r.Slot(1)[0], 0xFF) << "the directory still ends after it";
    // Every sector: 255 data bytes (zeros past the end), then a zero.
    for (size_t b = 0; b < c.fat.size(); ++b) {
      const Bytes block = r.Block(static_cast<int>(b));
      for (int j = 0; j < 8; ++j) {
        for (int k = 0; k < 255; ++k) {
          const size_t at = b * 2040 + j * 255 + k;
          ASSERT_EQ(block[256 * j + k], at < data.size() ? data[at] : 0) << c.size << " @" << at;
        }
        EXPECT_EQ(block[256 * j + 255], 0);
      }
    }
    EXPECT_EQ(LoadCatalogue(r.s()), 0);
    EXPECT_EQ(r.s().vol.catalogue().FileSize[0], static_cast<int32_t>(c.size));
  }
}

TEST(CopyPcFile, FreshDiskFillsBlocksUpwardAroundTrack20) {
  Rig r;
  const Bytes data = Pattern(42 * 2040 + 1, 1);
  Copy(r, "BIG.BIN", data);
  std::vector<int> want;
  for (int b = 0; b < 40; ++b) want.push_back(b);
  want.insert(want.end(), {42, 43, 44});
  EXPECT_EQ(ChainOf(r, 0), want);
  EXPECT_EQ(r.Fat(44), 0xC1);
  EXPECT_EQ(r.Fat(40), 0xFE);
  EXPECT_EQ(r.Fat(41), 0xFE);
  EXPECT_EQ(r.DataOf(want, static_cast<int32_t>(data.size())), data);
}

TEST(CopyPcFile, SpaceCountsAllBlocks) {
  // 158 blocks are free on a fresh disk: a file of 158 full blocks fits, one byte more does not.
  {
    Rig r;
    const Bytes data = Pattern(158 * 2040, 2);
    Copy(r, "FULL.BIN", data);
    ASSERT_EQ(LoadCatalogue(r.s()), 0);
    EXPECT_EQ(r.s().vol.catalogue().FileSize[0], 158 * 2040);
    EXPECT_EQ(r.s().vol.catalogue().BlockChain[0].back(), 159);
    EXPECT_EQ(r.h->Text(3, 11, 16), "Libre  0 Koctets");
  }
  {
    Rig r;
    const Bytes before = r.Image();
    EXPECT_EQ(ErrorOf([&] { Copy(r, "OVER.BIN", Pattern(158 * 2040 + 1, 3)); }), 207);
    EXPECT_EQ(r.Image(), before);
  }
  {
    // A sparse file of 4 GiB: DOS reports FFFFFFFFh bytes, which must not wrap to one block.
    Rig r;
    const Bytes before = r.Image();
    const std::filesystem::path huge = r.pc.path() / "HUGE.BIN";
    { std::ofstream(huge) << ""; }
    std::error_code ec;
    std::filesystem::resize_file(huge, uint64_t{1} << 32, ec);
    if (ec) GTEST_SKIP() << "no sparse file here: " << ec.message();
    r.h->term.Key('4').Key(' ');
    EXPECT_EQ(ErrorOf([&] { CopyPcFile(r.s(), "HUGE.BIN"); }), 207);
    EXPECT_EQ(r.Image(), before);
  }
}

TEST(CopyPcFile, OverwriteQuestion) {
  ThomsonDisk d;
  d.AddFile(0, "OTHER", "BIN", {0, 1, 2, 3, 4}, 0xC8, 255);
  d.AddFile(1, "game", "bas", {5, 6}, 0xC3, 10);  // found whatever the case it is stored in
  {
    Rig r(d);
    const Bytes before = r.Image();
    Copy(r, "GAME.BAS", Pattern(100, 4), '1', "xN");
    EXPECT_EQ(r.h->Text(11, 28, 34), "Fichier existe déjà :ECRASER O/N ?");
    EXPECT_EQ(r.Image(), before);
  }
  {
    Rig r(d);
    const Bytes data = Pattern(100, 5);
    Copy(r, "GAME.BAS", data, '1', "o");
    EXPECT_EQ(r.h->Text(11, 18, 48), "Celui-ci est nécessaire pour pouvoir réutiliser ");
    EXPECT_EQ(NameOf(r.Slot(1)), "GAME    BAS");
    EXPECT_EQ(r.Slot(1)[13], 5) << "the lowest free block, one just freed";
    EXPECT_EQ(r.Fat(5), 0xC1);
    EXPECT_EQ(r.Fat(6), 0xFF);
    EXPECT_EQ(r.Slot(2)[0], 0xFF);
    ASSERT_EQ(LoadCatalogue(r.s()), 1);
    EXPECT_EQ(r.s().vol.catalogue().FileSize[1], 100);
    EXPECT_EQ(r.DataOf({5}, 100), data);
  }
}

TEST(CopyPcFile, SlotChoice) {
  struct Case {
    const char* name;
    std::function<void(ThomsonDisk&)> setup;
    int slot;             // where the new entry lands
    int next_slot_first;  // first byte wanted in the slot after it
    int files;            // LastIndex + 1 after the copy
  } cases[] = {
      {"a deleted slot is reused",
       [](ThomsonDisk& d) {
         d.AddFile(0, "A", "BIN", {0}, 0xC1, 1);
         d.AddFile(1, "B", "BIN", {1}, 0xC1, 1);
         d.AddFile(2, "C", "BIN", {2}, 0xC1, 1);
         d.Slot(1)[0] = 0x00;
       },
       1, 'C', 3},
      {"an end marker FFh followed by other bytes",
       [](ThomsonDisk& d) {
         d.AddFile(0, "A", "BIN", {0}, 0xC1, 1);
         std::memset(d.Slot(1), 0, 32);
         d.Slot(1)[0] = 0xFF;
         d.AddFile(2, "STALE", "BIN", {1}, 0xC1, 1);  // left behind by a deletion elsewhere
       },
       1, 0xFF, 2},
      {"the first slot of sectors 9-16",
       [](ThomsonDisk& d) {
         for (int j = 0; j < 48; ++j)
           d.AddFile(j, "F" + std::to_string(j), "BIN", {static_cast<uint8_t>(j < 40 ? j : j + 2)},
                     0xC1, 1);
       },
       48, 0xFF, 49},
      {"the last slot of sectors 3-8, garbage after it",
       [](ThomsonDisk& d) {
         for (int j = 0; j < 47; ++j)
           d.AddFile(j, "F" + std::to_string(j), "BIN", {static_cast<uint8_t>(j < 40 ? j : j + 2)},
                     0xC1, 1);
         std::memset(d.Slot(47), 0xFF, 1);
         std::memset(d.Slot(48), 'Z', 32);
       },
       47, 0xFF, 48},
  };
  for (const auto& c : cases) {
    ThomsonDisk d;
    c.setup(d);
    Rig r(d);
    Copy(r, "NEW.BIN", Pattern(10, 6));
    EXPECT_EQ(NameOf(r.Slot(c.slot)), "NEW     BIN") << c.name;
    EXPECT_EQ(r.Slot(c.slot + 1)[0], c.next_slot_first) << c.name;
    EXPECT_EQ(LoadCatalogue(r.s()), c.files - 1) << c.name;
    const Catalogue& cat = r.s().vol.catalogue();
    bool seen = false;
    for (int i = 0; i < c.files; ++i)
      if (std::string(cat.entries[i].begin(), cat.entries[i].begin() + 11) == "NEW     BIN")
        seen = cat.FileSize[i] == 10;
    EXPECT_TRUE(seen) << c.name << ": the loader sees the new file";
  }
}

TEST(CopyPcFile, WritesBlock41OnlyForAnEntryInSectors9To16) {
  struct Case {
    int files_before;
    bool block41_written;
  } cases[] = {{0, false}, {47, true}, {48, true}};
  for (const Case& c : cases) {
    ThomsonDisk d;
    for (int j = 0; j < c.files_before; ++j)
      d.AddFile(j, "F" + std::to_string(j), "BIN", {static_cast<uint8_t>(j < 40 ? j : j + 2)}, 0xC1,
                1);
    // The slot after the end marker must become FFh when it lies in sector 9.
    if (c.files_before == 47) std::memset(d.Slot(48), 0, 32);
    Rig r(d);
    r.drive().ClearLog();
    Copy(r, "NEW.BIN", Pattern(10, 7));
    int writes41 = 0;
    for (const auto& q : r.drive().log()) writes41 += q.function == 0x03 && q.ch == 20 && q.cl == 9;
    EXPECT_EQ(writes41, c.block41_written ? 1 : 0) << c.files_before;
    EXPECT_EQ(LoadCatalogue(r.s()), c.files_before) << c.files_before;
  }
}

TEST(CopyPcFile, BlockFailingThreeWritesIsReserved) {
  Rig r;
  r.drive().FailSectorWrite(0, 3, 3);
  const Bytes data = Pattern(2041, 8);
  Copy(r, "DATA.BIN", data);
  EXPECT_EQ(r.Fat(0), 0xFE);
  EXPECT_EQ(ChainOf(r, 0), (std::vector<int>{1, 2}));
  EXPECT_EQ(r.DataOf({1, 2}, 2041), data);
  EXPECT_TRUE(r.VectorRestored());
}

TEST(CopyPcFile, ErrorsAndWhatTheyLeaveOnTheDisk) {
  enum class Left { kUnchanged, kDataOnly, kFatWithoutEntry };
  struct Case {
    const char* name;
    std::function<void(ThomsonDisk&)> disk;
    std::function<void(test::TestDrive&)> faults;
    const char* pc_name;
    uint32_t size;
    std::string keys;
    int error;
    Left left;
  } cases[] = {
      {"a name that would read as the end marker", nullptr, nullptr,
       "\xFF"
       "A.BIN",
       10, "", 64, Left::kUnchanged},
      {"block 40 unreadable", nullptr, [](test::TestDrive& f) { f.FailSector(20, 4, -1); }, "A.BIN",
       10, "", 203, Left::kUnchanged},
      {"block 41 unreadable", nullptr, [](test::TestDrive& f) { f.FailSector(20, 12, -1); },
       "A.BIN", 10, "", 203, Left::kUnchanged},
      {"reset fails while reading", nullptr,
       [](test::TestDrive& f) {
         f.FailSector(20, 1, 1);
         f.FailReset(1);
       },
       "A.BIN", 10, "", 202, Left::kUnchanged},
      {"directory full, block 41 not reserved",
       [](ThomsonDisk& d) {
         d.Fat(41) = 0xFF;
         for (int j = 0; j < 48; ++j)
           d.AddFile(j, "F" + std::to_string(j), "BIN", {static_cast<uint8_t>(j < 40 ? j : j + 2)},
                     0xC1, 1);
       },
       nullptr, "A.BIN", 10, "", 204, Left::kUnchanged},
      {"replaced chain names block 40",
       [](ThomsonDisk& d) {
         d.AddFile(0, "A", "BIN", {3, 40}, 0xC1, 1);
       },
       nullptr, "A.BIN", 10, "O", 205, Left::kUnchanged},
      {"replaced file starts in block 40",
       [](ThomsonDisk& d) {
         d.AddFile(0, "A", "BIN", {3}, 0xC1, 1);
         d.Slot(0)[13] = 40;
       },
       nullptr, "A.BIN", 10, "O", 205, Left::kUnchanged},
      {"replaced chain runs into a free block",
       [](ThomsonDisk& d) {
         d.AddFile(0, "A", "BIN", {3}, 0xC1, 1);
         d.Fat(3) = 4;
       },
       nullptr, "A.BIN", 10, "O", 206, Left::kUnchanged},
      {"replaced chain loops",
       [](ThomsonDisk& d) {
         d.AddFile(0, "A", "BIN", {3, 4}, 0xC1, 1);
         d.Fat(4) = 3;
       },
       nullptr, "A.BIN", 10, "O", 206, Left::kUnchanged},
      {"replaced chain ends on C9h", [](ThomsonDisk& d) { d.AddFile(0, "A", "BIN", {3}, 0xC9, 1); },
       nullptr, "A.BIN", 10, "O", 206, Left::kUnchanged},
      {"not enough free blocks",
       [](ThomsonDisk& d) {
         for (int b = 0; b < 160; ++b)
           if (b != 7) d.Fat(b) = 0xFE;
       },
       nullptr, "A.BIN", 2041, "", 207, Left::kUnchanged},
      {"write failures eat the spare blocks",
       [](ThomsonDisk& d) {
         for (int b = 0; b < 160; ++b)
           if (b != 7 && b != 9) d.Fat(b) = 0xFE;
       },
       [](test::TestDrive& f) { f.FailSectorWrite(4, 9, -1); }, "A.BIN", 2041, "", 208,
       Left::kDataOnly},
      {"track 20 write fails", nullptr, [](test::TestDrive& f) { f.FailSectorWrite(20, 1, -1); },
       "A.BIN", 10, "", 209, Left::kDataOnly},
      {"block 41 write fails",
       [](ThomsonDisk& d) {
         for (int j = 0; j < 48; ++j)
           d.AddFile(j, "F" + std::to_string(j), "BIN", {static_cast<uint8_t>(j + 50)}, 0xC1, 1);
       },
       [](test::TestDrive& f) { f.FailSectorWrite(20, 9, -1); }, "A.BIN", 10, "", 209,
       Left::kFatWithoutEntry},
  };
  for (const auto& c : cases) {
    ThomsonDisk d;
    if (c.disk) c.disk(d);
    Rig r(d);
    if (c.faults) c.faults(r.drive());
    const Bytes before = r.Image();
    const Bytes data = Pattern(c.size, 9);
    EXPECT_EQ(ErrorOf([&] { Copy(r, c.pc_name, data, '4', c.keys); }), c.error) << c.name;
    EXPECT_TRUE(r.VectorRestored()) << c.name;
    const Bytes after = r.Image();
    auto track20 = [](const Bytes& image) {
      return Bytes(image.begin() + 20 * 4096, image.begin() + 21 * 4096);
    };
    switch (c.left) {
      case Left::kUnchanged:
        EXPECT_EQ(after, before) << c.name;
        break;
      case Left::kDataOnly:
        EXPECT_NE(after, before) << c.name << ": a data block was written";
        EXPECT_EQ(track20(after), track20(before)) << c.name;
        break;
      case Left::kFatWithoutEntry: {
        EXPECT_EQ(r.Fat(0), 0xC1) << c.name;
        EXPECT_EQ(r.Slot(48)[0], 0xFF) << c.name << ": no entry in sectors 9-16";
        break;
      }
    }
  }
}

TEST(CopyPcFile, MissingPcFileRaises53BeforeTheDiskIsWritten) {
  Rig r;
  const Bytes before = r.Image();
  r.h->term.Key('4').Key(' ');
  EXPECT_EQ(ErrorOf([&] { CopyPcFile(r.s(), "NOSUCH.BIN"); }), 53);
  EXPECT_EQ(r.Image(), before);
  EXPECT_FALSE(r.pc.Exists("NOSUCH.BIN")) << "no empty PC file is made";
}

TEST(CopyPcFile, ReadOnlyPcFileIsCopied) {
  Rig r;
  const Bytes data = Pattern(300, 10);
  r.pc.Write("RO.TXT", test::AsString(data));
  ASSERT_EQ(chmod((r.pc / "RO.TXT").c_str(), 0444), 0);
  r.h->term.Key('5').Key(' ');
  CopyPcFile(r.s(), "RO.TXT");
  EXPECT_EQ(r.DataOf({0}, 300), data);
  EXPECT_EQ(r.Slot(0)[11], 3);
  EXPECT_EQ(r.Slot(0)[12], 0xFF);
}

TEST(CopyPcFile, TypeQuestion) {
  Rig r;
  r.pc.Write("A.TXT", "x");
  r.h->term.Keys("x9");
  r.h->term.Extended(72);
  ASSERT_TRUE(r.h->RunsDry([&] { CopyPcFile(r.s(), "A.TXT"); }));
  EXPECT_EQ(r.h->Text(10, 32, 15), "Type du fichier");
  EXPECT_EQ(r.h->Text(14, 19, 49), "Programme Basic codé en BASIC                (1) ");
  EXPECT_EQ(r.h->Text(20, 19, 49), " ...............  ABANDON .................  (7) ");
  EXPECT_EQ(r.h->Text(22, 18, 22), " Votre Choix  ----->  ");
  EXPECT_EQ(r.h->Text(23, 45, 1), "H") << "the extended key was echoed";
  EXPECT_TRUE(r.drive().log().empty());

  // The six types and their bytes; 7 abandons without touching the disk.
  for (int k = 1; k <= 7; ++k) {
    Rig t;
    const Bytes before = t.Image();
    if (k == 7) {
      t.pc.Write("A.TXT", "x");
      t.h->term.Key('7');
      CopyPcFile(t.s(), "A.TXT");
      EXPECT_TRUE(t.drive().log().empty());
      EXPECT_EQ(t.Image(), before);
      continue;
    }
    Copy(t, "A.TXT", {'x'}, static_cast<char>('0' + k));
    EXPECT_EQ(t.Slot(0)[11], kFileTypes[k - 1].type) << k;
    EXPECT_EQ(t.Slot(0)[12], kFileTypes[k - 1].flag) << k;
  }
}

// The box's colours stay current, so every foreground set alone is drawn on background 3.
TEST(CopyPcFile, PromptsAndTheirColours) {
  ThomsonDisk d;
  d.AddFile(0, "A", "TXT", {0}, 0xC1, 1);
  Rig r(d);
  r.pc.Write("A.TXT", "x");
  r.h->term.Key('5');
  ASSERT_TRUE(r.h->RunsDry([&] { CopyPcFile(r.s(), "A.TXT"); }));
  EXPECT_EQ(r.h->Attr(9, 10), 0x35);
  EXPECT_EQ(r.h->Attr(10, 32), 0x31);
  EXPECT_EQ(r.h->Attr(11, 18), 0x34);
  EXPECT_EQ(r.h->Attr(14, 19), 0x30);
  EXPECT_EQ(r.h->Attr(22, 18), 0x30);
  EXPECT_EQ(r.h->Text(23, 18, 50), " Mettez votre disquette THOMSON  dans le lecteur  ");
  EXPECT_EQ(r.h->Attr(23, 18), 0xBC) << "28: blinking light red";
  EXPECT_EQ(r.h->term.beeps(), 3);
  EXPECT_TRUE(r.drive().log().empty()) << "nothing read before the key";

  r.h->term.Key('5').Key(' ');  // a second run, to the overwrite question
  ASSERT_TRUE(r.h->RunsDry([&] { CopyPcFile(r.s(), "A.TXT"); }));
  EXPECT_EQ(r.h->Text(11, 28, 34), "Fichier existe déjà :ECRASER O/N ?");
  EXPECT_EQ(r.h->Attr(11, 28), 0xB0) << "16: blinking black";
  EXPECT_EQ(r.h->term.beeps(), 3 + 3 + 1);
}

TEST(CopyPcFile, NameWithoutExtension) {
  Rig r;
  r.h->term.Key(' ');
  CopyPcFile(r.s(), "FOO.");
  EXPECT_EQ(r.h->Text(11, 28, 27), "Fichier Sans Extension !...");
  EXPECT_TRUE(r.drive().log().empty());
  EXPECT_TRUE(r.h->term.Exhausted());
}

TEST(CopyPcFile, EntryDatedToday) {
  Rig r;
  Copy(r, "D.BIN", {1});
  const DosDate today = r.h->dos->Today();
  const Bytes slot = r.Slot(0);
  EXPECT_EQ(slot[24], today.day);
  EXPECT_EQ(slot[25], today.month);
  EXPECT_EQ(slot[26], today.year % 100);
  EXPECT_EQ(Bytes(slot.begin() + 16, slot.begin() + 24), Bytes(8, ' '));
  EXPECT_EQ(Bytes(slot.begin() + 27, slot.end()), Bytes(5, 0));
}

}  // namespace
}  // namespace kvr

namespace kvr {
namespace {

// Item 8 from the menu: the selector's choice (number 1, then the extension typed), the type,
// the disk prompt, and back to the menu.
void ChooseInSelector(Rig& r, std::string_view extension) {
  for (int k = 0; k < 7; ++k) r.h->term.Extended(80);
  r.h->term.Key(13);
  r.h->term.Key(13).Key(13).Key('x');  // no drive, no path, end of the listing
  r.h->term.Keys("1\r").Keys(extension).Key(13);
}

TEST(ItemEight, CopiesTheChosenFileEndToEnd) {
  Rig r;
  const Bytes data = Pattern(3000, 11);
  r.pc.Write("GAME.BAS", test::AsString(data));
  ChooseInSelector(r, "BAS");
  r.h->term.Key('1').Key(' ');
  r.h->term.Key(27).Key('x');
  EXPECT_EQ(r.h->RunProgram(), 0);
  EXPECT_TRUE(r.h->term.Exhausted());
  EXPECT_EQ(NameOf(r.Slot(0)), "GAME    BAS");
  EXPECT_EQ(r.DataOf(ChainOf(r, 0), 3000), data);
  EXPECT_TRUE(r.VectorRestored());
}

TEST(ItemEight, MistypedExtensionEndsOnErrorFiftyThree) {
  Rig r;
  r.pc.Write("GAME.BAS", "x");
  const Bytes before = r.Image();
  ChooseInSelector(r, "BAX");
  r.h->term.Key('1').Key(' ');
  ASSERT_TRUE(r.h->RunsDry([&] { r.h->RunProgram(); }));
  EXPECT_EQ(r.h->Text(15, 22, 38), "   DESOLE :Erreur FATALE !... -->> 53 ");
  EXPECT_EQ(r.Image(), before);
  EXPECT_FALSE(r.pc.Exists("GAME.BAX"));
}

}  // namespace
}  // namespace kvr
