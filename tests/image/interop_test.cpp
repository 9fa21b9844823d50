// A disk written by MAME's imgtool, packed and written back onto a new disk: imgtool reads the
// same files from the copy.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <random>

#include "harness/harness.h"
#include "harness/shell_command.h"
#include "harness/temp_folder.h"
#include "image/image.h"
#include "core/error.h"

namespace kvr {
namespace {

using test::TempFolder;

using test::HaveImgtool;

bool Shell(const std::string& command) {
  return test::RunShell(command).has_value();
}

std::unique_ptr<test::Harness> Machine(const std::filesystem::path& disk, const TempFolder& c) {
  test::HarnessOptions o;
  o.mouse = false;
  o.floppy = test::TestDrive::Open(disk);
  o.mounts = {{'C', c.path()}};
  auto h = std::make_unique<test::Harness>(std::move(o));
  h->StartUp();
  return h;
}

TEST(ImageInterop, FilesImgtoolWroteSurviveTheRoundTrip) {
  if (!HaveImgtool()) GTEST_SKIP() << "imgtool is not installed (Debian package mame-tools)";
  TempFolder dir({"pc"});
  const std::string source = (dir / "source.fd").string(), copy = (dir / "copy.fd").string();
  ASSERT_TRUE(Shell("imgtool create thom_fd '" + source + "' --tracks=80 --density=DD --name=SRC"));
  std::mt19937 rng(7);
  auto put = [&](const std::string& name, size_t size) {
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(rng());
    dir.Write(name, bytes);
    return Shell("imgtool put thom_fd '" + source + "' '" + (dir / name).string() + "' " + name +
                 " --ftype=M");
  };
  // (imgtool's del is not used: after a del and a put, imgtool itself reads another file back
  // wrong from the source image.)
  ASSERT_TRUE(put("A.BIN", 12));
  ASSERT_TRUE(put("B.BIN", 5000));
  ASSERT_TRUE(put("C.BIN", 2040));
  ASSERT_TRUE(put("D.BIN", 30000));

  {
    auto h = Machine(source, dir);
    h->term.Keys("C:\\PC\\DISK").Key(13).Key(' ');
    ASSERT_NO_THROW(CompactDisk(h->s));
  }
  {
    auto h = Machine(copy, dir);
    h->term.Keys("C:\\PC\\DISK").Key(13).Key(' ').Key(13);
    ASSERT_NO_THROW(DecompactImage(h->s));
    ASSERT_TRUE(h->floppy->Commit().ok);
  }
  for (const char* name : {"A.BIN", "B.BIN", "C.BIN", "D.BIN"}) {
    const std::string back = (dir / (std::string("back-") + name)).string();
    ASSERT_TRUE(Shell("imgtool get thom_fd '" + copy + "' " + name + " '" + back + "'"));
    EXPECT_EQ(dir.Read(std::string("back-") + name), dir.Read(name)) << name;
  }
}

}  // namespace
}  // namespace kvr
