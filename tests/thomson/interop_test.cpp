// Interoperability with MAME's imgtool, an independent reader and writer of THOMSON disks.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>

#include "disk_fixture.h"
#include "harness/shell_command.h"
#include "thomson/catalogue.h"
#include "thomson/thomson.h"

namespace kvr {
namespace {

namespace fs = std::filesystem;
using test::HarnessWith;

using test::HaveImgtool;

std::optional<std::string> Shell(const std::string& command) {
  return test::RunShell(command);
}

class Interop : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    if (!HaveImgtool()) GTEST_SKIP() << "imgtool is not installed (Debian package mame-tools)";
    std::random_device rd;
    dir_ = fs::temp_directory_path() / ("kvr-interop-" + std::to_string(rd()));
    fs::create_directories(dir_);
    module_ = std::string("thom_") + GetParam();
    image_ = dir_ / (std::string("disk.") + GetParam());
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  // Puts a file of `size` pseudo-random bytes on the image as `name`.
  void Put(const std::string& name, size_t size) {
    const fs::path host = dir_ / name;
    std::ofstream out(host, std::ios::binary);
    std::mt19937 rng(static_cast<unsigned>(size));
    for (size_t i = 0; i < size; ++i) out.put(static_cast<char>(rng()));
    out.close();
    ASSERT_TRUE(Shell("imgtool put " + module_ + " '" + image_.string() + "' '" + host.string() +
                      "' " + name + " --ftype=M"));
  }
  fs::path dir_, image_;
  std::string module_;
};

TEST_P(Interop, DiskWrittenByImgtoolLoads) {
  ASSERT_TRUE(Shell("imgtool create " + module_ + " '" + image_.string() +
                    "' --tracks=80 --density=DD --name=IMG"));
  Put("HELLO.TXT", 12);
  Put("EXACT.BIN", 2040);
  Put("RAND.BIN", 5000);
  auto h = HarnessWith(test::TestDrive::Open(image_));
  ASSERT_EQ(LoadCatalogue(h->s), 2);
  const Catalogue& cat = h->s.vol.catalogue();
  struct Want {
    const char* name;
    int32_t size;
  } want[] = {{"HELLO   TXT", 12}, {"EXACT   BIN", 2040}, {"RAND    BIN", 5000}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(std::string(cat.entries[i].begin(), cat.entries[i].begin() + 11), want[i].name);
    EXPECT_EQ(cat.FileSize[i], want[i].size) << want[i].name;
  }
  // 158 free blocks less the 1 + 1 + 3 the files take.
  EXPECT_EQ(h->Text(3, 11, 18), "Libre  306 Koctets");
}

TEST_P(Interop, DiskWeFormatIsReadByImgtool) {
  {
    auto h = HarnessWith(test::TestDrive::Open(image_));
    h->term.Key(13);
    ASSERT_EQ(FormatThomsonDisk(h->s), 79);
    ASSERT_TRUE(h->floppy->Commit().ok);
  }
  auto dir = Shell("imgtool dir " + module_ + " '" + image_.string() + "'");
  ASSERT_TRUE(dir);
  EXPECT_NE(dir->find("0 File(s)"), std::string::npos) << *dir;
  EXPECT_NE(dir->find("322320 bytes free"), std::string::npos) << "158 blocks of 2040\n" << *dir;
  Put("DATA.BIN", 3000);
  auto h = HarnessWith(test::TestDrive::Open(image_));
  ASSERT_EQ(LoadCatalogue(h->s), 0);
  EXPECT_EQ(h->s.vol.catalogue().FileSize[0], 3000);
}

INSTANTIATE_TEST_SUITE_P(Images, Interop, ::testing::Values("fd", "sap"));

}  // namespace
}  // namespace kvr
