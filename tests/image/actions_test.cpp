// Menu items 5 and 6 on the emulated PC: a THOMSON disk in drive A:, drive C: a folder.

#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "core/error.h"
#include "harness/image_bytes.h"
#include "harness/temp_folder.h"
#include "image/image.h"
#include "thomson/catalogue.h"
#include "thomson/disk_fixture.h"
#include "volume/image_file.h"

namespace kvr {
namespace {

using test::Harness;
using test::TempFolder;
using test::ThomsonDisk;

// Takes over the drive, which stays reachable as h->floppy, and shows the folder as C:. StartUp
// has already run on return, so faults set afterwards touch the action alone. Several machines may
// be given the same folder, which is how one passes an image to the next.
std::unique_ptr<Harness> Machine(std::unique_ptr<test::TestDrive> drive, const TempFolder& c) {
  test::HarnessOptions o;
  o.mouse = false;
  o.floppy = std::move(drive);
  o.mounts = {{'C', c.path()}};
  auto h = std::make_unique<Harness>(std::move(o));
  h->StartUp();
  return h;
}

// Runs the action to its end: the number of the error it raised, 0 for none.
int RunAction(Harness& h, void (*action)(State&)) {
  // Other exceptions are let through, so that an unexpected failure ends the test instead of
  // passing for an error number.
  try {
    action(h.s);
  } catch (const NumberedError& e) {
    return e.number();
  }
  return 0;
}

// Name, Enter, then the key for the disk.
int Compact(Harness& h, std::string_view name = "C:\\ESSAI") {
  // The whole dialogue is queued before the action starts, because the action takes its keys from
  // the terminal as it runs.
  h.term.Keys(name).Key(13).Key(' ');
  return RunAction(h, CompactDisk);
}
// Name, Enter, the key for the disk, then the key at the formatting prompt.
int Decompact(Harness& h, std::string_view name = "C:\\ESSAI", uint8_t format_key = 13) {
  // One key more than Compact, since the formatter asks again after the disk prompt; 27 there
  // abandons the action.
  h.term.Keys(name).Key(13).Key(' ').Key(format_key);
  return RunAction(h, DecompactImage);
}

// Bytes and Chars build from iterators, so the many zero bytes of an image don't end the copy
// early.
std::vector<uint8_t> Bytes(const std::string& s) {
  return {s.begin(), s.end()};
}
std::string Chars(std::span<const uint8_t> b) {
  return {b.begin(), b.end()};
}

// Lays out face 0 of a track by sector number, not by physical order: sector 9 goes to offset 8 *
// 256 = 2048. Sector numbers must be 1 to 16. It looks at the disk itself rather than going
// through the drive, so the request log is left as the action made it.
std::vector<uint8_t> TrackBytes(const floppy::Disk& d, int track) {
  std::vector<uint8_t> out(4096);
  for (const auto& s : d.track(0, track))
    std::copy(s.data.begin(), s.data.end(), out.begin() + (s.id.r - 1) * 256);
  return out;
}

// Tracks read (function 02h), in order.
std::vector<int> TracksRead(const test::TestDrive& d) {
  std::vector<int> t;
  for (const auto& r : d.log())
    if (r.function == 0x02) t.push_back(r.ch);
  return t;
}

using test::EmptyDisk;
using test::FragmentedDisk;
using test::FullDisk;

// An image is a 160-byte map followed by the stored sectors in track order. Each track has two map
// bytes, 2t for sectors 1 to 8 and 2t + 1 for sectors 9 to 16, with the lowest bit for the lowest
// sector. Track 20 therefore owns bytes 40 and 41. The expected images are built by hand here,
// independently of the code that packs them.
TEST(CompactDisk, ImageOfFreshFullAndOneFileDisks) {
  // Fresh disk: map FFh at bytes 40 and 41 only, then track 20.
  std::vector<uint8_t> fresh(160, 0);
  fresh[40] = fresh[41] = 0xFF;
  const std::vector<uint8_t> sys = TrackBytes(EmptyDisk().disk, 20);
  fresh.insert(fresh.end(), sys.begin(), sys.end());
  // Full disk: map all FFh, then face 0 sector by sector, as a raw image holds it.
  std::vector<uint8_t> full(160, 0xFF);
  const std::vector<uint8_t> raw = test::EncodeAs(FullDisk().disk, ".fd");
  full.insert(full.end(), raw.begin(), raw.begin() + floppy::kFaceBytes);
  // One file in block 5, last Fat C3h: map 07h, sectors 9, 10, 11 of track 2, then track 20.
  ThomsonDisk one;
  one.AddFile(0, "A", "BIN", {5}, 0xC3, 7);
  // Every sector is filled with its own number, so a wrong choice among the 16 would show in the
  // image.
  for (int r = 1; r <= 16; ++r) std::fill_n(one.Sector(2, r).begin(), 256, uint8_t(r));
  std::vector<uint8_t> single(160, 0);
  // Block 5 is the second half of track 2, hence map byte 2 * 2 + 1 = 5. Three sectors used set
  // bits 0 to 2, giving 07h.
  single[5] = 0x07;
  single[40] = single[41] = 0xFF;
  for (int r = 9; r <= 11; ++r) single.insert(single.end(), 256, uint8_t(r));
  // Captured after AddFile, so the expected bytes include what adding the file changed on track
  // 20.
  const std::vector<uint8_t> sys1 = TrackBytes(one.disk, 20);
  single.insert(single.end(), sys1.begin(), sys1.end());

  // Track 20 comes first because the Fat decides which sectors to store; it is read again in its
  // turn among 0 to 79.
  std::vector<int> every{20};
  for (int t = 0; t < 80; ++t) every.push_back(t);
  struct Case {
    const char* name;
    ThomsonDisk disk;
    std::vector<uint8_t> image;
    // The sizes follow from the map: 160 + 16 * 256 = 4256 for a fresh disk, 160 + 80 * 16 * 256 =
    // 327840 for a full one.
    size_t size;
    std::vector<int> reads;  // tracks with no stored sector are not read
  } cases[] = {
      {"fresh", EmptyDisk(), fresh, 4256, {20, 20}},
      {"full", FullDisk(), full, 327840, every},
      {"one file", one, single, 160 + 3 * 256 + 4096, {20, 2, 20}},
  };
  for (const Case& c : cases) {
    TempFolder c_drive;
    auto h = Machine(c.disk.Drive(), c_drive);
    ASSERT_EQ(Compact(*h), 0) << c.name;
    const std::vector<uint8_t> image = Bytes(c_drive.Read("ESSAI.KVR"));
    EXPECT_EQ(image.size(), c.size) << c.name;
    // Compared inside EXPECT_TRUE so that a mismatch doesn't print hundreds of thousands of bytes.
    EXPECT_TRUE(image == c.image) << c.name;
    EXPECT_EQ(TracksRead(*h->floppy), c.reads) << c.name;
    // The progress line keeps the last track read, 79 for the full disk and 20 for the others.
    // Both have two digits, which the width of 21 relies on.
    EXPECT_EQ(h->Text(21, 30, 21), "Lecture piste N°  " + std::to_string(c.reads.back()) + " ")
        << c.name;
  }
}

TEST(CompactDisk, Screens) {
  TempFolder c_drive;
  auto h = Machine(ThomsonDisk().Drive(), c_drive);
  // RunsDry is true when the action is left waiting for a key that was not queued. Each run below
  // queues a little more, so the screen is caught at successive prompts.
  ASSERT_TRUE(h->RunsDry([&] { CompactDisk(h->s); }));
  EXPECT_EQ(h->Attr(4, 10), 0x51);
  EXPECT_EQ(h->Text(6, 14, 53), "Compactage d'une disquette Thomson vers un fichier PC");
  EXPECT_EQ(h->Attr(6, 14), 0x87);
  EXPECT_EQ(h->Attr(10, 10), 0x15);
  EXPECT_EQ(h->Text(11, 16, 47), "Entrez le Chemin + Fichier (Exemple: C:\\essai )");
  EXPECT_EQ(h->Attr(11, 16), 0x70);
  EXPECT_EQ(h->s.con.row(), 12);
  EXPECT_EQ(h->s.con.col(), 15);

  // A new machine gives a clean screen. The name has no drive or path, yet the file is later found
  // in the folder mounted as C:.
  h = Machine(ThomsonDisk().Drive(), c_drive);
  h->term.Keys("  essai ").Key(13);
  ASSERT_TRUE(h->RunsDry([&] { CompactDisk(h->s); }));
  EXPECT_EQ(h->Text(12, 11, 59), std::string(59, ' '));
  // Equal foreground and background hide the entry field, checked at both ends: column 11 and
  // column 11 + 59 - 1 = 69.
  EXPECT_EQ(h->Attr(12, 11), 0x11);
  EXPECT_EQ(h->Attr(12, 69), 0x11);
  EXPECT_EQ(h->Text(11, 16, 48), "        Inserez la Disquette THOMSON SVP        ");
  EXPECT_EQ(h->Attr(11, 16), 0x8E);
  EXPECT_EQ(h->term.beeps(), 1);
  EXPECT_TRUE(h->floppy->log().empty()) << "nothing read before the key";

  h = Machine(ThomsonDisk().Drive(), c_drive);
  h->term.Keys("  essai ").Key(13).Key(' ');
  ASSERT_EQ(RunAction(*h, CompactDisk), 0);
  EXPECT_EQ(h->Attr(15, 10), 0x30);
  EXPECT_EQ(h->Text(16, 16, 46), "             Lecture de la Fat .....          ");
  EXPECT_EQ(h->Attr(16, 16), 0xBB);
  EXPECT_EQ(h->Text(17, 20, 43), " ..........    Ecriture en cours   ........");
  EXPECT_EQ(h->Attr(17, 20), 0x0B);
  EXPECT_EQ(h->Text(21, 30, 21), "Lecture piste N°  20 ");
  EXPECT_EQ(c_drive.Read("ESSAI.KVR").size(), 4256u) << "blanks trimmed";
}

TEST(ImageActions, BlankNameReturnsAtOnce) {
  for (auto action : {CompactDisk, DecompactImage})
    for (std::string_view typed : {"", "    "}) {
      TempFolder c_drive;
      auto h = Machine(ThomsonDisk().Drive(), c_drive);
      h->term.Keys(typed).Key(13);
      // False means the action came back by itself. A name made of blanks must count as empty,
      // with no beep, disk request or file left behind.
      EXPECT_FALSE(h->RunsDry([&] { action(h->s); })) << '"' << typed << "\" waits for a key";
      EXPECT_TRUE(h->floppy->log().empty());
      EXPECT_EQ(h->term.beeps(), 0);
      EXPECT_TRUE(std::filesystem::is_empty(c_drive.path()));
    }
}

// An older image and a file of the user's beside it; a disk error mid-way, or none.
TEST(CompactDisk, NeverLeavesAPartialFileNorLosesTheOldImage) {
  // The file's stored sectors are 9 to 11 of track 2, so a fault on sector 10 strikes after track
  // 20 has been read and in the middle of the data.
  ThomsonDisk disk;
  disk.AddFile(0, "A", "BIN", {5}, 0xC3, 7);
  struct Case {
    const char* name;
    std::function<void(test::TestDrive&)> fault;
    int error;
  } cases[] = {
      {"track 2 unreadable", [](test::TestDrive& d) { d.FailSector(2, 10, -1); }, 201},
      {"reset fails after a bad read",
       [](test::TestDrive& d) {
         // Both faults are set, and the number expected is that of the failed reset, 202, rather
         // than the 201 of the read before it.
         d.FailSector(2, 10, -1);
         d.FailReset(1);
       },
       202},
      {"no disk", [](test::TestDrive& d) { d.Eject(); }, 201},
      {"sound disk", [](test::TestDrive&) {}, 0},
  };
  for (const Case& c : cases) {
    TempFolder c_drive;
    c_drive.Write("ESSAI.KVR", "older image");
    // Any working file the action makes has to avoid this name, which is already the user's.
    c_drive.Write("ESSAI.$00", "mine");
    auto h = Machine(disk.Drive(), c_drive);
    c.fault(*h->floppy);
    EXPECT_EQ(Compact(*h), c.error) << c.name;
    EXPECT_EQ(c_drive.Read("ESSAI.$00"), "mine") << c.name;
    // On failure the 11 bytes of "older image" must still be there. On success the size is the
    // map, three sectors of 256 bytes and track 20, 5024 in all.
    EXPECT_EQ(c_drive.Read("ESSAI.KVR").size(), c.error ? 11u : 160u + 768 + 4096) << c.name;
    size_t files = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(c_drive.path()))
      ++files;
    EXPECT_EQ(files, 2u) << c.name << ": no partial file left";
  }
}

// The Fat is read before the output name is tried, so track 20 appears in the log even for a
// refused name. Track 2, which holds the file, must not: the refusal has to come before the long
// part of the work. TROPLONGNOM fails with 11 letters where a DOS name allows 8.
TEST(CompactDisk, RefusedNameRaisedBeforeReadingPastTrackTwenty) {
  ThomsonDisk disk;
  disk.AddFile(0, "A", "BIN", {5}, 0xC3, 7);
  struct Case {
    const char* typed;
    int error;
  } cases[] = {
      {"C:\\NODIR\\ESSAI", 76}, {"TROPLONGNOM", 64}, {"essai.txt", 64},  // a second extension
      {"DOSSIER", 75},                                                   // DOSSIER.KVR is a folder
      {"LECTURE", 70},                                                   // LECTURE.KVR is read-only
  };
  for (const Case& c : cases) {
    TempFolder c_drive({"DOSSIER.KVR"});
    c_drive.Write("LECTURE.KVR", "kept");
    std::filesystem::permissions(c_drive / "LECTURE.KVR", std::filesystem::perms(0444));
    auto h = Machine(disk.Drive(), c_drive);
    EXPECT_EQ(Compact(*h, c.typed), c.error) << c.typed;
    EXPECT_EQ(TracksRead(*h->floppy), std::vector<int>{20}) << c.typed;
    size_t entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(c_drive.path()))
      ++entries;
    // The folder DOSSIER.KVR and the read-only file were there at the start, so a count of two
    // means nothing was added.
    EXPECT_EQ(entries, 2u) << c.typed;
    EXPECT_EQ(c_drive.Read("LECTURE.KVR"), "kept") << c.typed;
  }
}

