#include "cli/image.h"

#include <gtest/gtest.h>

#include <vector>

#include "cli/command.h"
#include "harness/faulty_syscalls.h"
#include "harness/image_bytes.h"
#include "harness/temp_folder.h"
#include "media/image_formats.h"
#include "volume/disk_fixture.h"

namespace kvr::cli {
namespace {

// A commit that fails drops the command's changes: the image and the medium are as before, and
// the image is free for another program.
TEST(ImageSession, AFailedCommitDropsTheChanges) {
  test::TempFolder dir;
  const std::vector<uint8_t> before = test::EncodeAs(test::ThomsonDisk().disk, ".fd");
  dir.Write("disk.fd", std::string(before.begin(), before.end()));
  const floppy::SectorId id{3, 0, 1, 1};
  const std::vector<uint8_t> fresh(256, 0x99);
  test::FaultySyscalls sys;
  sys.before = [](std::string_view call) { return call == "fsync" ? EIO : 0; };
  ImageSession session((dir / "disk.fd").string(), 0, false, sys);
  floppy::Medium& medium = *session.drive().medium();
  ASSERT_EQ(medium.WriteSector(0, 3, id, fresh), floppy::kOk);
  EXPECT_THROW(session.Commit(), Failure);
  EXPECT_FALSE(medium.changed());
  std::vector<uint8_t> out(256);
  ASSERT_EQ(medium.ReadSector(0, 3, id, out), floppy::kOk);
  EXPECT_EQ(out, std::vector<uint8_t>(before.begin() + test::FdSectorAt(0, 3, 1),
                                      before.begin() + test::FdSectorAt(0, 3, 2)));
  EXPECT_EQ(dir.Read("disk.fd"), std::string(before.begin(), before.end()));
  auto other = floppy::OpenImage(dir / "disk.fd");
  EXPECT_EQ(other[0]->WriteSector(0, 3, id, fresh), floppy::kOk) << "the lock is let go";
}

}  // namespace
}  // namespace kvr::cli
