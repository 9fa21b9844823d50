// The disk checker against a table of damaged disks, each built byte by byte from a healthy one.

#include "volume/check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>

#include "harness/image_bytes.h"
#include "harness/shell_command.h"
#include "harness/temp_folder.h"
#include "volume/disk_fixture.h"
#include "volume/layout.h"

namespace kvr::test {
namespace {

struct BadSector {
  int track, sector;
  uint8_t status;
};

// Reads straight from the fixture's sectors; the listed ones fail with their status.
SectorReader ReaderOf(const floppy::Disk& disk, std::vector<BadSector> bad = {}) {
  return [&disk, bad](int t, int r, std::span<uint8_t, 256> out) -> uint8_t {
    for (const BadSector& b : bad)
      if (b.track == t && b.sector == r) return b.status;
    const std::span<const uint8_t> data = disk.Data(0, t, r);
    if (data.empty()) return 0x04;
    std::copy(data.begin(), data.end(), out.begin());
    return 0;
  };
}

// Two healthy files: GAME.BAS in blocks 0-1-2, NOTE.TXT in block 10.
ThomsonDisk Healthy() {
  ThomsonDisk d;
  d.AddFile(0, "GAME", "BAS", {0, 1, 2}, 0xC3, 17);
  d.AddFile(1, "NOTE", "TXT", {10}, 0xC1, 200);
  return d;
}

std::string Text(const std::vector<Finding>& list) {
  std::string text;
  for (const Finding& f : list) text += "  " + f.what + " @ " + f.where + "\n";
  return text;
}

TEST(CheckDisk, HealthyDisksHaveNoFinding) {
  const ThomsonDisk fresh;
  const ThomsonDisk two = Healthy();
  ThomsonDisk full;  // 112 slots, every free block used
  for (int j = 0, b = 0; j < 112; ++j) {
    std::vector<uint8_t> chain;
    while (b / 2 == kSystemTrack) ++b;
    chain.push_back(static_cast<uint8_t>(b++));
    full.AddFile(j, "F" + std::to_string(j), "DAT", chain, 0xC8, 255);
  }
  for (const ThomsonDisk* d : std::initializer_list<const ThomsonDisk*>{&fresh, &two, &full}) {
    const CheckReport r = CheckDisk(ReaderOf(d->disk));
    EXPECT_TRUE(r.errors.empty()) << Text(r.errors);
    EXPECT_TRUE(r.warnings.empty()) << Text(r.warnings);
  }
}

struct DamageCase {
  const char* name;
  std::function<void(ThomsonDisk&)> damage;
  std::vector<BadSector> bad;
  bool is_error;
  Finding expected;
};

TEST(CheckDisk, FindsEachFaultWhereItIs) {
  const DamageCase cases[] = {
      {"bad CRC in a file's block",
       {},
       {{0, 3, 0x10}},
       true,
       {"bad CRC in file GAME.BAS", "track 0, sector 3 (block 0)"}},
      {"unreadable sector no file uses",
       {},
       {{50, 9, 0x04}},
       false,
       {"unreadable sector (status 04h) in a block no file uses",
        "track 50, sector 9 (block 101)"}},
      {"unreadable sector of a reserved track",
       [](ThomsonDisk& d) { d.Fat(60) = d.Fat(61) = 0xFE; },
       {{30, 1, 0x04}},
       false,
       {"unreadable sector (status 04h) in a reserved block", "track 30, sector 1 (block 60)"}},
      {"unreadable Fat",
       {},
       {{20, 2, 0x10}},
       true,
       {"the Fat cannot be read", "track 20, sector 2"}},
      {"unreadable directory sector",
       {},
       {{20, 9, 0x04}},
       true,
       {"directory sector cannot be read", "track 20, sector 9"}},
      {"Fat value no rule allows",
       [](ThomsonDisk& d) { d.Fat(90) = 0xD0; },
       {},
       true,
       {"Fat value D0h allowed by no rule", "block 90"}},
      {"chain loops",
       [](ThomsonDisk& d) { d.Fat(2) = 0; },
       {},
       true,
       {"chain loops", "file GAME.BAS, block 2"}},
      {"chain leaves the disk",
       [](ThomsonDisk& d) { d.Fat(2) = 170; },
       {},
       true,
       {"chain leaves the disk (next block 170)", "file GAME.BAS, block 2"}},
      {"first block beyond the disk",
       [](ThomsonDisk& d) { d.Slot(1)[13] = 200; },
       {},
       true,
       {"first block 200 is beyond the disk", "file NOTE.TXT"}},
      {"chains cross",
       [](ThomsonDisk& d) { d.Fat(10) = 2; },
       {},
       true,
       {"chain crosses file GAME.BAS", "file NOTE.TXT, block 2"}},
      {"chain runs into a free block",
       [](ThomsonDisk& d) { d.Fat(10) = 11; },
       {},
       true,
       {"chain runs into a free block", "file NOTE.TXT, block 11"}},
      {"chain runs into a reserved block",
       [](ThomsonDisk& d) { d.Fat(10) = 41; },
       {},
       true,
       {"chain runs into a reserved block", "file NOTE.TXT, block 41"}},
      {"chain through the system track",
       [](ThomsonDisk& d) { d.Fat(10) = 40; },
       {},
       true,
       {"chain runs through the system track", "file NOTE.TXT, block 40"}},
      {"system track not reserved",
       [](ThomsonDisk& d) { d.Fat(41) = 0xFF; },
       {},
       true,
       {"system track block not reserved (Fat value FFh)", "block 41"}},
      {"block used by no file",
       [](ThomsonDisk& d) { d.Fat(77) = 0xC2; },
       {},
       false,
       {"block marked used but owned by no file", "block 77"}},
      {"entry after the end marker",
       [](ThomsonDisk& d) {
         d.Slot(2)[0] = 0xFF;
         d.AddFile(3, "HIDDEN", "BIN", {20}, 0xC1, 1);
       },
       {},
       false,
       {"entry after the end of the directory, not listed", "slot 3, file HIDDEN.BIN"}},
      {"control character in a name",
       [](ThomsonDisk& d) { d.AddFile(2, "A\x1b[2J", "BIN", {20}, 0xC1, 1); },
       {},
       false,
       {"name holds a control character", "file A\\x1B[2J.BIN"}},
  };
  for (const DamageCase& c : cases) {
    ThomsonDisk d = Healthy();
    if (c.damage) c.damage(d);
    const CheckReport r = CheckDisk(ReaderOf(d.disk, c.bad));
    const std::vector<Finding>& list = c.is_error ? r.errors : r.warnings;
    EXPECT_NE(std::find(list.begin(), list.end(), c.expected), list.end())
        << c.name << "\nerrors:\n"
        << Text(r.errors) << "warnings:\n"
        << Text(r.warnings);
    if (!c.is_error) {
      EXPECT_TRUE(r.errors.empty()) << c.name << "\n" << Text(r.errors);
    }
  }
}

TEST(CheckDisk, DisksImgtoolWroteAreHealthy) {
  if (!HaveImgtool()) GTEST_SKIP() << "imgtool is not installed";
  TempFolder dir;
  const std::string fd = (dir.path() / "peer.fd").string();
  std::ofstream(dir.path() / "A.BIN", std::ios::binary) << std::string(5000, 'x');
  std::ofstream(dir.path() / "B.TXT", std::ios::binary) << "hello";
  ASSERT_TRUE(RunShell("imgtool create thom_fd " + fd));
  for (const char* name : {"A.BIN", "B.TXT"})
    ASSERT_TRUE(
        RunShell("imgtool put thom_fd " + fd + " " + (dir.path() / name).string() + " " + name));
  std::ifstream in(fd, std::ios::binary);
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
  const floppy::Disk disk = test::DecodeAs(bytes, ".fd");
  const CheckReport r = CheckDisk(ReaderOf(disk));
  EXPECT_TRUE(r.errors.empty()) << Text(r.errors);
  EXPECT_TRUE(r.warnings.empty()) << Text(r.warnings);
}

}  // namespace
}  // namespace kvr::test