// An image holding track 3 sector 1 (W = 0001h) and track 20, with bytes past its end.
TEST(DecompactImage, StoredSectorsOverE5hAndFormattedTracksLeftAlone) {
  // A fixed seed keeps the contents of track 20 the same on every run.
  std::mt19937 rng(3);
  std::vector<uint8_t> image(160, 0);
  // Byte 6 is the low map byte of track 3 (2 * 3), and bit 0 is sector 1. Its 256 bytes precede
  // those of track 20 because sectors are stored in track order.
  image[6] = 0x01;
  image[40] = image[41] = 0xFF;
  image.insert(image.end(), 256, 0x11);
  std::vector<uint8_t> sys(4096);
  for (auto& b : sys) b = static_cast<uint8_t>(rng());
  image.insert(image.end(), sys.begin(), sys.end());
  image.insert(image.end(), 100, 0x99);  // ignored
  TempFolder c_drive;
  c_drive.Write("ESSAI.KVR", Chars(image));
  auto h = Machine(test::TestDrive::InMemory(test::TestDrive::BlankDisk()), c_drive);
  ASSERT_EQ(Decompact(*h), 0);

  const floppy::Disk& d = *h->floppy->disk();
  // A track with at least one stored sector is filled with E5h first, so the 15 sectors of track 3
  // missing from the image read E5h after sector 1.
  std::vector<uint8_t> t3(4096, 0xE5);
  std::fill_n(t3.begin(), 256, 0x11);
  EXPECT_EQ(TrackBytes(d, 3), t3);
  EXPECT_EQ(TrackBytes(d, 20), sys);
  // Tracks whose map word is zero hold 4Eh, not E5h. Tracks 2, 4, 19 and 21 lie next to the stored
  // ones, where a slip of one track would show.
  for (int t : {0, 2, 4, 19, 21, 79})
    EXPECT_EQ(TrackBytes(d, t), std::vector<uint8_t>(4096, 0x4E)) << "track " << t;
  std::vector<int> writes;
  for (const auto& r : h->floppy->log())
    if (r.function == 0x03) writes.push_back(r.ch);
  EXPECT_EQ(writes, (std::vector<int>{20, 3, 20})) << "the formatter's track 20, then the image's";
  EXPECT_EQ(h->Text(17, 18, 45), "              Ecriture en cours              ");
  EXPECT_EQ(h->Attr(17, 18), 0x0B);
  // The counter runs on to 79 although the last stored track is 20, since tracks with nothing to
  // write are still counted.
  EXPECT_EQ(h->Text(22, 30, 27), " Ecriture  piste  N°    79 ");
  // Interrupt vector 1Eh points to the diskette parameters. It must be back on the BIOS table at
  // the end, or later disk access would use the wrong ones.
  EXPECT_EQ(h->floppy->GetVector(0x1E), h->floppy->BiosTable());
}

