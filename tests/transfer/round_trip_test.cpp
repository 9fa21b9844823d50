// Files copied onto a THOMSON disk and transferred back, by us and by an independent THOMSON
// tool (MAME's imgtool, module thom_fd).

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include "harness/shell_command.h"
#include "thomson/catalogue.h"
#include "thomson/thomson.h"
#include "transfer/to_pc.h"
#include "transfer/transfer.h"
#include "transfer_fixture.h"

namespace kvr {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::Pattern;
using test::Rig;

constexpr uint32_t kSizes[] = {0,    1,    254,  255,  256,  2039,  2040,
                               2041, 4080, 4081, 5000, 8161, 20000, 65535};

std::string NameFor(size_t i) {
  return "R" + std::to_string(i) + ".B" + std::to_string(i % 10);
}

// Copies every size onto the disk in drive A:, types 1 to 6 in turn.
void CopyAll(Rig& r) {
  for (size_t i = 0; i < std::size(kSizes); ++i) {
    r.pc.Write(NameFor(i), test::AsString(Pattern(kSizes[i], static_cast<uint32_t>(i))));
    r.h->term.Key(static_cast<uint8_t>('1' + i % 6)).Key(' ');
    CopyPcFile(r.s(), NameFor(i));
  }
}

// Transfers every file of the disk in drive A: to C:\OUT.
void TransferAll(Rig& r) {
  r.pc.Mkdir("OUT");
  const int16_t n = LoadCatalogue(r.s());
  for (int i = 0; i <= n; ++i) r.s().vol.catalogue().Selected[i] = -1;
  r.h->term.Keys("C:\\OUT\\").Key(13);
  TransferToPc(r.s(), n);
}

TEST(RoundTrip, CopiedFilesComeBackIdentical) {
  Rig r;
  CopyAll(r);
  TransferAll(r);
  for (size_t i = 0; i < std::size(kSizes); ++i)
    EXPECT_EQ(r.pc.Read("OUT/" + NameFor(i)),
              test::AsString(Pattern(kSizes[i], static_cast<uint32_t>(i))))
        << NameFor(i) << ", " << kSizes[i] << " bytes";
  // Types 1-6 in turn: bytes 11 and 12 of each entry.
  const uint8_t types[][2] = {{0, 0x00}, {0, 0xFF}, {1, 0xFF}, {2, 0x00}, {3, 0xFF}, {10, 0x00}};
  for (size_t i = 0; i < std::size(kSizes); ++i) {
    EXPECT_EQ(r.Slot(static_cast<int>(i))[11], types[i % 6][0]) << i;
    EXPECT_EQ(r.Slot(static_cast<int>(i))[12], types[i % 6][1]) << i;
  }
}

using test::HaveImgtool;

std::optional<std::string> Shell(const std::string& command) {
  return test::RunShell(command);
}

class Imgtool : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveImgtool()) GTEST_SKIP() << "imgtool is not installed (Debian package mame-tools)";
    ASSERT_TRUE(Shell("imgtool create thom_fd '" + Image() + "' --tracks=80 --density=DD"));
  }
  std::string Image() const { return (work_.path() / "disk.fd").string(); }
  std::string Host(const std::string& name) const { return (work_.path() / name).string(); }
  test::TempFolder work_;
};

TEST_F(Imgtool, ReadsBackWhatWeCopy) {
  // imgtool ends its directory with FFh and zeros: our entries must go where it looks.
  std::FILE* f = std::fopen(Host("first.txt").c_str(), "wb");
  std::fputs("written by imgtool\n", f);
  std::fclose(f);
  ASSERT_TRUE(Shell("imgtool put thom_fd '" + Image() + "' '" + Host("first.txt") +
                    "' FIRST.TXT --ftype=A"));
  {
    Rig r(test::TestDrive::Open(Image()));
    CopyAll(r);
    ASSERT_TRUE(r.drive().Commit().ok);
  }
  auto dir = Shell("imgtool dir thom_fd '" + Image() + "'");
  ASSERT_TRUE(dir);
  EXPECT_NE(dir->find(std::to_string(std::size(kSizes) + 1) + " File(s)"), std::string::npos)
      << *dir;
  for (size_t i = 0; i < std::size(kSizes); ++i) {
    const std::string out = Host("got" + std::to_string(i));
    ASSERT_TRUE(Shell("imgtool get thom_fd '" + Image() + "' " + NameFor(i) + " '" + out + "'"));
    std::ifstream in(out, std::ios::binary);
    const std::string got(std::istreambuf_iterator<char>(in), {});
    EXPECT_EQ(got, test::AsString(Pattern(kSizes[i], static_cast<uint32_t>(i))))
        << NameFor(i) << ", " << kSizes[i] << " bytes";
  }
  // The date bytes of our entry (slot 1) in the order imgtool writes them (slot 0), same day.
  ASSERT_TRUE(Shell("imgtool readsector thom_fd '" + Image() + "' 20 0 3 '" + Host("s3") + "'"));
  std::ifstream in(Host("s3"), std::ios::binary);
  const std::string sector(std::istreambuf_iterator<char>(in), {});
  ASSERT_EQ(sector.size(), 256u);
  EXPECT_EQ(sector.substr(24, 3), sector.substr(32 + 24, 3));
}

TEST_F(Imgtool, WeTransferWhatItWrites) {
  const uint32_t sizes[] = {0, 1, 255, 256, 2040, 2041, 2295, 5000, 30000};
  for (uint32_t size : sizes) {
    const std::string name = "I" + std::to_string(size) + ".BIN";
    const Bytes data = Pattern(size, size + 7);
    std::FILE* f = std::fopen(Host(name).c_str(), "wb");
    if (size) std::fwrite(data.data(), 1, data.size(), f);
    std::fclose(f);
    ASSERT_TRUE(
        Shell("imgtool put thom_fd '" + Image() + "' '" + Host(name) + "' " + name + " --ftype=M"));
  }
  Rig r(test::TestDrive::Open(Image()));
  TransferAll(r);
  for (uint32_t size : sizes) {
    const std::string name = "I" + std::to_string(size) + ".BIN";
    EXPECT_EQ(r.pc.Read("OUT/" + name), test::AsString(Pattern(size, size + 7))) << name;
  }
}

}  // namespace
}  // namespace kvr
