// Track 20 as values: the strict and the tolerant parse against the checker's damaged disks,
// and the one serialiser.

#include "volume/system_track.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bitset>
#include <random>
#include <vector>

#include "core/error.h"
#include "volume/damaged_disks.h"

namespace kvr::test {
namespace {

bool IsBadSector(FindingKind k) {
  return k == FindingKind::kBadSectorInLabel || k == FindingKind::kBadSectorInFile ||
         k == FindingKind::kBadSectorInReservedBlock || k == FindingKind::kBadSectorInUnusedBlock;
}

TEST(SystemTrack, ParsesOfTheDamagedDisks) {
  for (const DamageCase& c : DamageCases()) {
    ThomsonDisk d = Healthy();
    if (c.damage) c.damage(d);
    const std::vector<uint8_t> bytes = SystemTrackOf(d);
    std::bitset<16> unreadable;
    for (const BadSector& b : c.bad)
      if (b.track == kSystemTrack) unreadable[static_cast<size_t>(b.sector - 1)] = true;

    const TrackInspection in = SystemTrack::Inspect(bytes, unreadable);
    const auto& found = in.anomalies;
    if (IsBadSector(c.finding.kind)) {
      EXPECT_TRUE(found.empty()) << c.name << ": track 20 is sound";
    } else {
      EXPECT_NE(std::find(found.begin(), found.end(), c.finding), found.end()) << c.name;
    }
    EXPECT_EQ(in.track.Serialise(), bytes) << c.name;

    // The strict parse refuses exactly what the loader cannot size, and otherwise lists the
    // entries the tolerant one holds.
    const bool beyond = std::any_of(found.begin(), found.end(), [](const Finding& f) {
      return f.kind == FindingKind::kFirstBlockBeyondDisk;
    });
    try {
      const SystemTrack strict = SystemTrack::Parse(bytes);
      EXPECT_FALSE(beyond) << c.name;
      EXPECT_EQ(strict.Listed(), in.track.Listed()) << c.name;
      EXPECT_EQ(strict.Serialise(), bytes) << c.name;
    } catch (const NumberedError& e) {
      EXPECT_TRUE(beyond) << c.name;
      EXPECT_EQ(e.number(), kIllegalFunction) << c.name;
    }
  }
}

// Every byte no field holds (the label, the Fat past block 159, byte 14, the slots past the
// end marker) goes back as it came; a change touches its own bytes only.
TEST(SystemTrack, ChangesTouchOnlyTheirBytes) {
  std::mt19937 rng(7);
  std::vector<uint8_t> bytes(kSystemTrackBytes);
  for (auto& b : bytes) b = static_cast<uint8_t>(rng());
  const ThomsonDisk healthy = Healthy();
  ThomsonDisk d = healthy;
  const std::vector<uint8_t> sound = SystemTrackOf(d);
  std::copy_n(sound.begin() + 256, 1 + kBlocks, bytes.begin() + 256);  // the Fat's states
  std::copy_n(sound.begin() + 512, 64, bytes.begin() + 512);           // slots 0 and 1
  bytes[512 + 2 * 32] = 0xFF;                                          // the end marker

  SystemTrack t(bytes);
  ASSERT_EQ(t.Serialise(), bytes);
  ASSERT_EQ(t.Listed(), (std::vector<int>{0, 1}));
  std::vector<uint8_t> want = bytes;

  t.slot(1).Rename(ThomsonNameOf("NEW.BIN"));
  const ThomsonName renamed = ThomsonNameOf("NEW.BIN");
  std::copy(renamed.begin(), renamed.end(), want.begin() + 512 + 32);
  EXPECT_EQ(t.Serialise(), want);

  const std::optional<int> game = t.Find(ThomsonNameOf("game.bas"));
  ASSERT_EQ(game, 0);
  t.fat().FreeChain(t.slot(*game).first_block());
  t.slot(*game).MarkDeleted();
  for (int b : {0, 1, 2}) want[257 + b] = kFatFree;
  want[512] = 0x00;
  EXPECT_EQ(t.Serialise(), want);
  EXPECT_EQ(t.Listed(), (std::vector<int>{1}));

  // Half a track (block 41 not reserved) goes back as half a track.
  const std::vector<uint8_t> half(bytes.begin(), bytes.begin() + kBlock40Bytes);
  EXPECT_EQ(SystemTrack(half).Serialise(), half);
  EXPECT_EQ(SystemTrack(half).slots().size(), static_cast<size_t>(kSlotsInBlock40));
}

}  // namespace
}  // namespace kvr::test
