// The disk commands and MAME's imgtool, an independent reader and writer of THOMSON disks, on
// the same images: each reads what the other wrote, byte for byte.

#include <gtest/gtest.h>

#include <string>

#include "harness/shell_command.h"
#include "harness/temp_folder.h"
#include "run.h"
#include "transfer/transfer_fixture.h"

namespace kvr {
namespace {

using test::Kvr;
using test::Pattern;

class WithImgtool : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    if (!test::HaveImgtool())
      GTEST_SKIP() << "imgtool is not installed (Debian package mame-tools)";
    module_ = std::string("thom_") + GetParam();
    image_ = folder_ / (std::string("disk.") + GetParam());
  }
  bool Run(const std::string& args) {
    return test::RunShell("cd '" + folder_.path().string() + "' && imgtool " + args).has_value();
  }
  std::string Put(const std::string& name, size_t size) {
    const test::Bytes bytes = Pattern(size, static_cast<uint32_t>(size) + 5);
    folder_.Write(name, std::string(bytes.begin(), bytes.end()));
    return folder_ / name;
  }
  test::TempFolder folder_;
  std::string module_, image_;
};

TEST_P(WithImgtool, ReadsWhatPutWrote) {
  ASSERT_EQ(Kvr({"format", image_}).status, 0);
  const size_t sizes[] = {0, 1, 255, 2040, 2041, 60000};
  for (size_t size : sizes) {
    const std::string name = "F" + std::to_string(size) + ".BIN";
    const auto r = Kvr({"put", image_, Put(name, size)});
    ASSERT_EQ(r.status, 0) << r.err;
  }
  for (size_t size : sizes) {
    const std::string name = "F" + std::to_string(size) + ".BIN";
    ASSERT_TRUE(Run("get " + module_ + " " + image_ + " " + name + " OUT.BIN"));
    EXPECT_EQ(folder_.Read("OUT.BIN"), folder_.Read(name)) << name;
  }

  // A program put from its listing: imgtool's BASIC 128 filter lists it.
  folder_.Write("game.txt", "10 PRINT \"HELLO\"\n20 FOR I=1 TO 10:NEXT I\n30 GOTO 10\n");
  ASSERT_EQ(Kvr({"put", image_, folder_ / "game.txt", "--tokenize"}).status, 0);
  ASSERT_TRUE(Run("get " + module_ + " " + image_ + " GAME.BAS GAME.LST --filter=thombas128"));
  EXPECT_EQ(folder_.Read("GAME.LST"), "10 PRINT \"HELLO\"\n20 FOR I=1 TO 10:NEXT I\n30 GOTO 10\n");
}

TEST_P(WithImgtool, GetReadsWhatImgtoolWrote) {
  ASSERT_TRUE(Run("create " + module_ + " " + image_ + " --tracks=80 --density=DD --name=IMG"));
  const size_t sizes[] = {1, 255, 2040, 2041, 100000};
  for (size_t size : sizes) {
    const std::string name = "G" + std::to_string(size) + ".DAT";
    Put(name, size);
    ASSERT_TRUE(Run("put " + module_ + " " + image_ + " " + name + " " + name));
  }
  folder_.Mkdir("out");
  const auto r = Kvr({"get", image_, "--all", "-o", folder_ / "out"});
  ASSERT_EQ(r.status, 0) << r.err;
  for (size_t size : sizes) {
    const std::string name = "G" + std::to_string(size) + ".DAT";
    EXPECT_EQ(folder_.Read("out/" + name), folder_.Read(name)) << name;
  }
  // Both count the free space alike.
  const std::string ours = Kvr({"dir", image_}).out;
  const auto theirs = test::RunShell("imgtool dir " + module_ + " " + image_);
  ASSERT_TRUE(theirs);
  const std::string free_bytes = ours.substr(ours.rfind("blocks, ") + 8);
  EXPECT_NE(theirs->find(free_bytes.substr(0, free_bytes.find(' ')) + " bytes free"),
            std::string::npos)
      << ours << *theirs;
}

INSTANTIATE_TEST_SUITE_P(Images, WithImgtool, ::testing::Values("fd", "sap"));

}  // namespace
}  // namespace kvr
