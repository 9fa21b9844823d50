// The disk checker against the table of damaged disks, each built byte by byte from a healthy one.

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
#include "volume/damaged_disks.h"
#include "volume/disk_fixture.h"
#include "volume/layout.h"

namespace kvr::test {
namespace {

std::string Text(const std::vector<Finding>& list) {
  std::string text;
  for (const Finding& f : list)
    text += "  kind " + std::to_string(static_cast<int>(f.kind)) + ", slot " +
            std::to_string(f.slot) + ", block " + std::to_string(f.block) + ", track " +
            std::to_string(f.track) + ", sector " + std::to_string(f.sector) + ", value " +
            std::to_string(f.value) + "\n";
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
    const std::vector<Finding> r = CheckDisk(ReaderOf(d->disk));
    EXPECT_TRUE(r.empty()) << Text(r);
  }
}

// The words of each finding are kvr check's, tested over the same table in tests/cli.
TEST(CheckDisk, FindsEachFaultWhereItIs) {
  for (const DamageCase& c : DamageCases()) {
    ThomsonDisk d = Healthy();
    if (c.damage) c.damage(d);
    const std::vector<Finding> r = CheckDisk(ReaderOf(d.disk, c.bad));
    EXPECT_NE(std::find(r.begin(), r.end(), c.finding), r.end()) << c.name << "\n" << Text(r);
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
  const std::vector<Finding> r = CheckDisk(ReaderOf(disk));
  EXPECT_TRUE(r.empty()) << Text(r);
}

}  // namespace
}  // namespace kvr::test