TEST(DecompactImage, Screens) {
  TempFolder c_drive;
  // A map of zeros announces no sectors, so 160 bytes are a complete image and the action gets as
  // far as its prompts.
  c_drive.Write("ESSAI.KVR", Chars(std::vector<uint8_t>(160, 0)));
  auto h = Machine(ThomsonDisk().Drive(), c_drive);
  ASSERT_TRUE(h->RunsDry([&] { DecompactImage(h->s); }));
  EXPECT_EQ(h->Attr(4, 10), 0x51);
  EXPECT_EQ(h->Text(6, 13, 56), "Décompactage d'un fichier PC vers une disquette Thomson ");
  EXPECT_EQ(h->Attr(6, 13), 0x87);
  EXPECT_EQ(h->Attr(10, 10), 0x25);
  EXPECT_EQ(h->Text(12, 16, 47), "Entrez le Chemin + Fichier (Exemple: C:\\essai )");
  EXPECT_EQ(h->s.con.row(), 13);
  EXPECT_EQ(h->s.con.col(), 15);

  h = Machine(ThomsonDisk().Drive(), c_drive);
  h->term.Keys(" essai").Key(13);
  ASSERT_TRUE(h->RunsDry([&] { DecompactImage(h->s); }));
  EXPECT_EQ(h->Attr(12, 15), 0x22);
  EXPECT_EQ(h->Text(12, 17, 46), "  Inserez une disquette dans le lecteur ! ... ");
  EXPECT_EQ(h->Attr(12, 17), 0x70);
  EXPECT_EQ(h->Text(13, 15, 50), "          Formatage de la disquette en cours ...  ");
  EXPECT_EQ(h->Attr(13, 15), 0x07);

  h = Machine(ThomsonDisk().Drive(), c_drive);
  h->term.Keys(" essai").Key(13).Key(' ');
  // The space answers the first prompt only; the formatter then waits for a key of its own.
  ASSERT_TRUE(h->RunsDry([&] { DecompactImage(h->s); }));
  EXPECT_EQ(h->Text(18, 15, 50), "Inserez la disquette et appuyez sur une touche ...")
      << "the formatter's prompt";
}

