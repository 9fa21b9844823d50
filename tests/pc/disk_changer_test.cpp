#include "pc/disk_changer.h"

#include <gtest/gtest.h>

#include "core/error.h"
#include "harness/faulty_syscalls.h"
#include "harness/harness.h"
#include "harness/temp_folder.h"
#include "host/scripted_terminal.h"
#include "media/file_medium.h"
#include "media/image_formats.h"
#include "media/memory_medium.h"
#include "pc/dos.h"
#include "pc/pc.h"

namespace kvr {
namespace {

constexpr std::array<uint8_t, 12> kThomson = {0xDF, 0x02, 0x25, 0x01, 0x10, 0x1B,
                                              0xFF, 0x3C, 0x4E, 0x19, 0x08, 0x20};

std::unique_ptr<floppy::Medium> Disk(uint8_t fill) {
  return std::make_unique<floppy::MemoryMedium>(floppy::FormattedDisk(fill));
}

// The first byte of track 0 sector 1 as the drive reads it; -1 for an empty drive.
int FirstByte(FloppyDrive& d) {
  Registers r;
  r.set_ah(0x02), r.set_al(1), r.set_cl(1);
  std::vector<uint8_t> buf(256);
  d.SetVector(FloppyDrive::kParamVector, kThomson.data());
  d.Int13(r, buf);
  d.SetVector(FloppyDrive::kParamVector, d.BiosTable());
  if (r.carry()) return r.ah() == FloppyDrive::kTimeOut ? -1 : -2;
  return buf[0];
}

TEST(DiskChanger, CyclesThroughTheDisksThenTheEmptyDrive) {
  FloppyDrive drive;
  std::vector<std::unique_ptr<floppy::Medium>> disks;
  for (uint8_t fill : {0x11, 0x22, 0x33}) disks.push_back(Disk(fill));
  DiskChanger changer(drive, std::move(disks));
  const std::pair<int, const char*> cycle[] = {
      {0x11, "A: disque 1 (1/4)"}, {0x22, "A: disque 2 (2/4)"}, {0x33, "A: disque 3 (3/4)"},
      {-1, "A: vide (4/4)"},       {0x11, "A: disque 1 (1/4)"}, {0x22, "A: disque 2 (2/4)"},
  };
  for (const auto& [byte, text] : cycle) {
    EXPECT_EQ(FirstByte(drive), byte) << text;
    EXPECT_EQ(changer.Describe(), text);
    changer.Next();
  }

  // A disk taken out keeps what was written on it.
  FloppyDrive d2;
  std::vector<std::unique_ptr<floppy::Medium>> two;
  two.push_back(Disk(0x11));
  two.push_back(Disk(0x22));
  DiskChanger c2(d2, std::move(two));
  std::vector<uint8_t> data(256, 0x99);
  Registers w;
  w.set_ah(0x03), w.set_al(1), w.set_cl(1);
  d2.SetVector(FloppyDrive::kParamVector, kThomson.data());
  d2.Int13(w, data);
  ASSERT_FALSE(w.carry());
  for (int i = 0; i < 3; ++i) c2.Next();
  EXPECT_EQ(c2.position(), 0u);
  EXPECT_EQ(FirstByte(d2), 0x99);

  // No disks at all: the drive stays empty.
  FloppyDrive d3;
  DiskChanger none(d3, {});
  EXPECT_EQ(none.Describe(), "A: vide (1/1)");
  none.Next();
  EXPECT_EQ(FirstByte(d3), -1);
}

// The disk taken out is committed first; when that fails, the swap is error 209 and the disk
// stays in.
TEST(DiskChanger, CommitsTheDiskItTakesOut) {
  for (const bool fails : {false, true}) {
    test::TempFolder dir;
    const std::vector<uint8_t> zeros(327680, 0);
    dir.Write("a.fd", std::string(zeros.begin(), zeros.end()));
    test::FaultySyscalls sys;
    sys.before = [&](std::string_view call) { return fails && call == "fsync" ? EIO : 0; };
    FloppyDrive drive;
    std::vector<std::unique_ptr<floppy::Medium>> disks = floppy::OpenImage(dir / "a.fd", floppy::Reading::kNow, sys);
    DiskChanger changer(drive, std::move(disks));
    std::vector<uint8_t> data(256, 0x99);
    Registers w;
    w.set_ah(0x03), w.set_al(1), w.set_cl(1);
    drive.SetVector(FloppyDrive::kParamVector, kThomson.data());
    drive.Int13(w, data);
    ASSERT_FALSE(w.carry());
    EXPECT_EQ(test::ErrorOf([&] { changer.Next(); }), fails ? 209 : 0);
    EXPECT_EQ(changer.Describe(), fails ? "A: a.fd (1/2)" : "A: vide (2/2)");
    EXPECT_EQ(drive.HasDisk(), fails);
    EXPECT_EQ(dir.Read("a.fd")[0], fails ? '\0' : '\x99');
  }
}

// Disks at hand are read as each goes into the drive: the first when the drive first catches
// up with it, the others at the swap; one that cannot be read then is an empty drive.
TEST(DiskChanger, ReadsEachDiskAsItGoesIn) {
  test::TempFolder dir;
  dir.Write("a.fd", std::string(327680, '\x11'));
  dir.Write("b.fd", std::string(327680, '\x22'));
  FloppyDrive drive;
  std::vector<std::unique_ptr<floppy::Medium>> disks;
  for (const char* name : {"a.fd", "b.fd"})
    for (auto& m : floppy::OpenImage(dir / name, floppy::Reading::kWhenInserted))
      disks.push_back(std::move(m));
  dir.Write("a.fd", std::string(327680, '\x33'));
  dir.Write("b.fd", "no longer an image");
  DiskChanger changer(drive, std::move(disks));
  EXPECT_EQ(FirstByte(drive), -1) << "in, not read yet";
  drive.Revalidate();
  EXPECT_EQ(FirstByte(drive), 0x33);
  changer.Next();
  EXPECT_EQ(changer.Describe(), "A: b.fd (2/3)");
  EXPECT_EQ(FirstByte(drive), -1);
  changer.Next();
  changer.Next();
  EXPECT_EQ(FirstByte(drive), 0x33);
}

TEST(DiskChanger, SwapKeyNeverReachesTheSystemAndLeavesTheTextPage) {
  for (const bool with_changer : {true, false}) {
    ScriptedTerminal term;
    test::TestDrive drive;
    Dos dos;
    std::vector<std::unique_ptr<floppy::Medium>> disks;
    disks.push_back(Disk(0x11));
    disks.push_back(Disk(0x22));
    DiskChanger changer(drive, std::move(disks));
    Pc pc = with_changer ? Pc(term, drive, dos, false, changer) : Pc(term, drive, dos, false);
    for (int i = 0; i < 80; ++i)
      pc.video.at(25, i + 1) = Cell{static_cast<uint8_t>('a' + i % 26), 0x1F};
    const VideoMemory before = pc.video;
    term.Extended(134).Key('x');
    EXPECT_EQ(pc.WaitKey(), (KeyPress{'x', 0})) << "F12 is not a keystroke";
    EXPECT_TRUE(pc.video.cells == before.cells) << "the system's text page is untouched";
    pc.Present();
    EXPECT_TRUE(term.last_frame().cells == before.cells) << "the frames do not hold the overlay";
    if (with_changer) {
      ASSERT_EQ(term.overlays().size(), 1u);
      EXPECT_EQ(term.overlays()[0].text, "A: disque 2 (2/3)");
      EXPECT_EQ(FirstByte(drive), 0x22);
    } else {
      EXPECT_TRUE(term.overlays().empty());
      EXPECT_EQ(FirstByte(drive), 0x11);
    }
  }
}

}  // namespace
}  // namespace kvr
