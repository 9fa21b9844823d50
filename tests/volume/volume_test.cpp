// The volume's operations as a command line would call them, on disks in memory.

#include "volume/volume.h"

#include <gtest/gtest.h>

#include <functional>
#include <numeric>
#include <random>
#include <string>

#include "core/error.h"
#include "disk_fixture.h"
#include "harness/harness.h"

namespace kvr {
namespace {

using test::ErrorOf;
using test::ThomsonDisk;
using test::VolumeRig;
using Bytes = std::vector<uint8_t>;

// Write stamps this date on its files. WriteThenReadBack looks for its day, 7, in byte 24 of the
// catalogue entry, so the two change together.
constexpr DosDate kDate{1995, 3, 7};
constexpr FileKind kBinary{2, 0x00};

// The generator is seeded, so equal arguments give equal bytes on each run. Files that must be
// told apart by content need different seeds or sizes.
Bytes Random(size_t size, unsigned seed) {
  std::mt19937 rng(seed);
  Bytes b(size);
  for (auto& c : b) c = static_cast<uint8_t>(rng());
  return b;
}

// The stored form is eight characters of name and three of extension, padded with spaces and
// without the dot: "DATA.BIN" reads "DATA    BIN". The index is not checked, so callers assert
// LastIndex first where a wrong count is possible.
std::string NameAt(const Catalogue& cat, int i) {
  return std::string(cat.entries[i].begin(), cat.entries[i].begin() + 11);
}

// Refusing is the default here, so a test that means to overwrite has to pass kReplace.
void Write(Volume& vol, const char* name, const Bytes& data,
           IfExists if_exists = IfExists::kRefuse) {
  vol.WriteFile(ThomsonNameOf(name), kBinary, data, kDate, if_exists);
}

TEST(Volume, CatalogueOfFreshFullAndFragmentedDisks) {
  struct File {
    const char* name;
    int32_t size;
    std::vector<uint8_t> chain;
  };
  // Between them the two chains take all 158 blocks open to files: 0-39 and 42-99 make 98, 100-159
  // make 60. Blocks 40 and 41 are skipped because two blocks fill a track and these are track 20,
  // which holds the catalogue.
  std::vector<uint8_t> big(98), rest(60);
  std::iota(big.begin(), big.begin() + 40, uint8_t{0});
  std::iota(big.begin() + 40, big.end(), uint8_t{42});
  std::iota(rest.begin(), rest.end(), uint8_t{100});
  // Sizes are written as full blocks of 2040 bytes (8 sectors of 255), then full sectors, then the
  // bytes of the last one. FRAG is 8160 + 510 + 10 = 8680 bytes in five blocks. VIDE has no bytes
  // and still owns block 100.
  struct Case {
    const char* name;
    ThomsonDisk disk;
    int16_t last_index;
    int free_blocks;
    std::vector<File> files;
  } cases[] = {
      {"fresh", test::EmptyDisk(), -1, 158, {}},
      {"full",
       test::FullDisk(),
       1,
       0,
       {{"BIG     BIN", 98 * 2040, big}, {"REST    DAT", 59 * 2040 + 7 * 255 + 200, rest}}},
      {"fragmented",
       test::FragmentedDisk(),
       3,
       160 - 2 - 2 - 9,
       {{"FRAG    BAS", 4 * 2040 + 2 * 255 + 10, {5, 77, 0, 159, 42}},
        {"TINY    TXT", 1, {39}},
        {"VIDE    DAT", 0, {100}},
        {"FIN     BIN", 2040 + 2040, {43, 44}}}},
  };
  for (const Case& c : cases) {
    VolumeRig r(c.disk);
    const Catalogue& cat = r.vol.ReadCatalogue();
    // LastIndex is the number of files less one, so an empty disk gives -1.
    EXPECT_EQ(cat.LastIndex, c.last_index) << c.name;
    EXPECT_EQ(cat.FreeBlocks(), c.free_blocks) << c.name;
    for (size_t i = 0; i < c.files.size(); ++i) {
      const int k = static_cast<int>(i);
      EXPECT_EQ(NameAt(cat, k), c.files[i].name) << c.name;
      EXPECT_EQ(cat.FileSize[i], c.files[i].size) << c.name << " " << c.files[i].name;
      EXPECT_EQ(cat.BlockChain[i], c.files[i].chain) << c.name << " " << c.files[i].name;
      EXPECT_EQ(r.vol.ReadFile(k).size(), static_cast<size_t>(c.files[i].size)) << c.name;
    }
  }
  // Names are found without regard to case.
  VolumeRig r(test::FragmentedDisk());
  EXPECT_EQ(r.vol.ReadCatalogue().Find(ThomsonNameOf("tiny.txt")), 1);
  // A missing name gives an empty optional, not an error; DeleteFile and RenameFile raise
  // kFileNotFound for one.
  EXPECT_EQ(r.vol.catalogue().Find(ThomsonNameOf("NONE.TXT")), std::nullopt);
}

TEST(Volume, WriteThenReadBack) {
  // 160 blocks less the two of track 20, at 2040 bytes each: 322320 bytes.
  constexpr uint32_t kFull = 158 * 2040;
  // The sizes sit on the edges of a block: an empty file still takes one, 2040 bytes fill one
  // exactly, and 2041 need a second.
  struct Case {
    uint32_t size;
    int blocks;
  } cases[] = {{0, 1}, {1, 1}, {255, 1}, {2040, 1}, {2041, 2}, {kFull, 158}};
  for (const Case& c : cases) {
    VolumeRig r;
    const Bytes data = Random(c.size, c.size);
    Write(r.vol, "DATA.BIN", data);
    const Catalogue& cat = r.vol.ReadCatalogue();
    // An assertion, because the checks after it index slot 0.
    ASSERT_EQ(cat.LastIndex, 0) << c.size;
    EXPECT_EQ(NameAt(cat, 0), "DATA    BIN");
    EXPECT_EQ(cat.FileSize[0], static_cast<int32_t>(c.size));
    EXPECT_EQ(cat.BlockChain[0].size(), static_cast<size_t>(c.blocks)) << c.size;
    EXPECT_EQ(cat.FreeBlocks(), 158 - c.blocks) << c.size;
    EXPECT_EQ(cat.entries[0][11], kBinary.type);
    EXPECT_EQ(cat.entries[0][24], 7) << "day, month, year";
    // Compared as a bool, so a failure prints the size and not thousands of bytes.
    EXPECT_TRUE(r.vol.ReadFile(0) == data) << c.size;
    EXPECT_TRUE(r.VectorRestored());
  }
  // One byte more than the free blocks hold: refused before anything is written.
  VolumeRig r;
  const Bytes before = r.Image();
  // 322321 bytes would need a 159th block.
  EXPECT_EQ(ErrorOf([&] { Write(r.vol, "OVER.BIN", Random(kFull + 1, 1)); }), kDiskFull);
  EXPECT_EQ(r.Image(), before);
  EXPECT_TRUE(r.VectorRestored());
}

TEST(Volume, AnExistingFileIsReplacedOrRefused) {
  VolumeRig r;
  // 5000 bytes take three blocks: 2040 + 2040 + 920.
  Write(r.vol, "GAME.BAS", Random(5000, 1));
  const Bytes before = r.Image();
  EXPECT_EQ(ErrorOf([&] { Write(r.vol, "game.bas", Random(10, 2)); }), kFileAlreadyExists);
  EXPECT_EQ(r.Image(), before);
  // BeginWrite tells whether the name is taken before any data is handed over; the object it
  // returns is dropped here without writing.
  EXPECT_TRUE(r.vol.BeginWrite(ThomsonNameOf("Game.Bas")).existing());
  EXPECT_FALSE(r.vol.BeginWrite(ThomsonNameOf("OTHER.BAS")).existing());

  const Bytes data = Random(10, 3);
  Write(r.vol, "game.bas", data, IfExists::kReplace);
  const Catalogue& cat = r.vol.ReadCatalogue();
  ASSERT_EQ(cat.LastIndex, 0) << "the same slot";
  // 158 less the one new block. Were the old chain left allocated, the count would be 154.
  EXPECT_EQ(cat.FreeBlocks(), 157) << "the three old blocks freed";
  EXPECT_TRUE(r.vol.ReadFile(0) == data);
}

TEST(Volume, DeleteThenWriteReusesTheSpace) {
  VolumeRig r;
  const Bytes keep = Random(3000, 1);
  Write(r.vol, "BIG.BIN", Random(100 * 2040, 2));
  Write(r.vol, "KEEP.BIN", keep);
  const Bytes large = Random(120 * 2040, 3);
  // BIG takes 100 blocks and KEEP two, which leaves 56 for a file of 120.
  EXPECT_EQ(ErrorOf([&] { Write(r.vol, "LARGE.BIN", large); }), kDiskFull);

  r.vol.DeleteFile(ThomsonNameOf("big.bin"));
  const Catalogue& after = r.vol.ReadCatalogue();
  ASSERT_EQ(after.LastIndex, 0);
  // Catalogue indexes count live entries, not slots on the disk: KEEP is still in the second slot
  // but moves to index 0 once BIG is gone. An index kept across a delete or a write may therefore
  // name another file.
  EXPECT_EQ(NameAt(after, 0), "KEEP    BIN");
  EXPECT_EQ(after.FreeBlocks(), 156);
  // Track 20, sector 3 starts with the first slot, which BIG had. Deletion zeroes the first byte
  // of the name.
  EXPECT_EQ(r.drive->SectorData(20, 3)[0], 0x00) << "the slot is marked deleted";

  Write(r.vol, "LARGE.BIN", large);
  const Catalogue& cat = r.vol.ReadCatalogue();
  ASSERT_EQ(cat.LastIndex, 1);
  // LARGE takes the first slot, so KEEP goes back to index 1.
  EXPECT_EQ(NameAt(cat, 0), "LARGE   BIN") << "the deleted slot is taken again";
  EXPECT_EQ(cat.BlockChain[0].front(), 0) << "from the freed blocks up";
  EXPECT_TRUE(r.vol.ReadFile(0) == large);
  EXPECT_TRUE(r.vol.ReadFile(1) == keep);

  const Bytes before = r.Image();
  EXPECT_EQ(ErrorOf([&] { r.vol.DeleteFile(ThomsonNameOf("BIG.BIN")); }), kFileNotFound);
  EXPECT_EQ(r.Image(), before);
}

TEST(Volume, RenameOntoAnExistingNameIsRefused) {
  VolumeRig r;
  const Bytes a = Random(100, 1);
  Write(r.vol, "A.BIN", a);
  Write(r.vol, "B.BIN", Random(100, 2));
  const Bytes before = r.Image();
  struct Case {
    const char* from;
    const char* to;
    int error;
  } refused[] = {
      {"A.BIN", "b.bin", kFileAlreadyExists},
      {"C.BIN", "D.BIN", kFileNotFound},
      {"A.BIN",
       "\xFF"
       "X.BIN",
       kBadFileName},
  };
  // The refused cases share one rig, which works only because each must leave the disk as it was.
  for (const Case& c : refused) {
    EXPECT_EQ(ErrorOf([&] { r.vol.RenameFile(ThomsonNameOf(c.from), ThomsonNameOf(c.to)); }),
              c.error)
        << c.from << " to " << c.to;
    EXPECT_EQ(r.Image(), before) << c.from << " to " << c.to;
  }
  r.vol.RenameFile(ThomsonNameOf("a.bin"), ThomsonNameOf("C.TXT"));
  const Catalogue& cat = r.vol.ReadCatalogue();
  ASSERT_EQ(cat.LastIndex, 1);
  EXPECT_EQ(NameAt(cat, 0), "C       TXT");
  EXPECT_TRUE(r.vol.ReadFile(0) == a);
  // A file may take its own name in another case.
  ThomsonName lower = ThomsonNameOf("C.TXT");
  // The lower-case byte is set by hand, so the new name surely differs from the stored one. The
  // clash check must not take the file itself for another owner of the name.
  lower[0] = 'c';
  r.vol.RenameFile(ThomsonNameOf("C.TXT"), lower);
  EXPECT_EQ(NameAt(r.vol.ReadCatalogue(), 0), "c       TXT");
}

// An entry in sectors 9-16 reaches the disk through block 41.
TEST(Volume, DeleteAndRenameWriteBlock41ForAnEntryThere) {
  ThomsonDisk d;
  // 49 files are the fewest that reach sector 9: with eight entries to a sector from sector 3 on,
  // slots 0-47 fill sectors 3-8. From file 40 the block number is moved up by two to step over
  // track 20, so F48 owns block 50.
  for (int j = 0; j < 49; ++j)
    d.AddFile(j, "F" + std::to_string(j), "BIN", {static_cast<uint8_t>(j < 40 ? j : j + 2)}, 0xC1,
              1);
  struct Case {
    const char* name;
    std::function<void(Volume&)> op;
    uint8_t first_byte;  // of slot 48 (track 20, sector 9) afterwards
  } cases[] = {
      {"delete", [](Volume& v) { v.DeleteFile(ThomsonNameOf("F48.BIN")); }, 0x00},
      {"rename", [](Volume& v) { v.RenameFile(ThomsonNameOf("F48.BIN"), ThomsonNameOf("G.BIN")); },
       'G'},
  };
  for (const Case& c : cases) {
    VolumeRig r(d);
    c.op(r.vol);
    EXPECT_EQ(r.drive->SectorData(20, 9)[0], c.first_byte) << c.name;
    // A deleted entry drops out of the count, hence 47; a renamed one stays, hence 48.
    EXPECT_EQ(r.vol.ReadCatalogue().LastIndex, c.first_byte ? 48 : 47) << c.name;
  }
}

// The blocks a reader hands over before a read error are the ones read.
TEST(Volume, ReadFileHandsOverEachBlockAsItIsRead) {
  ThomsonDisk d;
  d.AddFile(0, "F", "BIN", {3, 4, 5}, 0xC1, 1);
  VolumeRig r(d);
  r.vol.ReadCatalogue();
  // The fault is set after the catalogue is read. Block 4 is the first half of track 2 (4 / 2 = 2,
  // remainder 0), so it begins at sector 1.
  r.drive->FailSector(2, 1, -1);  // block 4
  std::vector<size_t> blocks;
  EXPECT_EQ(ErrorOf([&] {
              r.vol.ReadFile(0, [&](std::span<const uint8_t> b) { blocks.push_back(b.size()); });
            }),
            kDiskUnreadable);
  // Block 3 alone was handed over: no call is made for the failed block, nor for block 5 after it.
  EXPECT_EQ(blocks, std::vector<size_t>{2040});
  EXPECT_TRUE(r.VectorRestored());
}

// Every operation on every fault: the error the menu items end on, the vector back, and a
// disk that only a write that got past its checks has changed.
TEST(Volume, FaultsEndInTheirErrorWithTheVectorRestored) {
  using Fault = std::function<void(test::TestDrive&)>;
  const Fault unreadable_track20 = [](test::TestDrive& d) { d.FailSector(20, 1, -1); };
  // The read error is there to bring on a reset, and the failed reset then decides the error:
  // kControllerFailed in place of the unreadable-track errors.
  const Fault reset_fails = [](test::TestDrive& d) {
    d.FailSector(20, 1, 1);
    d.FailReset(1);
  };
  const Fault track20_unwritable = [](test::TestDrive& d) { d.FailSectorWrite(20, 1, -1); };
  const Fault no_disk = [](test::TestDrive& d) { d.Eject(); };
  using Op = std::function<void(Volume&)>;
  const Op catalogue = [](Volume& v) { v.ReadCatalogue(); };
  const Op write = [](Volume& v) { Write(v, "NEW.BIN", Random(3000, 1)); };
  const Op del = [](Volume& v) { v.DeleteFile(ThomsonNameOf("TINY.TXT")); };
  const Op ren = [](Volume& v) { v.RenameFile(ThomsonNameOf("TINY.TXT"), ThomsonNameOf("T.T")); };
  // Format reports an unusable system track by returning 0, not by raising. Turning that into an
  // error lets the table treat it like the other operations.
  const Op format = [](Volume& v) {
    if (v.Format() == 0) Raise(kSystemTrackFailed);
  };
  // Discards what it is given, since only the error of Compact matters here.
  struct ImageBytes : ImageSink {
    void Map(const SectorMap&) override {}
    void Track(int, std::span<const uint8_t>) override {}
  };
  const Op compact = [](Volume& v) {
    ImageBytes sink;
    v.Compact(sink);
  };
  const Op decompact = [](Volume& v) {
    // A map followed by the 256 bytes of one sector. The map part is cleared first, or the 11h
    // fill would mark sectors that have no data behind them.
    std::vector<uint8_t> file(kSectorMapBytes + 256, 0x11);
    std::fill_n(file.begin(), kSectorMapBytes, 0);
    // The map has two bytes a track, so track 5 starts at byte 10, and bit 0 is its sector 1.
    file[10] = 0x01;  // track 5, sector 1
    v.Decompact(*DecodeImage(std::move(file)));
  };
  struct Case {
    const char* name;
    Op op;
    Fault fault;
    int error;
    // False demands an identical image afterwards. True only skips that comparison; it does not
    // require a change.
    bool changes_disk;
  } cases[] = {
      {"catalogue, track 20 unreadable", catalogue, unreadable_track20, kDiskUnreadable, false},
      {"catalogue, reset fails", catalogue, reset_fails, kControllerFailed, false},
      {"catalogue, no disk", catalogue, no_disk, kDiskUnreadable, false},
      {"write, track 20 unreadable", write, unreadable_track20, kFatUnreadable, false},
      {"write, reset fails", write, reset_fails, kControllerFailed, false},
      {"write, track 20 unwritable", write, track20_unwritable, kSystemTrackFailed, true},
      {"write, data blocks unwritable", write,
       [](test::TestDrive& d) {
         // Sectors 1 and 9 open the two blocks of a track, so no block can be written whole. Track
         // 20 is spared so that the error comes from the data blocks and not from the catalogue.
         for (int t = 0; t < 80; ++t)
           if (t != 20) d.FailSectorWrite(t, 1, -1), d.FailSectorWrite(t, 9, -1);
       },
       kNoSoundBlock, false},
      {"write, no disk", write, no_disk, kFatUnreadable, false},
      {"delete, track 20 unreadable", del, unreadable_track20, kFatUnreadable, false},
      {"delete, track 20 unwritable", del, track20_unwritable, kSystemTrackFailed, false},
      {"rename, reset fails", ren, reset_fails, kControllerFailed, false},
      {"rename, track 20 unwritable", ren, track20_unwritable, kSystemTrackFailed, false},
      {"format, reset fails", format,
       [](test::TestDrive& d) {
         d.FailFormat(3, -1);
         d.FailReset(1);
       },
       kControllerFailed, true},
      {"format, track 20 unformattable", format, [](test::TestDrive& d) { d.FailFormat(20, -1); },
       kSystemTrackFailed, true},
      {"compact, a stored track unreadable", compact,
       [](test::TestDrive& d) { d.FailSector(38, 16, -1); },  // block 77 of FRAG
       kDiskUnreadable, false},
      {"compact, no disk", compact, no_disk, kDiskUnreadable, false},
      {"decompact, the track cannot be formatted", decompact,
       [](test::TestDrive& d) { d.FailFormat(5, -1); }, kControllerFailed, false},
  };
  for (const Case& c : cases) {
    VolumeRig r(test::FragmentedDisk());
    c.fault(*r.drive);
    // Taken after the fault is set, so a difference can come only from the operation. An ejected
    // disk has no image to take.
    const Bytes before = r.drive->HasDisk() ? r.Image() : Bytes{};
    EXPECT_EQ(ErrorOf([&] { c.op(r.vol); }), c.error) << c.name;
    EXPECT_TRUE(r.VectorRestored()) << c.name;
    if (r.drive->HasDisk() && !c.changes_disk) {
      EXPECT_EQ(r.Image(), before) << c.name;
    }
  }
}

// Pack a disk and unpack it onto a blank one, as `kvr pack` and `kvr unpack` would.
TEST(Volume, CompactThenDecompactGivesTheSameFiles) {
  // Joins the map and the tracks in the order they arrive, which is the layout DecodeImage is
  // given below.
  struct Collect : ImageSink {
    Bytes bytes;
    std::vector<int> tracks;
    void Map(const SectorMap& map) override {
      EXPECT_TRUE(bytes.empty()) << "the map comes first, once";
      bytes.assign(map.begin(), map.end());
    }
    void Track(int track, std::span<const uint8_t> sectors) override {
      EXPECT_FALSE(bytes.empty());
      tracks.push_back(track);
      bytes.insert(bytes.end(), sectors.begin(), sectors.end());
    }
  } sink;
  VolumeRig source(test::FragmentedDisk());
  source.vol.Compact(sink);
  // A block's track is its number halved: FRAG's 5, 77, 0, 159 and 42 give 2, 38, 0, 79 and 21.
  // Track 20 is the catalogue's. Track 60 is stored although no file's chain passes through it.
  EXPECT_EQ(sink.tracks, (std::vector<int>{0, 2, 19, 20, 21, 22, 38, 50, 60, 79}));
  const std::optional<ImageFile> image = DecodeImage(sink.bytes);
  ASSERT_TRUE(image);

  VolumeRig copy(test::TestDrive::InMemory(FloppyDrive::BlankDisk()));
  std::vector<int> formatted, written;
  // The result counts the tracks left for files, 80 less track 20, while the callback runs for all
  // 80.
  EXPECT_EQ(copy.vol.Format([&](int t) { formatted.push_back(t); }), 79);
  EXPECT_EQ(formatted.size(), 80u);
  copy.vol.Decompact(*image, [&](int t) { written.push_back(t); });
  // Decompact reports each of the 80 tracks, though the image stores only ten.
  EXPECT_EQ(written.size(), 80u);

  const Catalogue a = source.vol.ReadCatalogue();
  const Catalogue& b = copy.vol.ReadCatalogue();
  ASSERT_EQ(b.LastIndex, a.LastIndex);
  // Equal tables mean that chains and free blocks match exactly, beyond the files merely reading
  // the same.
  EXPECT_EQ(b.Fat, a.Fat);
  for (int i = 0; i <= a.LastIndex; ++i) {
    EXPECT_EQ(b.entries[i], a.entries[i]);
    EXPECT_TRUE(copy.vol.ReadFile(i) == source.vol.ReadFile(i)) << NameAt(a, i);
  }
}

}  // namespace
}  // namespace kvr