// The file is checked against its map before any prompt or disk request. With 16 sectors announced
// it needs 160 + 4096 = 4256 bytes, so 4255 is refused with error 62, and 4256 goes on to the
// formatting prompt, where Escape leaves the disk as it was.
TEST(DecompactImage, MissingTruncatedOrAbandonedLeavesDiskAndFile) {
  ThomsonDisk disk = FragmentedDisk();
  std::vector<uint8_t> announced(160, 0);  // 16 sectors announced
  announced[40] = announced[41] = 0xFF;
  auto with = [&](size_t size) {
    std::vector<uint8_t> v = announced;
    // Cuts the map when size is below 160 and otherwise pads with 33h, so one helper makes both
    // short and complete files.
    v.resize(size, 0x33);
    return std::optional<std::string>(Chars(v));
  };
  struct Case {
    const char* name;
    std::optional<std::string> file;  // none: missing
    uint8_t format_key;
    int error;
  } cases[] = {
      {"missing", std::nullopt, 13, 53},
      {"empty", with(0), 13, 62},
      {"part of the map", with(100), 13, 62},
      {"the map only", with(160), 13, 62},
      {"one byte short", with(4255), 13, 62},
      {"Escape at the formatting prompt", with(4256), 27, 0},
  };
  for (const Case& c : cases) {
    TempFolder c_drive;
    if (c.file) c_drive.Write("ESSAI.KVR", *c.file);
    auto h = Machine(disk.Drive(), c_drive);
    EXPECT_EQ(Decompact(*h, "C:\\ESSAI", c.format_key), c.error) << c.name;
    EXPECT_TRUE(h->floppy->log().empty()) << c.name;
    for (int t = 0; t < 80; ++t)
      ASSERT_EQ(TrackBytes(*h->floppy->disk(), t), TrackBytes(disk.disk, t)) << c.name << " " << t;
    EXPECT_EQ(c_drive.Read("ESSAI.KVR"), c.file.value_or("<missing>")) << c.name;
    // The two steps left after an error are the disk key and the formatting key. Escape uses up
    // both.
    EXPECT_EQ(h->term.StepsLeft(), c.error ? 2u : 0u) << c.name << ": raised before any prompt";
  }
}

