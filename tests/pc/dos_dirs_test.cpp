// The DOS drive and directory services: current drive and directory, find first / next.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <ctime>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "harness/temp_folder.h"
#include "pc/dos.h"
#include "core/error.h"

namespace kvr {
namespace {

using test::TempFolder;

std::string Cwd(const Dos& dos, uint8_t drive = 0) {
  std::string p;
  EXPECT_EQ(dos.GetCurrentDirectory(drive, p), 0);
  return p;
}

// The DTA name field up to its NUL.
std::string NameOf(const std::array<uint8_t, 43>& dta) {
  std::string n(reinterpret_cast<const char*>(dta.data() + 30), 13);
  return n.substr(0, n.find('\0'));
}

uint16_t Word(const std::array<uint8_t, 43>& dta, int at) {
  return static_cast<uint16_t>(dta[at] | (dta[at + 1] << 8));
}

uint32_t Size(const std::array<uint8_t, 43>& dta) {
  return Word(dta, 26) | (static_cast<uint32_t>(Word(dta, 28)) << 16);
}

void SetLocalTime(const std::filesystem::path& p, int y, int mo, int d, int h, int mi, int s) {
  tm t{};
  t.tm_year = y - 1900, t.tm_mon = mo - 1, t.tm_mday = d;
  t.tm_hour = h, t.tm_min = mi, t.tm_sec = s, t.tm_isdst = -1;
  timespec times[2] = {{mktime(&t), 0}, {mktime(&t), 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

class DosDirs : public ::testing::Test {
 protected:
  DosDirs() {
    top.Write("c/GAME.BAS", "10 PRINT");
    top.Write("c/game2.bas", "20");
    top.Write("c/DATA", "no extension");
    top.Write("c/README.TXT", "");
    top.Write("c/Long Name.txt", "long");
    top.Write("c/.hidden", "h");
    top.Write("c/SUBDIR/INNER.BAS", "inner");
    top.Write("c/GAMES/TO8/X.BAS", "x");
    top.Write("outside/SECRET.TXT", "s");
    dos.SetDta(dta);
  }
  // Every name the scan returns, in order.
  std::vector<std::string> Scan(std::string_view pattern, uint16_t attr = 0x10) {
    std::vector<std::string> names;
    for (bool found = dos.FindFirst(pattern, attr); found; found = dos.FindNext())
      names.push_back(NameOf(dta));
    return names;
  }
  // The names a scan returns, sorted, once checked that the order is the same at every scan,
  // that no name comes twice, and that "." and ".." come first when they come at all.
  std::vector<std::string> Listed(std::string_view pattern, uint16_t attr = 0x10) {
    std::vector<std::string> names = Scan(pattern, attr);
    EXPECT_EQ(Scan(pattern, attr), names) << pattern << ": another order";
    size_t dots = 0;
    while (dots < names.size() && (names[dots] == "." || names[dots] == "..")) ++dots;
    EXPECT_EQ(std::count(names.begin() + dots, names.end(), "."), 0) << pattern;
    EXPECT_EQ(std::count(names.begin() + dots, names.end(), ".."), 0) << pattern;
    std::sort(names.begin() + dots, names.end());
    EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end()) << pattern;
    return names;
  }

  TempFolder top{"c", "d"};
  Dos dos{{{'C', top / "c"}, {'D', top / "d"}}};
  std::array<uint8_t, 43> dta{};
};

TEST_F(DosDirs, SelectDrive) {
  EXPECT_EQ(dos.CurrentDrive(), 2);
  struct Case {
    uint8_t drive;
    uint8_t after;
  } cases[] = {{3, 3}, {16, 3}, {26, 3}, {240, 3}, {2, 2}, {0, 0}, {1, 1}, {25, 1}, {2, 2}};
  for (const auto& c : cases) {
    dos.SelectDrive(c.drive);
    EXPECT_EQ(dos.CurrentDrive(), c.after) << int(c.drive);
  }
  std::string p;
  EXPECT_EQ(dos.GetCurrentDirectory(17, p), 15) << "Q: has no folder";
  EXPECT_EQ(dos.GetCurrentDirectory(27, p), 15);
  EXPECT_EQ(dos.GetCurrentDirectory(1, p), 0) << "A: exists";
}

TEST_F(DosDirs, ChangeDirectory) {
  struct Case {
    std::string_view path;
    int code;
    const char* cwd;  // of C: afterwards
  } cases[] = {
      {"games", 0, "GAMES"},
      {"TO8", 0, "GAMES\\TO8"},
      {"..", 0, "GAMES"},
      {"\\", 0, ""},
      {"..\\..\\..", 0, ""},
      {"C:\\GAMES\\TO8", 0, "GAMES\\TO8"},
      {"\\..\\..\\SUBDIR", 0, "SUBDIR"},
      {"/games/to8", 0, "GAMES\\TO8"},
      {"\\NOWHERE", 3, "GAMES\\TO8"},
      {"\\GAMES\\", 3, "GAMES\\TO8"},
      {"\\GAME.BAS", 3, "GAMES\\TO8"},
      {"\\LONG NAME", 3, "GAMES\\TO8"},
      {"", 3, "GAMES\\TO8"},
      {"C:", 3, "GAMES\\TO8"},
      {"Q:\\", 3, "GAMES\\TO8"},
      {std::string_view("\0:\\", 3), 3, "GAMES\\TO8"},  // the letter of no drive
      {"..\\..\\OUTSIDE", 3, "GAMES\\TO8"},
      {"C:\\", 0, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dos.ChangeDirectory(c.path), c.code) << c.path;
    EXPECT_EQ(Cwd(dos, 3), c.cwd) << c.path;
  }
  // A drive letter changes that drive's directory, not the current drive.
  top.Mkdir("d/WORK");
  EXPECT_EQ(dos.ChangeDirectory("d:work"), 0);
  EXPECT_EQ(dos.CurrentDrive(), 2);
  EXPECT_EQ(Cwd(dos, 4), "WORK");
  EXPECT_EQ(Cwd(dos), "");
}

TEST_F(DosDirs, TheFloppyIsNotReady) {
  auto error = [](auto f) {
    try {
      f();
    } catch (const NumberedError& e) {
      return e.number();
    }
    return 0;
  };
  EXPECT_EQ(error([&] { dos.ChangeDirectory("A:\\"); }), 71);
  EXPECT_EQ(error([&] { dos.FindFirst("B:????????.???", 0x10); }), 71);
  dos.SelectDrive(0);
  EXPECT_EQ(error([&] { dos.FindFirst("????????.???", 0x10); }), 71);
  EXPECT_EQ(Cwd(dos), "") << "DOS knows the floppy's directory without reading it";
}

TEST_F(DosDirs, LinksStayInsideTheDrive) {
  std::filesystem::create_directory_symlink(top / "outside", top / "c/OUT");
  std::filesystem::create_directory_symlink(top / "c/GAMES", top / "c/G");
  EXPECT_EQ(dos.ChangeDirectory("OUT"), 5);
  EXPECT_EQ(dos.ChangeDirectory("G\\TO8"), 0);
  EXPECT_EQ(Cwd(dos), "G\\TO8");
  EXPECT_EQ(Scan("????????.???"), (std::vector<std::string>{".", "..", "X.BAS"}));
  EXPECT_EQ(dos.ChangeDirectory("\\"), 0);
  // A link back to the root is the root: no ".." leads above it.
  std::filesystem::create_directory_symlink(top / "c", top / "c/SELF");
  EXPECT_EQ(Listed("SELF\\????????.BAS"), (std::vector<std::string>{"GAME.BAS", "GAME2.BAS"}));
  EXPECT_EQ(Listed("SELF\\????????."),
            (std::vector<std::string>{"DATA", "G", "GAMES", "SELF", "SUBDIR"}));
}

TEST_F(DosDirs, AccessDenied) {
  if (geteuid() == 0) GTEST_SKIP() << "root ignores folder permissions";
  top.Mkdir("c/LOCKED");
  std::filesystem::permissions(top / "c/LOCKED", std::filesystem::perms::none);
  EXPECT_EQ(dos.ChangeDirectory("LOCKED"), 5);
}

TEST_F(DosDirs, PathLengthLimit) {
  const std::string base = "AAAAAAAA.AAA/BBBBBBBB.BBB/CCCCCCCC.CCC/DDDDDDDD.DDD/";
  top.Mkdir("c/" + base + "EEEEEEE.EEE");
  top.Mkdir("c/" + base + "EEEEEEEE.EEE");
  std::string dos_base = base;
  std::replace(dos_base.begin(), dos_base.end(), '/', '\\');
  EXPECT_EQ(dos.ChangeDirectory("\\" + dos_base + "EEEEEEEE.EEE"), 3) << "64 characters";
  EXPECT_EQ(Cwd(dos), "");
  EXPECT_EQ(dos.ChangeDirectory("\\" + dos_base + "EEEEEEE.EEE"), 0) << "63 characters";
  EXPECT_EQ(Cwd(dos).size(), 63u);
}

TEST_F(DosDirs, ScanFilterAndAttributes) {
  const std::vector<std::string> all = {"DATA",         "GAME.BAS",   "GAME2.BAS", "GAMES",
                                        "LONGNA~1.TXT", "README.TXT", "SUBDIR"};
  EXPECT_EQ(Listed("????????.???"), all);
  EXPECT_EQ(Listed("????????.bas"), (std::vector<std::string>{"GAME.BAS", "GAME2.BAS"}));
  EXPECT_EQ(Listed("????????.BaS"), (std::vector<std::string>{"GAME.BAS", "GAME2.BAS"}));
  EXPECT_EQ(Listed("????????.???", 0), (std::vector<std::string>{"DATA", "GAME.BAS", "GAME2.BAS",
                                                                 "LONGNA~1.TXT", "README.TXT"}));
  EXPECT_EQ(Listed("????????.txt"), (std::vector<std::string>{"LONGNA~1.TXT", "README.TXT"}));
  EXPECT_EQ(Listed("????????.kvr"), std::vector<std::string>{});
  EXPECT_EQ(Listed("SUBDIR\\????????.???"), (std::vector<std::string>{".", "..", "INNER.BAS"}));
  EXPECT_EQ(Listed("\\SUBDIR\\????????.bas"), (std::vector<std::string>{"INNER.BAS"}));
  EXPECT_EQ(Listed("..\\..\\????????.???"), all) << "\"..\" stops at the root";
  EXPECT_EQ(Listed("NOWHERE\\*.*"), std::vector<std::string>{});
  EXPECT_EQ(Listed("Q:*.*"), std::vector<std::string>{});
  EXPECT_EQ(Listed("A+B.*"), std::vector<std::string>{});
  ASSERT_EQ(dos.ChangeDirectory("SUBDIR"), 0);
  EXPECT_EQ(Listed("????????.???"), (std::vector<std::string>{".", "..", "INNER.BAS"}));
  EXPECT_EQ(Listed("????????.???", 0), (std::vector<std::string>{"INNER.BAS"}));
}

// Whatever names the host gives, each entry is listed once under a name of its own, and that
// name opens that entry.
TEST_F(DosDirs, EveryListedNameOpensItsOwnFile) {
  TempFolder mixed{"m"};
  std::vector<std::string> host = {"UPPER.BAS", "lower.bas",  "Twin.Txt",
                                   "twin.txt",  "TWIN~1.TXT", "café.bas",
                                   "a.b.c",     "name.",      "with space.txt"};
  for (int i = 0; i < 12; ++i) host.push_back("long file name " + std::to_string(i) + ".txt");
  for (const auto& h : host) mixed.Write("m/" + h, h);
  mixed.Write("m/long folder name/INSIDE.TXT", "inside");
  Dos d({{'C', mixed / "m"}});
  d.SetDta(dta);
  std::vector<std::string> listed;
  for (bool f = d.FindFirst("*.*", 0); f; f = d.FindNext()) listed.push_back(NameOf(dta));
  std::set<std::string> contents;
  for (const auto& name : listed) {
    DosFile f = d.OpenRead(name);
    std::string content(64, '\0');
    content.resize(f.Read({reinterpret_cast<uint8_t*>(content.data()), content.size()}));
    EXPECT_TRUE(contents.insert(content).second) << name << " opens " << content << " again";
  }
  EXPECT_EQ(contents, std::set<std::string>(host.begin(), host.end()));
  EXPECT_EQ(std::count(listed.begin(), listed.end(), "UPPER.BAS"), 1);
  EXPECT_EQ(std::count(listed.begin(), listed.end(), "LOWER.BAS"), 1);
  EXPECT_EQ(std::count(listed.begin(), listed.end(), "TWIN.TXT"), 1);
  EXPECT_EQ(std::count(listed.begin(), listed.end(), "LONGF~10.TXT"), 1);
  {
    DosFile f = d.OpenRead("twin.txt");
    std::string content(8, '\0');
    content.resize(f.Read({reinterpret_cast<uint8_t*>(content.data()), content.size()}));
    EXPECT_EQ(content, "Twin.Txt") << "the lowest in byte order keeps the name";
  }
  ASSERT_TRUE(d.FindFirst("LONGFO*.*", 0x10));
  EXPECT_EQ(NameOf(dta), "LONGFO~1");
  ASSERT_EQ(d.ChangeDirectory(NameOf(dta)), 0);
  EXPECT_NO_THROW(d.OpenRead("INSIDE.TXT"));
}

TEST_F(DosDirs, FindRecordFields) {
  SetLocalTime(top / "c/GAME.BAS", 1995, 3, 7, 14, 35, 58);
  SetLocalTime(top / "c/SUBDIR", 2044, 1, 1, 0, 0, 0);
  SetLocalTime(top / "c/DATA", 1975, 6, 1, 12, 0, 0);
  ASSERT_TRUE(dos.FindFirst("GAME.BAS", 0x10));
  EXPECT_EQ(Word(dta, 22), 0x747D);
  EXPECT_EQ(Word(dta, 24), 0x1E67);
  EXPECT_EQ(Size(dta), 8u);
  EXPECT_EQ(dta[21], 0x20);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(dta.data() + 30), 13),
            std::string("GAME.BAS\0\0\0\0\0", 13));
  ASSERT_TRUE(dos.FindFirst("SUBDIR", 0x10));
  EXPECT_EQ(Word(dta, 24), 0x8021);
  EXPECT_EQ(Word(dta, 22), 0);
  EXPECT_EQ(Size(dta), 0u);
  EXPECT_EQ(dta[21], 0x10);
  ASSERT_TRUE(dos.FindFirst("DATA", 0x10));
  EXPECT_EQ(Word(dta, 24), 0x0021) << "before 1980: the first DOS date";

  top.Write("c/ABCDEFGH.XYZ", "12");
  ASSERT_TRUE(dos.FindFirst("*.XYZ", 0x10));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(dta.data() + 30), 13),
            std::string("ABCDEFGH.XYZ\0", 13));

