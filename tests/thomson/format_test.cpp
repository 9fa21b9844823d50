#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <numeric>
#include <random>

#include "core/error.h"
#include "disk_fixture.h"
#include "thomson/catalogue.h"
#include "thomson/thomson.h"
#include "volume/layout.h"

namespace kvr {
namespace {

namespace fs = std::filesystem;
using test::Harness;
using test::HarnessWith;

struct Outcome {
  std::optional<int> result;
  int error = 0;
};

// Formats the disk in the harness after one key (Enter unless given).
Outcome Format(Harness& h, std::function<void(ScriptedTerminal&)> key = {}) {
  if (key)
    key(h.term);
  else
    h.term.Key(13);
  Outcome o;
  try {
    o.result = FormatThomsonDisk(h.s);
  } catch (const NumberedError& e) {
    o.error = e.number();
  }
  return o;
}

// The tracks that got format requests, in order, one entry per attempt.
std::vector<int> FormatAttempts(const test::TestDrive& d) {
  std::vector<int> t;
  for (const auto& r : d.log())
    if (r.function == 0x05) t.push_back(r.ch);
  return t;
}

int Count(const test::TestDrive& d, uint8_t function) {
  return static_cast<int>(std::count_if(d.log().begin(), d.log().end(),
                                        [&](const auto& r) { return r.function == function; }));
}

std::vector<uint8_t> TrackBytes(const test::TestDrive& d, int track) {
  std::vector<uint8_t> out(4096);
  for (const auto& s : d.disk()->track(0, track))
    std::copy(s.data.begin(), s.data.end(), out.begin() + (s.id.r - 1) * 256);
  return out;
}

TEST(FormatThomsonDisk, SoundDiskGivesSeventyNineAndTheExactSystemTrack) {
  auto h = HarnessWith(test::TestDrive::InMemory(test::TestDrive::BlankDisk()));
  const Outcome o = Format(*h);
  ASSERT_EQ(o.error, 0);
  EXPECT_EQ(o.result, 79);

  std::vector<uint8_t> want(4096, 0);
  std::string label = "KVRVER1 ";
  std::copy(label.begin(), label.end(), want.begin());
  size_t at = 256;
  want[at++] = 0;
  for (int i = 0; i < 40; ++i) want[at++] = 0xFF;
  for (int i = 0; i < 2; ++i) want[at++] = 0xFE;
  for (int i = 0; i < 118; ++i) want[at++] = 0xFF;
  for (int i = 0; i < 95; ++i) want[at++] = 0x00;
  ASSERT_EQ(at, 512u);
  std::fill(want.begin() + 512, want.end(), 0xFF);
  EXPECT_EQ(TrackBytes(*h->floppy, 20), want);
  for (int t : {0, 19, 21, 79}) {
    EXPECT_EQ(TrackBytes(*h->floppy, t), std::vector<uint8_t>(4096, 0x4E)) << "track " << t;
    EXPECT_EQ(h->floppy->disk()->track(0, t)[1].id.r, 8) << "interleaved, track " << t;
  }

  std::vector<int> order(80);
  std::iota(order.begin(), order.end(), 0);
  EXPECT_EQ(FormatAttempts(*h->floppy), order);
  EXPECT_EQ(Count(*h->floppy, 0x03), 1);
  EXPECT_EQ(Count(*h->floppy, 0x00), 0) << "no reset on a sound disk";
  const auto& write = h->floppy->log().back();
  EXPECT_EQ(write.function, 0x03);
  EXPECT_EQ(write.al, 16);
  EXPECT_EQ(write.ch, 20);
  EXPECT_EQ(write.cl, 1);
  for (const auto& r : h->floppy->log()) EXPECT_EQ(r.table, h->s.vol.DiskParamTable().data());
  EXPECT_EQ(h->floppy->GetVector(0x1E), h->floppy->BiosTable());
  EXPECT_EQ(h->Text(22, 30, 23), "Formatage piste N°  79 ");

  // The fresh disk's catalogue: no file, 158 free blocks.
  EXPECT_EQ(LoadCatalogue(h->s), -1);
  EXPECT_EQ(h->Text(3, 11, 18), "Libre  316 Koctets");
}

TEST(FormatThomsonDisk, BadTracksAreReservedAndTrackTwentyIsFatal) {
  struct Case {
    const char* name;
    std::function<void(test::TestDrive&)> fault;
    int result;
    int formats;  // format requests in all
  } cases[] = {
      {"track 5 never formats", [](test::TestDrive& d) { d.FailFormat(5, -1); }, 78, 80 + 3},
      {"track 5 formats at the fourth attempt", [](test::TestDrive& d) { d.FailFormat(5, 3); }, 79,
       80 + 3},
      {"tracks 0 and 79 never format",
       [](test::TestDrive& d) {
         d.FailFormat(0, -1);
         d.FailFormat(79, -1);
       },
       77, 80 + 6},
      {"track 20 never formats", [](test::TestDrive& d) { d.FailFormat(20, -1); }, 0, 21 + 3},
      {"track 20 cannot be written", [](test::TestDrive& d) { d.FailSector(20, 9, 4); }, 0, 80},
      {"track 20 written at the fourth attempt", [](test::TestDrive& d) { d.FailSector(20, 9, 3); },
       79, 80},
  };
  for (const Case& c : cases) {
    auto h = HarnessWith(test::TestDrive::InMemory(test::TestDrive::BlankDisk()));
    c.fault(*h->floppy);
    const Outcome o = Format(*h);
    EXPECT_EQ(o.error, 0) << c.name;
    EXPECT_EQ(o.result, c.result) << c.name;
    EXPECT_EQ(static_cast<int>(FormatAttempts(*h->floppy).size()), c.formats) << c.name;
    EXPECT_EQ(h->floppy->GetVector(0x1E), h->floppy->BiosTable()) << c.name;
  }

  auto h = HarnessWith(test::TestDrive::InMemory(test::TestDrive::BlankDisk()));
  h->floppy->FailFormat(5, -1);
  Format(*h);
  const std::vector<int> attempts = FormatAttempts(*h->floppy);
  EXPECT_EQ(std::count(attempts.begin(), attempts.end(), 5), 4);
  EXPECT_EQ(Count(*h->floppy, 0x00), 3) << "a reset before attempts 2, 3 and 4";
  const std::vector<uint8_t> sys = TrackBytes(*h->floppy, 20);
  EXPECT_EQ(sys[256 + 11], 0xFE);
  EXPECT_EQ(sys[256 + 12], 0xFE);
  EXPECT_EQ(sys[256 + 10], 0xFF);
  EXPECT_EQ(sys[256 + 13], 0xFF);
  EXPECT_TRUE(h->floppy->disk()->track(0, 5).empty());
  LoadCatalogue(h->s);
  EXPECT_EQ(h->Text(3, 11, 18), "Libre  312 Koctets");

  auto stop = HarnessWith(test::TestDrive::InMemory(test::TestDrive::FormattedDisk(0x33)));
  stop->floppy->FailFormat(20, -1);
  Format(*stop);
  EXPECT_EQ(TrackBytes(*stop->floppy, 19), std::vector<uint8_t>(4096, 0x4E));
  EXPECT_EQ(TrackBytes(*stop->floppy, 21), std::vector<uint8_t>(4096, 0x33))
      << "tracks after 20 keep what they held";
}

TEST(FormatThomsonDisk, EveryOtherTrackBadCountsDownToZero) {
  auto h = HarnessWith(test::TestDrive::InMemory(test::TestDrive::BlankDisk()));
  for (int t = 0; t < 80; ++t)
    if (t != 20) h->floppy->FailFormat(t, -1);
  EXPECT_EQ(Format(*h).result, 0);
  EXPECT_EQ(Count(*h->floppy, 0x03), 1) << "track 20 itself is written";
}

TEST(FormatThomsonDisk, EscapeAbandonsAndAnyOtherKeyStarts) {
  auto h = HarnessWith(test::TestDrive::InMemory(test::TestDrive::BlankDisk()));
  const Outcome o = Format(*h, [](ScriptedTerminal& t) { t.Key(27); });
  EXPECT_EQ(o.error, 0);
  EXPECT_FALSE(o.result.has_value());
  EXPECT_TRUE(h->floppy->log().empty()) << "nothing is written";
  EXPECT_EQ(h->term.beeps(), 1);
  EXPECT_EQ(h->floppy->GetVector(0x1E), h->floppy->BiosTable());

  for (auto key : std::vector<std::function<void(ScriptedTerminal&)>>{
           [](ScriptedTerminal& t) { t.Extended(59); },  // F1
           [](ScriptedTerminal& t) { t.Key('n'); }}) {
    auto k = HarnessWith(test::TestDrive::InMemory(test::TestDrive::BlankDisk()));
    EXPECT_EQ(Format(*k, key).result, 79);
    EXPECT_EQ(k->term.beeps(), 0);
  }
}

TEST(FormatThomsonDisk, ScreenBeforeTheKey) {
  auto h = HarnessWith(test::TestDrive::InMemory(test::TestDrive::BlankDisk()));
  ASSERT_TRUE(h->RunsDry([&] { FormatThomsonDisk(h->s); }));
  EXPECT_EQ(h->Text(2, 1, 1), "▓");
  EXPECT_EQ(h->Attr(2, 1), 0x05);
  EXPECT_EQ(h->Text(23, 80, 1), "▓");
  EXPECT_EQ(h->Text(4, 10, 1), "┌");
  EXPECT_EQ(h->Attr(4, 10), 0x01);
  EXPECT_EQ(h->Text(6, 14, 52), "Formatage d'une disquette au format THOMSON 640 KO  ");
  EXPECT_EQ(h->Attr(6, 14), 0x0F);
  EXPECT_EQ(h->Attr(10, 10), 0x15);
  EXPECT_EQ(h->Text(11, 11, 58), "A noter :seule la face 0 (POUR THOMSON !...) sera formatée");
  EXPECT_EQ(h->Text(12, 11, 60), "Car c'est la seule face utilisable sur un pc dans ce format.");
  EXPECT_EQ(h->Attr(11, 11), 0x17);
  EXPECT_EQ(h->Text(18, 15, 50), "Inserez la disquette et appuyez sur une touche ...");
  EXPECT_EQ(h->Attr(18, 15), 0x4E);
  EXPECT_EQ(h->Text(20, 23, 33), "[Echappement] pour abandonner ...");
  EXPECT_EQ(h->Attr(20, 23), 0x0E);
}

TEST(FormatThomsonDisk, FailedResetRaises202WithTheVectorBack) {
  auto h = HarnessWith(test::TestDrive::InMemory(test::TestDrive::BlankDisk()));
  h->floppy->FailFormat(3, -1);
  h->floppy->FailReset(1);
  EXPECT_EQ(Format(*h).error, 202);
  EXPECT_EQ(FormatAttempts(*h->floppy), (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(h->floppy->GetVector(0x1E), h->floppy->BiosTable());
}

TEST(FormatThomsonDisk, MenuItemSevenRaises209OnACountOfZero) {
  auto h = HarnessWith(test::TestDrive::InMemory(test::TestDrive::BlankDisk()));
  h->floppy->FailFormat(20, -1);
  for (int i = 0; i < 3; ++i) h->term.Extended(72);
  h->term.Key(13).Key(13);  // item 7, then the disk is in
  ASSERT_TRUE(h->RunsDry([&] { h->RunProgram(); }));
  EXPECT_EQ(h->Text(15, 27, 32), "Piste 20 de la disquette Hs !...");
  EXPECT_EQ(h->floppy->GetVector(0x1E), h->floppy->BiosTable());
}

// Item 7 then item 1 on image files, as the launcher sets them up.
TEST(FormatThomsonDisk, ImageFilesEndToEnd) {
  std::random_device rd;
  const fs::path dir = fs::temp_directory_path() / ("kvr-format-" + std::to_string(rd()));
  fs::create_directories(dir);
  for (const char* name : {"new.fd", "new.sap"}) {
    const fs::path path = dir / name;
    {
      auto h = HarnessWith(test::TestDrive::Open(path));
      for (int i = 0; i < 3; ++i) h->term.Extended(72);
      h->term.Key(13).Key(' ');  // item 7, the disk is in
      h->term.Key(13).Key(' ');  // item 1, the disk is in
      ASSERT_TRUE(h->RunsDry([&] { h->RunProgram(); })) << name;
      EXPECT_EQ(h->Text(3, 11, 18), "Libre  316 Koctets") << name;
      EXPECT_EQ(h->Text(22, 17, 50), "  Fin du Catalogue -->>  Appuyez sur une touche...");
    }
    auto again = test::TestDrive::Open(path);
    const floppy::Disk* d = again->disk();
    EXPECT_EQ(d->track(0, 20)[0].data[0], 'K') << name << " was committed";
    EXPECT_EQ(d->track(0, 20)[1].data[41], 0xFE);
    EXPECT_EQ(d->track(0, 79)[15].data[255], 0x4E);
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace kvr