TEST(DecompactImage, UnformattableTrackTwentyRaises209) {
  TempFolder c_drive;
  // With no sectors announced the image is valid and has nothing to write, which leaves the
  // formatting as the source of the error.
  std::vector<uint8_t> image(160, 0);
  c_drive.Write("ESSAI.KVR", Chars(image));
  auto h = Machine(test::TestDrive::InMemory(test::TestDrive::BlankDisk()), c_drive);
  h->floppy->FailFormat(20, -1);
  EXPECT_EQ(Decompact(*h), 209);
}

// The archive's promise: the same catalogue and the same bytes for every file.
TEST(ImageRoundTrip, CompactThenDecompactGivesTheSameFiles) {
  struct Case {
    const char* name;
    ThomsonDisk disk;
  } cases[] = {{"empty", EmptyDisk()}, {"full", FullDisk()}, {"fragmented", FragmentedDisk()}};
  for (Case& c : cases) {
    TempFolder c_drive;
    auto source = Machine(c.disk.Drive(), c_drive);
    ASSERT_EQ(Compact(*source), 0) << c.name;
    auto copy = Machine(test::TestDrive::InMemory(test::TestDrive::BlankDisk()), c_drive);
    ASSERT_EQ(Decompact(*copy), 0) << c.name;

    // Loading must come before catalogue() is compared: it fills each machine's catalogue and
    // gives the index of the last file, the bound of the loop below.
    const int16_t last = LoadCatalogue(source->s);
    ASSERT_EQ(LoadCatalogue(copy->s), last) << c.name;
    const Catalogue &a = source->s.vol.catalogue(), &b = copy->s.vol.catalogue();
    EXPECT_EQ(a.Fat, b.Fat) << c.name;
    EXPECT_EQ(a.entries, b.entries) << c.name;
    EXPECT_EQ(a.FileSize, b.FileSize) << c.name;
    for (int i = 0; i <= last; ++i) {
      ASSERT_EQ(a.BlockChain[i], b.BlockChain[i]) << c.name;
      // The file's bytes: 255 of each sector, in chain order, cut at its size.
      auto bytes = [&](test::TestDrive& d) {
        std::vector<uint8_t> out;
        for (uint8_t blk : a.BlockChain[i])
          for (int r = 1; r <= 8; ++r) {
            // Block b lies on track b / 2, in sectors 1 to 8 when even and 9 to 16 when odd; block
            // 5 gives track 2, sectors 9 to 16.
            auto s = d.SectorData(blk / 2, r + 8 * (blk % 2));
            out.insert(out.end(), s.begin(), s.begin() + 255);
          }
        // The loop takes whole blocks, but unused sectors of the last block are not in the image
        // and may differ on the copy. Cutting at the file size leaves them out.
        out.resize(static_cast<size_t>(a.FileSize[i]));
        return out;
      };
      EXPECT_EQ(bytes(*source->floppy), bytes(*copy->floppy)) << c.name << " file " << i;
    }
    // Every stored sector, the reserved track's included.
    const SectorMap map = SectorMapOf(std::span(a.Fat));
    // This also covers what the file comparison skips: the last byte of each sector and the system
    // track. Bit s of a track's word stands for sector s + 1.
    for (int t = 0; t < 80; ++t) {
      for (int s = 0; s < 16; ++s) {
        if (!(TrackWord(map, t) >> s & 1)) continue;
        ASSERT_TRUE(std::ranges::equal(source->floppy->SectorData(t, s + 1),
                                       copy->floppy->SectorData(t, s + 1)))
            << c.name << " track " << t << " sector " << s + 1;
      }
    }
  }
}

