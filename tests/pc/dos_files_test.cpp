// The DOS file services over a host folder.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <functional>
#include <vector>

#include "harness/harness.h"
#include "harness/temp_folder.h"
#include "pc/dos.h"
#include "core/error.h"

namespace kvr {
namespace {

using test::TempFolder;

std::span<const uint8_t> Bytes(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

std::string ReadAll(DosFile& f) {
  std::string out;
  uint8_t buf[7];
  while (size_t n = f.Read(buf)) out.append(reinterpret_cast<char*>(buf), n);
  return out;
}

using test::ErrorOf;

// Drive C: is top/c; top/outside lies beside it and must stay out of reach.
class DosFiles : public ::testing::Test {
 protected:
  DosFiles() {
    top.Write("outside/SECRET.TXT", "secret");
    top.Write("SECRET.TXT", "secret");
  }
  test::TempFolder top{"c", "d"};
  Dos dos{{{'C', top / "c"}, {'D', top / "d"}}};
};

TEST_F(DosFiles, CreateWritesTheUpperCaseNameAndReplaces) {
  {
    DosFile f = dos.Create("game.bas");
    f.Write(Bytes("first version"));
  }
  EXPECT_EQ(top.Read("c/GAME.BAS"), "first version");
  EXPECT_FALSE(top.Exists("c/game.bas"));
  {
    DosFile f = dos.Create("GAME.BAS");
    f.Write(Bytes("two"));
    EXPECT_EQ(f.Length(), 3u);
    f.Close();
    EXPECT_FALSE(f.is_open());
  }
  EXPECT_EQ(top.Read("c/GAME.BAS"), "two") << "the new file starts empty";
}

TEST_F(DosFiles, ReadLengthAndEnd) {
  top.Write("c/DATA.BIN", std::string("ab\0cdefghijklmnop", 17));
  DosFile f = dos.OpenRead("C:\\data.bin");
  EXPECT_EQ(f.Length(), 17u);
  EXPECT_EQ(ReadAll(f), std::string("ab\0cdefghijklmnop", 17));
  uint8_t buf[4];
  EXPECT_EQ(f.Read(buf), 0u) << "past the end";
}

TEST_F(DosFiles, OpenReadWriteCreatesAMissingFileAndKeepsAnExistingOne) {
  {
    DosFile f = dos.OpenReadWrite("NEW.KVR");
    f.Write(Bytes("12345"));
  }
  EXPECT_EQ(top.Read("c/NEW.KVR"), "12345");
  {
    DosFile f = dos.OpenReadWrite("new.kvr");
    uint8_t two[2];
    ASSERT_EQ(f.Read(two), 2u);
    f.Write(Bytes("xy"));
    EXPECT_EQ(f.Length(), 5u);
  }
  EXPECT_EQ(top.Read("c/NEW.KVR"), "12xy5");
}

// Pieces of every size against the buffer's blocks: small ones across a block's end, one
// that fills it, large ones from inside a block and from its start.
TEST_F(DosFiles, BufferedWritesGiveTheSameBytes) {
  std::string expected;
  for (int i = 0; i < 500000; ++i) expected += static_cast<char>(i * 7 + (i >> 11));
  const size_t pieces[] = {255, 1, 65000, 280, 65536, 200000, 3, 70000};
  DosFile f = dos.Create("BIG.BIN");
  size_t at = 0;
  for (size_t n : pieces) {
    f.Write(Bytes(std::string_view(expected).substr(at, n)));
    at += n;
    EXPECT_EQ(f.Length(), at);
  }
  f.Write(Bytes(std::string_view(expected).substr(at)));
  f.Close();
  EXPECT_EQ(top.Read("c/BIG.BIN"), expected);

  // A read after writes sees the file as written, from the position they left.
  DosFile g = dos.OpenReadWrite("BIG.BIN");
  g.Write(Bytes("0123456789"));
  uint8_t five[5];
  ASSERT_EQ(g.Read(five), 5u);
  EXPECT_EQ(std::string(five, five + 5), expected.substr(10, 5));
  g.Write(Bytes("xy"));
  g.Close();
  EXPECT_EQ(top.Read("c/BIG.BIN"),
            "0123456789" + expected.substr(10, 5) + "xy" + expected.substr(17));
}

// Writes wait in a buffer; the failure of the write that takes them to the host is raised by
// whichever call makes it, with the write's own number, and the file is dropped at the close:
// the old one stays. The file system here refuses bytes past 1000 (a file size limit, EFBIG:
// disk full for DOS), in a child process.
TEST_F(DosFiles, BufferedWriteFailuresAreRaisedWithTheirNumber) {
  struct Case {
    const char* name;
    std::function<void(DosFile&)> writes;
  } cases[] = {
      {"small writes, at the close",
       [](DosFile& f) {
         const std::vector<uint8_t> sector(255, 'x');
         for (int i = 0; i < 8; ++i) f.Write(sector);
         f.Close();
       }},
      {"small writes, at the write that fills the buffer",
       [](DosFile& f) {
         const std::vector<uint8_t> sector(255, 'x');
         for (;;) f.Write(sector);
       }},
      {"a write larger than the buffer",
       [](DosFile& f) { f.Write(std::vector<uint8_t>(1 << 16)); }},
      {"small writes, at a read",
       [](DosFile& f) {
         f.Write(std::vector<uint8_t>(2000));
         uint8_t b[1];
         f.Read(b);
       }},
  };
  // In the child: the number the writes raise is its exit status.
  auto run = [this](const Case& c) {
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    limit.rlim_cur = limit.rlim_max = 1000;
    setrlimit(RLIMIT_FSIZE, &limit);
    DosFile f = dos.Create("FULL.BIN");
    const int error = ErrorOf([&] { c.writes(f); });
    ErrorOf([&] { f.Close(); });
    _exit(error);
  };
  top.Write("c/FULL.BIN", "old");
  for (const Case& c : cases) {
    EXPECT_EXIT(run(c), ::testing::ExitedWithCode(61), "") << c.name;
    EXPECT_EQ(top.Read("c/FULL.BIN"), "old") << c.name;
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(top / "c"), {}), 1) << c.name;
  }
}

// A file created for writing gets its name at the close, in place of the old file, which it
// takes the permissions of; until then the old file is whole. Discard drops it.
TEST_F(DosFiles, FilesCreatedForWritingAreNamedAtTheClose) {
  top.Write("c/OLD.TXT", "old");
  std::filesystem::permissions(top / "c/OLD.TXT", std::filesystem::perms(0640));
  auto entries = [&] { return std::distance(std::filesystem::directory_iterator(top / "c"), {}); };
  {
    DosFile f = dos.Create("OLD.TXT");
    f.Write(Bytes("new"));
    EXPECT_EQ(top.Read("c/OLD.TXT"), "old");
    DosFile g = dos.OpenReadWrite("NEW.TXT");
    g.Write(Bytes("made"));
    EXPECT_FALSE(top.Exists("c/NEW.TXT"));
    EXPECT_EQ(entries(), 1);
    f.Close();
    EXPECT_EQ(top.Read("c/OLD.TXT"), "new");
  }
  EXPECT_EQ(top.Read("c/NEW.TXT"), "made") << "named as it is destroyed";
  EXPECT_EQ(std::filesystem::status(top / "c/OLD.TXT").permissions(), std::filesystem::perms(0640));
  {
    DosFile f = dos.Create("OLD.TXT");
    f.Write(std::vector<uint8_t>(100000, 'x'));
    f.Discard();
    EXPECT_FALSE(f.is_open());
    dos.Create("GONE.TXT").Discard();
  }
  EXPECT_EQ(top.Read("c/OLD.TXT"), "new");
  EXPECT_EQ(entries(), 2) << "nothing left of the dropped files";
  {
    DosFile f = dos.Create("NEW.TXT");
    f.Write(Bytes("at the end"));
    dos.CloseAll();
  }
  EXPECT_EQ(top.Read("c/NEW.TXT"), "at the end") << "named as the program ends";
}

TEST_F(DosFiles, HostNamesAreReachedThroughTheirDosNames) {
  top.Write("c/readme.txt", "lower");
  top.Write("c/Long File Name.text", "long");
  top.Write("c/sub dir/café.bas", "accent");
  {
    DosFile f = dos.OpenRead("README.TXT");
    EXPECT_EQ(ReadAll(f), "lower");
  }
  {
    DosFile f = dos.OpenRead("longfi~1.tex");
    EXPECT_EQ(ReadAll(f), "long");
  }
  {
    DosFile f = dos.OpenRead("SUBDIR~1\\CAF_~1.BAS");
    EXPECT_EQ(ReadAll(f), "accent");
  }
  // Writing to an alias replaces that host file; no second file appears.
  { dos.Create("LONGFI~1.TEX").Write(Bytes("new")); }
  EXPECT_EQ(top.Read("c/Long File Name.text"), "new");
  EXPECT_FALSE(top.Exists("c/LONGFI~1.TEX"));
  { dos.Create("readme.txt").Write(Bytes("again")); }
  EXPECT_EQ(top.Read("c/readme.txt"), "again");
  EXPECT_FALSE(top.Exists("c/README.TXT"));
}

TEST_F(DosFiles, NamesWithBytesAbove127RoundTrip) {
  // "PRÉ.TXT" in code page 437; DOS does not change the case of such bytes.
  { dos.Create("pr\x90.txt").Write(Bytes("e acute")); }
  EXPECT_EQ(top.Read("c/PRÉ.TXT"), "e acute");
  DosFile f = dos.OpenRead("PR\x90.TXT");
  EXPECT_EQ(ReadAll(f), "e acute");
}

TEST_F(DosFiles, ErrorNumbers) {
  top.Write("c/GAMES/TO8.BAS", "x");
  struct Case {
    const char* name;
    int error;
  } cases[] = {
      {"MISSING.TXT", 53},
      {"NOWHERE\\TO8.BAS", 76},
      {"GAMES\\TO8.BAS\\X", 76},  // a file used as a folder
      {"A+B.TXT", 64},
      {"TOOLONGNAME.TXT", 64},
      {"NAME.TEXT", 64},
      {"A.B.C", 64},
      {"", 64},
      {"GAMES\\", 64},
      {"GAMES\\..", 64},
      {"BAD|DIR\\TO8.BAS", 76},
      {"GAMES\\\\TO8.BAS", 76},
      {"GAMES", 75},  // a folder opened as a file
      {"A:GAME.BAS", 71},
      {"b:\\GAME.BAS", 71},
      {"Q:\\GAME.BAS", 76},
      {"1:GAME.BAS", 64},
      {"A\x01.TXT", 64},
      {"A B.TXT", 64},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ErrorOf([&] { dos.OpenRead(c.name); }), c.error) << '"' << c.name << '"';
  EXPECT_EQ(ErrorOf([&] { dos.Create("GAMES"); }), 75);
  EXPECT_EQ(ErrorOf([&] { dos.Create("NOWHERE\\X.TXT"); }), 76);
  EXPECT_EQ(ErrorOf([&] { dos.OpenReadWrite("A:X.KVR"); }), 71);
}

TEST_F(DosFiles, ModeAndHandleErrors) {
  top.Write("c/R.TXT", "r");
  DosFile r = dos.OpenRead("R.TXT");
  EXPECT_EQ(ErrorOf([&] { r.Write(Bytes("no")); }), 54);
  dos.CloseAll();
  uint8_t buf[1];
  EXPECT_EQ(ErrorOf([&] { r.Read(buf); }), 52) << "CloseAll closed it";
  DosFile none;
  EXPECT_EQ(ErrorOf([&] { none.Read(buf); }), 52);

  std::vector<DosFile> open;
  int error = ErrorOf([&] {
    for (int i = 0; i < 30; ++i) open.push_back(dos.OpenRead("R.TXT"));
  });
  EXPECT_EQ(error, 67);
  EXPECT_EQ(open.size(), 15u);
  open.clear();
  EXPECT_NO_THROW(dos.OpenRead("R.TXT")) << "closing gives the handles back";
}

// A file no permission bit lets anyone write is read-only, for root too: listed with
// attribute 01h, refused for writing, left as it was.
TEST_F(DosFiles, ReadOnlyFilesGive70) {
  top.Write("c/RO.TXT", "ro");
  top.Write("c/RW.TXT", "rw");
  std::filesystem::permissions(top / "c/RO.TXT", std::filesystem::perms(0444));
  EXPECT_EQ(ErrorOf([&] { dos.Create("RO.TXT"); }), 70);
  EXPECT_EQ(ErrorOf([&] { dos.OpenReadWrite("RO.TXT"); }), 70);
  EXPECT_NO_THROW(dos.OpenRead("RO.TXT"));
  EXPECT_EQ(top.Read("c/RO.TXT"), "ro");
  std::array<uint8_t, 43> dta{};
  dos.SetDta(dta);
  ASSERT_TRUE(dos.FindFirst("RO.TXT", 0));
  EXPECT_EQ(dta[21], 0x21);
  ASSERT_TRUE(dos.FindFirst("RW.TXT", 0));
  EXPECT_EQ(dta[21], 0x20);
}

TEST_F(DosFiles, NoPathLeavesTheMountedFolder) {
  top.Write("c/SUB/IN.TXT", "in");
  struct Case {
    const char* path;
    int error;  // what the same path gives from inside the drive
  } escapes[] = {
      {"..\\SECRET.TXT", 53},         {"..\\..\\..\\SECRET.TXT", 53},
      {"C:\\..\\..\\SECRET.TXT", 53}, {"SUB\\..\\..\\SECRET.TXT", 53},
      {"../outside/SECRET.TXT", 76},  {"\\..\\OUTSIDE\\SECRET.TXT", 76},
  };
  for (const auto& c : escapes)
    EXPECT_EQ(ErrorOf([&] { dos.OpenRead(c.path); }), c.error) << c.path;
  // A host absolute path is a DOS path from the root of the drive.
  const std::string absolute = (top / "outside/SECRET.TXT").string();
  EXPECT_EQ(ErrorOf([&] { dos.OpenRead(absolute); }), 76);
  { dos.Create("..\\..\\ESCAPE.TXT").Write(Bytes("x")); }
  EXPECT_EQ(top.Read("c/ESCAPE.TXT"), "x") << "\"..\" stops at the root";
  EXPECT_FALSE(top.Exists("ESCAPE.TXT"));
  { dos.Create("SUB\\..\\..\\IN.TXT").Write(Bytes("y")); }
  EXPECT_EQ(top.Read("c/IN.TXT"), "y");
}

TEST_F(DosFiles, LinksAreFollowedOnlyInsideTheDrive) {
  top.Write("c/REAL/FILE.TXT", "inside");
  std::filesystem::create_symlink(top / "c/REAL/FILE.TXT", top / "c/LINK.TXT");
  std::filesystem::create_directory_symlink(top / "c/REAL", top / "c/LINKDIR");
  std::filesystem::create_symlink(top / "outside/SECRET.TXT", top / "c/OUT.TXT");
  std::filesystem::create_directory_symlink(top / "outside", top / "c/OUTDIR");
  std::filesystem::create_symlink(top / "c/GONE.TXT", top / "c/DANGLING.TXT");
  {
    DosFile f = dos.OpenRead("LINK.TXT");
    EXPECT_EQ(ReadAll(f), "inside");
  }
  {
    DosFile f = dos.OpenRead("LINKDIR\\FILE.TXT");
    EXPECT_EQ(ReadAll(f), "inside");
  }
  EXPECT_EQ(ErrorOf([&] { dos.OpenRead("OUT.TXT"); }), 70);
  EXPECT_EQ(ErrorOf([&] { dos.Create("OUT.TXT"); }), 70);
  EXPECT_EQ(ErrorOf([&] { dos.OpenRead("OUTDIR\\SECRET.TXT"); }), 70);
  EXPECT_EQ(ErrorOf([&] { dos.Create("OUTDIR\\NEW.TXT"); }), 70);
  EXPECT_EQ(ErrorOf([&] { dos.Create("DANGLING.TXT"); }), 70);
  EXPECT_FALSE(top.Exists("c/GONE.TXT"));
  EXPECT_EQ(top.Read("outside/SECRET.TXT"), "secret");
  EXPECT_FALSE(top.Exists("outside/NEW.TXT"));
}

TEST_F(DosFiles, DevicesAndPipesAreNoFiles) {
  ASSERT_EQ(mkfifo((top / "c/PIPE").c_str(), 0600), 0);
  // Opening a pipe must neither hang nor read it.
  EXPECT_EQ(ErrorOf([&] { dos.OpenRead("PIPE"); }), 75);
  EXPECT_EQ(ErrorOf([&] { dos.Create("PIPE"); }), 75);
}

TEST_F(DosFiles, RenameAndDelete) {
  top.Write("c/A.TMP", "a");
  top.Write("c/B.KVR", "old");
  dos.Rename("A.TMP", "B.KVR");
  EXPECT_EQ(top.Read("c/B.KVR"), "a");
  EXPECT_FALSE(top.Exists("c/A.TMP"));
  dos.Rename("b.kvr", "C.KVR");
  EXPECT_EQ(top.Read("c/C.KVR"), "a");
  EXPECT_EQ(ErrorOf([&] { dos.Rename("NONE.TMP", "X.TMP"); }), 53);
  EXPECT_EQ(ErrorOf([&] { dos.Rename("C.KVR", "D:X.KVR"); }), 74);
  top.Mkdir("c/FOLDER");
  EXPECT_EQ(ErrorOf([&] { dos.Rename("C.KVR", "FOLDER"); }), 75);

  dos.Delete("c.kvr");
  EXPECT_FALSE(top.Exists("c/C.KVR"));
  EXPECT_EQ(ErrorOf([&] { dos.Delete("C.KVR"); }), 53);
  EXPECT_EQ(ErrorOf([&] { dos.Delete("FOLDER"); }), 75);
  EXPECT_EQ(ErrorOf([&] { dos.Delete("A:X"); }), 71);
}

TEST_F(DosFiles, FilesFollowTheCurrentDriveAndDirectory) {
  top.Write("d/GAMES/TO8.BAS", "on d");
  dos.SelectDrive(3);
  ASSERT_EQ(dos.ChangeDirectory("GAMES"), 0);
  {
    DosFile f = dos.OpenRead("TO8.BAS");
    EXPECT_EQ(ReadAll(f), "on d");
  }
  { dos.Create("C:NEW.TXT").Write(Bytes("c")); }
  EXPECT_EQ(top.Read("c/NEW.TXT"), "c");
}

TEST(Dos, TodayIsTheLocalDate) {
  Dos dos;
  const DosDate d = dos.Today();
  time_t now = time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  // Midnight may pass between the two readings.
  if (d.day != local.tm_mday) GTEST_SKIP() << "the date changed during the test";
  EXPECT_EQ(d.year, local.tm_year + 1900);
  EXPECT_EQ(d.month, local.tm_mon + 1);
}

TEST(Dos, MountChecks) {
  TempFolder top;
  top.Write("FILE", "x");
  EXPECT_THROW(Dos({{'C', top / "FILE"}}), std::runtime_error);
  EXPECT_THROW(Dos({{'C', top / "none"}}), std::runtime_error);
  EXPECT_THROW(Dos({{'A', top.path()}}), std::runtime_error);
  EXPECT_NO_THROW(Dos({{'z', top.path()}}));
}

}  // namespace
}  // namespace kvr