  // A file above 4 GiB shows the largest size DOS can hold.
  const auto big = top / "c/BIG.IMG";
  { std::ofstream(big).put('x'); }
  if (truncate(big.c_str(), (5LL << 30)) != 0) GTEST_SKIP() << "no sparse files here";
  ASSERT_TRUE(dos.FindFirst("BIG.IMG", 0x10));
  EXPECT_EQ(Size(dta), 0xFFFFFFFFu);
}

TEST_F(DosDirs, ScanStateLivesInTheDta) {
  EXPECT_FALSE(dos.FindNext()) << "no scan yet";
  ASSERT_TRUE(dos.FindFirst("????????.bas", 0x10));
  const std::string first = NameOf(dta);
  const std::string second = first == "GAME.BAS" ? "GAME2.BAS" : "GAME.BAS";
  const std::array<uint8_t, 43> state = dta;
  std::array<uint8_t, 43> other{};
  dos.SetDta(other);
  EXPECT_FALSE(dos.FindNext()) << "another DTA holds no scan";
  dos.SetDta(dta);
  ASSERT_TRUE(dos.FindNext());
  EXPECT_EQ(NameOf(dta), second);
  // An older copy of the DTA takes the scan back to where it was.
  dta = state;
  ASSERT_TRUE(dos.FindNext());
  EXPECT_EQ(NameOf(dta), second);
  EXPECT_FALSE(dos.FindNext());
  EXPECT_FALSE(dos.FindNext()) << "the end stays the end";
  // Restoring the state of the first entry does not bring a finished scan back.
  dta = state;
  EXPECT_FALSE(dos.FindNext());
}

TEST_F(DosDirs, EntriesRemovedDuringTheScanAreSkipped) {
  const std::vector<std::string> order = Scan("????????.???", 0);
  ASSERT_EQ(order.size(), 5u);
  auto host_of = [](const std::string& dos) -> std::string {
    return dos == "GAME2.BAS"      ? "c/game2.bas"
           : dos == "LONGNA~1.TXT" ? "c/Long Name.txt"
                                   : "c/" + dos;
  };
  ASSERT_TRUE(dos.FindFirst("????????.???", 0));
  EXPECT_EQ(NameOf(dta), order[0]);
  ASSERT_TRUE(std::filesystem::remove(top / host_of(order[1])));
  ASSERT_TRUE(std::filesystem::remove(top / host_of(order[2])));
  ASSERT_TRUE(dos.FindNext());
  EXPECT_EQ(NameOf(dta), order[3]);
  ASSERT_TRUE(dos.FindNext());
  EXPECT_EQ(NameOf(dta), order[4]);
  EXPECT_FALSE(dos.FindNext());
}

}  // namespace
}  // namespace kvr