// Items 5 then 6 from the main menu: the disk packed, then written back over itself.
TEST(ImageActions, MenuItemsFiveAndSix) {
  TempFolder c_drive;
  ThomsonDisk disk = FragmentedDisk();
  auto h = Machine(disk.Drive(), c_drive);
  // Four steps down reach item 5 and, after the action, five reach item 6, so the menu starts
  // again from its first item.
  for (int i = 0; i < 4; ++i) h->term.Extended(80);
  h->term.Key(13).Keys("C:\\ARCHIVE").Key(13).Key(' ');
  for (int i = 0; i < 5; ++i) h->term.Extended(80);
  h->term.Key(13).Keys("C:\\ARCHIVE").Key(13).Key(' ').Key(13);
  h->term.Key(27).Key('x');  // leave, and the exit screen's key
  EXPECT_EQ(h->RunProgram(), 0);
  EXPECT_TRUE(h->term.Exhausted());
  // The sum is 85 sectors, which gives 160 + 85 * 256 = 21920 bytes.
  EXPECT_EQ(c_drive.Read("ARCHIVE.KVR").size(), 160u + 256 * (16 + 8 * 8 + 3 + 1 + 1)) << h->Dump();
  const floppy::Disk& now = *h->floppy->disk();
  EXPECT_EQ(TrackBytes(now, 20), TrackBytes(disk.disk, 20));
  EXPECT_EQ(TrackBytes(now, 60), TrackBytes(disk.disk, 60)) << "the reserved track";
  // The formatting took the disk's earlier contents, and only stored sectors come back, so track 1
  // keeps the 4Eh filling.
  EXPECT_EQ(TrackBytes(now, 1), std::vector<uint8_t>(4096, 0x4E)) << "no stored sector";
}

}  // namespace
}  // namespace kvr
