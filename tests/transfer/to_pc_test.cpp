// The transfer of chosen THOMSON files to a PC folder (menu item 3, after the picker).

#include "transfer/to_pc.h"

#include <gtest/gtest.h>

#include "thomson/catalogue.h"
#include "transfer_fixture.h"

namespace kvr {
namespace {

using test::Bytes;
using test::ErrorOf;
using test::Pattern;
using test::Rig;
using test::ThomsonDisk;

// Fills every sector of the block: 255 data bytes from the seed, then EEh, which no transfer
// may copy.
void PutBlockData(ThomsonDisk& d, int block, uint32_t seed) {
  for (int r = 1; r <= 8; ++r) {
    const std::span<uint8_t> sector = d.Sector(block / 2, r + 8 * (block % 2));
    std::ranges::copy(Pattern(256, seed * 16 + static_cast<uint32_t>(r)), sector.begin());
    sector[255] = 0xEE;
  }
}

// The data a file of `size` bytes holds in those blocks, by the SizeRule.
Bytes Expected(const std::vector<int>& chain, uint32_t seed_base, int32_t size) {
  Bytes out;
  for (int b : chain)
    for (int r = 1; r <= 8 && static_cast<int32_t>(out.size()) < size; ++r) {
      Bytes sector = Pattern(256, (seed_base + static_cast<uint32_t>(b)) * 16 + r);
      out.insert(out.end(), sector.begin(),
                 sector.begin() + std::min<int32_t>(255, size - static_cast<int32_t>(out.size())));
    }
  return out;
}

// Loads the catalogue, chooses the entries and transfers them to the typed destination.
void Transfer(Rig& r, const std::vector<int>& chosen, std::string_view destination) {
  const int16_t n = LoadCatalogue(r.s());
  for (int i : chosen) r.s().vol.catalogue().Selected[i] = -1;
  r.drive().ClearLog();
  r.h->term.Keys(destination).Key(13);
  TransferToPc(r.s(), n);
}

int BlockReads(Rig& r) {
  int reads = 0;
  for (const auto& q : r.drive().log()) reads += q.function == 0x02 && q.al == 8;
  return reads;
}

TEST(TransferToPc, SizesAndBlockReads) {
  struct Case {
    int32_t size;
    std::vector<int> chain;
    uint8_t last_fat, last_bytes;
    int reads;
  } cases[] = {
      {0, {3}, 0xC1, 0, 0},         {2040, {3}, 0xC8, 255, 1},        {2041, {3, 4}, 0xC1, 1, 2},
      {2295, {3, 4}, 0xC1, 255, 2}, {5000, {9, 2, 60}, 0xC4, 155, 3},
  };
  for (const Case& c : cases) {
    ThomsonDisk d;
    std::vector<uint8_t> blocks(c.chain.begin(), c.chain.end());
    d.AddFile(0, "FILE", "BIN", blocks, c.last_fat, c.last_bytes);
    for (int b : c.chain) PutBlockData(d, b, 100 + b);
    Rig r(d);
    r.pc.Mkdir("OUT");
    Transfer(r, {0}, "C:\\OUT\\");
    EXPECT_EQ(BlockReads(r), c.reads) << c.size;
    EXPECT_EQ(r.pc.Read("OUT/FILE.BIN"), test::AsString(Expected(c.chain, 100, c.size))) << c.size;
    EXPECT_EQ(r.pc.Read("OUT/FILE.BIN").size(), static_cast<size_t>(c.size));
  }
}

TEST(TransferToPc, Screen) {
  ThomsonDisk d;
  d.AddFile(0, "AUTO", "BAS", {3}, 0xC1, 10);
  Rig r(d);
  LoadCatalogue(r.s());
  r.s().vol.catalogue().Selected[0] = -1;
  // An empty entry asks again.
  r.h->term.Key(13);
  ASSERT_TRUE(r.h->RunsDry([&] { TransferToPc(r.s(), 0); }));
  EXPECT_EQ(r.h->Text(3, 1, 1), "▓");
  EXPECT_EQ(r.h->Text(23, 80, 1), "▓");
  EXPECT_EQ(r.h->Text(6, 4, 75),
            "  Les fichiers que vous avez choisis vont maintenant être transférés du    ");
  EXPECT_EQ(r.h->Attr(6, 4), 0x17);
  EXPECT_EQ(r.h->Text(10, 4, 75),
            "  il se trouvait                                                           ");
  EXPECT_EQ(r.h->Text(12, 4, 74),
            "  ATTENTION ,les espaces contenus dans les noms ne sont pas contrôlés !...");
  EXPECT_EQ(r.h->Text(15, 8, 66),
            "Copie vers (donnez le chemin de la destination) syntaxe DOS ex c:\\");
  EXPECT_EQ(r.h->Attr(15, 8), 0x70);
  for (int col = 2; col <= 79; ++col) ASSERT_EQ(r.h->Text(17, col, 1), "▒") << col;
  EXPECT_EQ(r.h->term.beeps(), 1);

  Rig t(d);
  t.pc.Mkdir("TEMP");
  Transfer(t, {0}, "C:\\TEMP\\");
  EXPECT_EQ(t.h->Text(18, 15, 6), "SOURCE");
  EXPECT_EQ(t.h->Attr(18, 15), 0x8E);
  EXPECT_EQ(t.h->Text(18, 56, 6), "DESTIN");
  EXPECT_EQ(t.h->Attr(18, 56), 0x87);
  EXPECT_EQ(t.h->Text(20, 8, 20), "Fichier AUTO    .BAS");
  EXPECT_EQ(t.h->Text(20, 45, 35), "C:\\TEMP\\--- >> Fichier AUTO    .BAS");
}

TEST(TransferToPc, NamesForDos) {
  struct Case {
    int index;
    const char* thomson;  // name bytes
    const char* pc;       // file made in C:\OUT
  } cases[] = {
      {1, "A-B", "FICH1.BIN"}, {2, "ab", "AB.BIN"},     {3, "\x82T", "FICH3.BIN"},
      {4, "eT", "ET.BIN"},     {7, "A>B", "FICH7.BIN"}, {111, "\x82", "FICH111.BIN"},
  };
  ThomsonDisk d;
  for (int j = 0; j < 112; ++j) d.AddFile(j, "F" + std::to_string(j), "BIN", {0}, 0xC1, 0);
  for (const Case& c : cases) d.AddFile(c.index, c.thomson, "BIN", {0}, 0xC1, 0);
  Rig r(d);
  r.pc.Mkdir("OUT");
  std::vector<int> chosen;
  for (const Case& c : cases) chosen.push_back(c.index);
  Transfer(r, chosen, "C:\\OUT\\");
  for (const Case& c : cases) EXPECT_TRUE(r.pc.Exists(std::string("OUT/") + c.pc)) << c.pc;
  const DirEntry& e7 = r.s().vol.catalogue().entries[7];
  EXPECT_EQ(std::string(e7.begin(), e7.begin() + 11), "FICH7   BIN");
  const DirEntry& e111 = r.s().vol.catalogue().entries[111];
  EXPECT_EQ(std::string(e111.begin(), e111.begin() + 8), "FICH111 ");
  EXPECT_FALSE(r.pc.Exists("OUT/F5.BIN")) << "an entry not chosen";
}

TEST(TransferToPc, LaterEntryReplacesTheSamePcName) {
  ThomsonDisk d;
  d.AddFile(0, "ab", "BIN", {3}, 0xC1, 20);
  d.AddFile(1, "AB", "BIN", {4}, 0xC1, 30);
  PutBlockData(d, 3, 103);
  PutBlockData(d, 4, 104);
  Rig r(d);
  r.pc.Write("AB.BIN", std::string(5000, 'x'));
  Transfer(r, {0, 1}, "C:\\");
  EXPECT_EQ(r.pc.Read("AB.BIN"), test::AsString(Expected({4}, 100, 30)));
}

TEST(TransferToPc, DestinationIsPrefixedAsTyped) {
  ThomsonDisk d;
  d.AddFile(0, "AUTO", "BAS", {3}, 0xC1, 10);
  d.AddFile(1, "RUN", "", {3}, 0xC1, 10);
  Rig r(d);
  r.pc.Mkdir("TEMP");
  Transfer(r, {0, 1}, "C:\\TEMP");
  EXPECT_TRUE(r.pc.Exists("TEMPAUTO.BAS"));
  EXPECT_TRUE(r.pc.Exists("TEMPRUN")) << "a blank extension gives a name without one";
  EXPECT_FALSE(r.pc.Exists("TEMP/AUTO.BAS"));
}

TEST(TransferToPc, Failures) {
  struct Case {
    const char* name;
    std::function<void(ThomsonDisk&)> disk;
    const char* destination;
    int error;
  } cases[] = {
      // FFh as terminator: 62 sectors more than the one block holds.
      {"size beyond the chain", [](ThomsonDisk& d) { d.AddFile(0, "KEEP", "BIN", {3}, 0xFF, 0); },
       "C:\\OUT\\", 5},
      {"extension naming the parent folder",
       [](ThomsonDisk& d) { d.AddFile(0, ".", "\\XY", {3}, 0xC1, 1); }, "C:\\OUT\\", 64},
      {"blank inside the name", [](ThomsonDisk& d) { d.AddFile(0, "A B", "BIN", {3}, 0xC1, 1); },
       "C:\\OUT\\", 64},
      {"unreadable block",
       [](ThomsonDisk& d) {
         d.AddFile(0, "KEEP", "BIN", {3}, 0xC1, 1);
         d.disk.SetBadCrc(0, 1, 12, true);
       },
       "C:\\OUT\\", 201},
      {"missing folder", [](ThomsonDisk& d) { d.AddFile(0, "A", "BIN", {3}, 0xC1, 1); },
       "C:\\NONE\\", 76},
      {"the floppy as destination", [](ThomsonDisk& d) { d.AddFile(0, "A", "BIN", {3}, 0xC1, 1); },
       "A:\\", 71},
  };
  for (const auto& c : cases) {
    ThomsonDisk d;
    c.disk(d);
    Rig r(d);
    r.pc.Mkdir("OUT");
    r.pc.Write("OUT/KEEP.BIN", "kept");
    EXPECT_EQ(ErrorOf([&] { Transfer(r, {0}, c.destination); }), c.error) << c.name;
    EXPECT_TRUE(r.VectorRestored()) << c.name;
    if (c.error != 201) {
      EXPECT_EQ(r.pc.Read("OUT/KEEP.BIN"), "kept") << c.name;
    }
    EXPECT_FALSE(r.pc.Exists("XY")) << c.name;
  }
}

// The whole program, item 3: the third block cannot be read. The error ends the run, and the
// PC file, which replaced the old one, keeps the two blocks written before.
TEST(TransferToPc, ReadErrorEndsTheRunWithThePartialPcFile) {
  ThomsonDisk d;
  d.AddFile(0, "BIG", "BIN", {3, 4, 5}, 0xC8, 255);
  for (int b : {3, 4, 5}) PutBlockData(d, b, 100 + b);
  d.disk.SetBadCrc(0, 2, 12, true);  // block 5
  Rig r(d);
  r.pc.Mkdir("OUT");
  r.pc.Write("OUT/BIG.BIN", "old");
  r.h->term.Extended(80).Extended(80).Key(13).Key(' ').Key(' ').Key(13).Keys("c:\\out\\").Key(13);
  r.h->term.Key(' ');  // the error screen
  EXPECT_EQ(r.h->RunProgram(), 0);
  EXPECT_TRUE(r.h->term.Exhausted());
  EXPECT_EQ(r.pc.Read("OUT/BIG.BIN"), test::AsString(Expected({3, 4}, 100, 2 * 2040)));
  size_t entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(r.pc / "OUT"))
    ++entries;
  EXPECT_EQ(entries, 1u) << "nothing else left beside it";
}

}  // namespace
}  // namespace kvr
