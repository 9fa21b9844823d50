/*
 * Tests the directory helpers against real temporary folders mounted as DOS drives: turning packed
 * time and date words into text, cutting names out of fixed buffers, choosing the drive and
 * directory, and scanning entries. The helpers share the state in h.s, so a drive, directory or
 * DTA set by one call governs the next. A scan needs SetDta first, then FindFirstEntry, then
 * FindNextEntry until it returns false.
 */
#include "pcfiles/readdir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "harness/harness.h"
#include "harness/temp_folder.h"
#include "core/error.h"

namespace kvr {
namespace {

using test::Harness;
using test::TempFolder;

using test::ErrorOf;

test::HarnessOptions Mounts(std::map<char, std::filesystem::path> m) {
  test::HarnessOptions o;
  o.mounts = std::move(m);
  return o;
}

TEST(ReadDir, TimeAndDateTexts) {
  struct Case {
    uint16_t word;
    const char* time;
    const char* date;
  } cases[] = {
      {0x0000, "00:00:00", "00.00.1980"}, {0xFFFF, "31:63:62", "31.15.2107"},
      {0x747D, "14:35:58", "29.03.2038"}, {0x1E67, "03:51:14", "07.03.1995"},
      {0x8021, "16:01:02", "01.01.2044"}, {0x0021, "00:01:02", "01.01.1980"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DosTimeText(c.word), c.time) << std::hex << c.word;
    EXPECT_EQ(DosDateText(c.word), c.date) << std::hex << c.word;
  }
}

TEST(ReadDir, TrimAtNul) {
  struct Case {
    std::string_view in;
    const char* out;
  } cases[] = {
      {std::string_view("ABC\0XYZ", 7), "ABC"},
      {"ABC   ", "ABC"},
      {std::string_view("\0ABC", 4), ""},
      {"", ""},
      {"    ", ""},
      {std::string_view("A B \0  ", 7), "A B "},
      {" A B  ", " A B"},
  };
  for (const auto& c : cases) EXPECT_EQ(TrimAtNul(c.in), c.out) << c.in;
}

TEST(ReadDir, SelectDrive) {
  TempFolder top{"c", "d"};
  Harness h(Mounts({{'C', top / "c"}, {'D', top / "d"}}));
  struct Case {
    int16_t drive;
    uint16_t result;
    uint16_t current_after;
  } cases[] = {
      {3, 68, 68},  {2, 67, 67},  {25, 90, 67},  // Z: has no folder
      {-16, 0, 67}, {26, 0, 67},  {3, 68, 68},
      {-1, 0, 68},  {258, 0, 67},  // DOS gets the low byte only
  };
  EXPECT_EQ(CurrentDriveLetter(h.s), 67);
  for (const auto& c : cases) {
    EXPECT_EQ(SelectDrive(h.s, c.drive), c.result) << c.drive;
    EXPECT_EQ(CurrentDriveLetter(h.s), c.current_after) << c.drive;
  }
}

TEST(ReadDir, CurrentAndChangeDirectory) {
  TempFolder top{"c/GAMES/TO8", "outside"};
  // The link makes a folder outside the mount appear inside it; changing into it gives error 75.
  std::filesystem::create_directory_symlink(top / "outside", top / "c/OUT");
  Harness h(Mounts({{'C', top / "c"}}));
  EXPECT_EQ(CurrentDirectory(h.s), "\\");
  ChangeDirectory(h.s, "games\\to8");
  EXPECT_EQ(CurrentDirectory(h.s), "\\GAMES\\TO8");
  ChangeDirectory(h.s, "C:\\");
  EXPECT_EQ(CurrentDirectory(h.s), "\\");
  EXPECT_EQ(ErrorOf([&] { ChangeDirectory(h.s, "\\NOWHERE"); }), 76);
  EXPECT_EQ(ErrorOf([&] { ChangeDirectory(h.s, "Q:\\"); }), 76);
  // A closing backslash is accepted for the root alone.
  EXPECT_EQ(ErrorOf([&] { ChangeDirectory(h.s, "\\GAMES\\"); }), 76);
  EXPECT_EQ(ErrorOf([&] { ChangeDirectory(h.s, "OUT"); }), 75);
  EXPECT_EQ(ErrorOf([&] { ChangeDirectory(h.s, "A:\\"); }), 71);
  EXPECT_EQ(CurrentDirectory(h.s), "\\");

  Harness no_drive;  // C: has no folder: the request fails and the text stays blank
  EXPECT_EQ(CurrentDirectory(no_drive.s), "\\");
}

TEST(ReadDir, ScanThroughTheDta) {
  TempFolder top{"c/SUB"};
  top.Write("c/GAME.BAS", "1");
  top.Write("c/game.txt", "2");
  top.Write("c/DATA", "3");
  top.Write("c/ABCDEFGH.XYZ", "4");
  Harness h(Mounts({{'C', top / "c"}}));
  auto scan = [&](std::string_view filter) {
    std::vector<std::string> names;
    SetDta(h.s);
    for (bool f = FindFirstEntry(h.s, filter); f; f = FindNextEntry(h.s)) {
      // The name lies at offset 30 of the DTA, 13 bytes with its closing NUL.
      names.push_back(
          TrimAtNul(std::string_view(reinterpret_cast<char*>(h.s.Dta.data() + 30), 13)));
      // Blanked so that a name left from the previous entry cannot pass for a new one.
      std::fill_n(h.s.Dta.begin() + 30, 12, ' ');
    }
    return names;
  };
  // Entries come in the folder's own order.
  std::vector<std::string> all = scan("???");
  EXPECT_EQ(scan("???"), all) << "the same order at every scan";
  // The host decides the order of entries, so the names are sorted before they are compared with a
  // fixed list.
  std::sort(all.begin(), all.end());
  EXPECT_EQ(all, (std::vector<std::string>{"ABCDEFGH.XYZ", "DATA", "GAME.BAS", "GAME.TXT", "SUB"}));
  EXPECT_EQ(scan("bas"), (std::vector<std::string>{"GAME.BAS"}));
  ChangeDirectory(h.s, "SUB");
  // The dot entries appear in a subfolder but not in the root, and having no extension they fail
  // the "bas" filter.
  EXPECT_EQ(scan("???"), (std::vector<std::string>{".", ".."}));
  EXPECT_EQ(scan("bas"), std::vector<std::string>{});
}

}  // namespace
}  // namespace kvr
