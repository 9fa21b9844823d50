/*
 * Runs the file selector against real folders with scripted keys and mouse reports, then checks
 * the text screen and the names and number left in the program's state. The whole script is queued
 * before SelectPcFile starts, in the order of its prompts: drive, path, page or end prompt, then
 * number and extension when choosing. A test that wants to see a prompt lets the script run out
 * there, which RunsDry reports. Since the host decides the order of entries, expected rows are
 * worked out from Listing.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "harness/harness.h"
#include "harness/temp_folder.h"
#include "pcfiles/pcfiles.h"
#include "pcfiles/readdir.h"
#include "pc/dos.h"
#include "core/error.h"

namespace kvr {
namespace {

using test::Harness;
using test::TempFolder;

// Bits of the button mask, so two buttons held together are joined with |.
constexpr uint8_t kLeft = 1, kRight = 2, kMiddle = 4;

using test::ErrorOf;

void SetLocalTime(const std::filesystem::path& p, int y, int mo, int d, int h, int mi, int s) {
  // tm counts years from 1900 and months from 0, so March 1995 is 95 and 2. With tm_isdst at -1,
  // mktime finds out itself whether summer time applies.
  tm t{};
  t.tm_year = y - 1900, t.tm_mon = mo - 1, t.tm_mday = d;
  t.tm_hour = h, t.tm_min = mi, t.tm_sec = s, t.tm_isdst = -1;
  const time_t when = mktime(&t);
  timespec times[2] = {{when, 0}, {when, 0}};
  // A failed ASSERT leaves this helper but not the test that called it.
  ASSERT_EQ(utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
}

// Drive C: is top/c (and D: top/d); every run gets a fresh PC over the same folders.
class Selector : public ::testing::Test {
 protected:
  // Files are written to top before or after this call, but the selector sees them only when it
  // runs. Drive and directory start anew with each harness, while the folders carry over within
  // one test.
  std::unique_ptr<Harness> Fresh(bool mouse = true) {
    test::HarnessOptions o;
    o.mouse = mouse;
    o.mounts = {{'C', top / "c"}, {'D', top / "d"}};
    auto h = std::make_unique<Harness>(std::move(o));
    h->s.mouse.MouseReset();
    return h;
  }
  // n files F001.BAS ... of one byte each.
  void Files(int n) {
    for (int i = 1; i <= n; ++i) {
      char name[32];
      // Three digits keep the name within eight characters. Names are distinct up to n = 999; 1001
      // would write F001 again.
      std::snprintf(name, sizeof name, "c/F%03d.BAS", i % 1000);
      top.Write(name, "x");
    }
  }
  static void Line(Harness& h, std::string_view text) { h.term.Keys(text).Key(13); }
  // Both entry prompts answered with Enter.
  static void NoDriveNoPath(Harness& h) { Line(h, ""), Line(h, ""); }
  // The listing reads the mouse after every line, and the driver waits for input every few
  // readings: these harmless moves are what such waits (and the prompts, before the real
  // answer) take, so that a button press arrives at the prompt it is meant for.
  static void Idle(Harness& h) { h.term.Mouse(2, 2, 0).Mouse(2, 2, 0); }
  // The names DOS lists in the root of C:, in the order it lists them (the folder's own).
  std::vector<std::string> Listing() {
    // A separate Dos reads the same folder, so the expected order does not come from the selector.
    // Call it after the last file is created or removed, or its rows no longer match.
    Dos dos({{'C', top / "c"}});
    std::array<uint8_t, 43> dta{};
    dos.SetDta(dta);
    std::vector<std::string> names;
    // Attribute 0x10 adds folders to the files, and the pattern also matches names without an
    // extension. The name at offset 30 ends in a NUL, where the string stops.
    for (bool f = dos.FindFirst("????????.???", 0x10); f; f = dos.FindNext())
      names.emplace_back(reinterpret_cast<const char*>(dta.data() + 30));
    return names;
  }
  // The screen row of a name on the first page.
  int RowOf(const std::vector<std::string>& listing, const std::string& name) {
    // Holds for the first ten entries, which fill rows 11 to 20. A missing name fails the check
    // but still yields a row past the list.
    auto it = std::find(listing.begin(), listing.end(), name);
    EXPECT_NE(it, listing.end()) << name;
    return 11 + static_cast<int>(it - listing.begin());
  }
  // Without a dot, find gives npos and the whole name is kept.
  static std::string Base(const std::string& name) { return name.substr(0, name.find('.')); }

  TempFolder top{"c", "d"};
};

TEST_F(Selector, ScreenAndEntryLines) {
  top.Write("c/GAME.BAS", "10 PRINT");
  top.Mkdir("c/SUBDIR");
  // Set after both entries exist, since creating one could renew its time. The seconds are even
  // because DOS stores them in steps of two.
  SetLocalTime(top / "c/GAME.BAS", 1995, 3, 7, 14, 35, 58);
  SetLocalTime(top / "c/SUBDIR", 2044, 1, 1, 0, 0, 0);
  const auto listing = Listing();
  const int game = RowOf(listing, "GAME.BAS"), subdir = RowOf(listing, "SUBDIR");
  auto h = Fresh();
  NoDriveNoPath(*h);
  // Answers the prompt at the end of the list; when browsing, no question follows it.
  h->term.Key('x');
  SelectPcFile(h->s, "???", 1);
  EXPECT_EQ(h->Text(2, 1, 1), "▒");
  EXPECT_EQ(h->Attr(2, 1), 0x01);
  EXPECT_EQ(h->Text(5, 11, 1), "┌");
  EXPECT_EQ(h->Text(23, 71, 1), "┘");
  EXPECT_EQ(h->Text(6, 28, 27), "** Selecteur de fichiers **");
  EXPECT_EQ(h->Attr(6, 28), 0x0F);
  EXPECT_EQ(h->Text(7, 13, 10), "Lecteur C ");
  EXPECT_EQ(h->Attr(7, 13), 0x02);
  EXPECT_EQ(h->Text(8, 13, 19), "Extension -->> ??? ");
  EXPECT_EQ(h->Attr(8, 13), 0x05);
  EXPECT_EQ(h->Text(9, 13, 9), "Chemin \\ ");
  EXPECT_EQ(h->Attr(9, 13), 0x03);
  EXPECT_EQ(h->Text(10, 16, 52), "N°    Nom fichier       Taille     Heure       date ");
  EXPECT_EQ(h->Attr(10, 16), 0x82) << "blinking green";
  // GAME.BAS is the one entry that takes a number, so it shows 1 wherever the folder puts it.
  EXPECT_EQ(h->Text(game, 14, 3), "  1");
  EXPECT_EQ(h->Text(game, 22, 49),
            "GAME.BAS" + std::string(15, ' ') + "8   14:35:58   07.03.1995 ");
  // Text shows this cell as a blank, so the code itself has to be checked.
  EXPECT_EQ(h->Char(game, 30), 0) << "the NUL after the name is an empty cell";
  EXPECT_EQ(h->Attr(game, 22), 0x0F);
  EXPECT_EQ(h->Text(subdir, 14, 3), subdir > game ? "  1" : "  0")
      << "a folder shows the last number";
  EXPECT_EQ(h->Text(subdir, 22, 27), "SUBDIR" + std::string(17, ' ') + "0   ");
  EXPECT_EQ(h->Text(subdir, 60, 10), "01.01.2044");
  EXPECT_EQ(h->Text(22, 12, 48), "    Fin du catalogue: Presser une touche    -->>");
  EXPECT_EQ(h->Attr(22, 12), 0x0E);
  EXPECT_GE(h->term.beeps(), 1);
  // Browsing fills the name list too, with the base name alone.
  EXPECT_EQ(h->s.PcNameList[1], "GAME");
}

TEST_F(Selector, NumberingSkipsEmptyFilesFoldersAndNamesWithoutExtension) {
  top.Write("c/EMPTY.BAS", "");
  top.Write("c/GAME.BAS", "12345");
  top.Mkdir("c/GAMES");
  top.Write("c/NOEXT", "1234");
  top.Write("c/TEST.BAS", "123");
  top.Write("c/ZED.TXT", "12");
  auto h = Fresh();
  // Number 5 is not given out in this run, so the entry can only become empty by being cleared.
  h->s.PcNameList[5] = "stale";
  NoDriveNoPath(*h);
  h->term.Key('x');
  Line(*h, "2");
  Line(*h, "BAS");
  SelectPcFile(h->s, "???", 0);
  // Only files with an extension and some bytes take a number; the other lines show the last
  // number given.
  const std::set<std::string> numbered = {"GAME.BAS", "TEST.BAS", "ZED.TXT"};
  const auto listing = Listing();
  // Six entries fit on one page, so the end prompt comes without a page prompt before it.
  ASSERT_EQ(listing.size(), 6u);
  int last = 0;
  // The empty first element makes the index equal to the number shown.
  std::vector<std::string> by_number = {""};
  for (size_t i = 0; i < listing.size(); ++i) {
    if (numbered.count(listing[i])) {
      ++last;
      by_number.push_back(listing[i]);
    }
    char number[8];
    std::snprintf(number, sizeof number, "%3d", last);
    const int row = 11 + static_cast<int>(i);
    EXPECT_EQ(h->Text(row, 14, 3), number) << listing[i];
    EXPECT_EQ(h->Text(row, 22, listing[i].size()), listing[i]);
  }
  EXPECT_EQ(h->s.ChosenFileNumber, 2);
  EXPECT_EQ(h->s.PcNameList[1], Base(by_number[1]));
  // The typed extension goes to the chosen file alone; its neighbours keep their bare base names.
  // It is not taken from the listing, so it replaces .TXT as well if that file is number 2.
  EXPECT_EQ(h->s.PcNameList[2], Base(by_number[2]) + ".BAS") << "the extension as typed";
  EXPECT_EQ(h->s.PcNameList[3], Base(by_number[3]));
  EXPECT_EQ(h->s.PcNameList[5], "") << "emptied at the start";
}

TEST_F(Selector, NumberQuestion) {
  Files(4);
  struct Case {
    std::vector<std::string> typed;  // number answers, then the extension when one is asked
    int16_t chosen;
    const char* extension;  // PcNameList[chosen] is the file's base name and this
  } cases[] = {
      {{"0", "x", "5", "-1", "99999", "40000000000", "1e400", "2.5", ""}, 2, "."},
      {{"3.5", "bas"}, 4, ".bas"},
      {{" 3", "Txt"}, 3, ".Txt"},
      {{"1e0", "KVR"}, 1, ".KVR"},
      {{"1.4abc", "X"}, 1, ".X"},
      {{""}, 0, ""},
  };
  const auto listing = Listing();
  for (const auto& c : cases) {
    auto h = Fresh();
    // A value from an earlier choice, which the empty answer must replace with 0.
    h->s.ChosenFileNumber = 7;
    NoDriveNoPath(*h);
    h->term.Key('x');
    for (const auto& t : c.typed) Line(*h, t);
    SelectPcFile(h->s, "???", 0);
    // Nothing left over proves that each answer was asked for, the refused ones included.
    EXPECT_TRUE(h->term.Exhausted()) << c.typed.front();
    EXPECT_EQ(h->s.ChosenFileNumber, c.chosen) << c.typed.front();
    // Number 0 has no file, and listing[c.chosen - 1] would reach before the start.
    if (c.chosen) {
      EXPECT_EQ(h->s.PcNameList[c.chosen], Base(listing[c.chosen - 1]) + c.extension)
          << c.typed.front();
    }
  }
  // A number too large for 16 bits is asked for again, in the second colour.
  auto h = Fresh();
  NoDriveNoPath(*h);
  h->term.Key('x');
  Line(*h, "99999");
  ASSERT_TRUE(h->RunsDry([&] { SelectPcFile(h->s, "???", 0); }));
  // The question fills columns 12 to 68, so the answer begins at 69.
  EXPECT_EQ(h->Text(22, 12, 57), "Entrez le Numero du fichier à Transcoder (ou Transférer) ");
  EXPECT_EQ(h->Attr(22, 12), 0x0C);
  EXPECT_EQ(h->Text(22, 69, 2), "  ") << "the old answer is cleared up to column 70";
}

TEST_F(Selector, ExtensionQuestion) {
  Files(1);
  auto h = Fresh();
  NoDriveNoPath(*h);
  h->term.Key('x');
  Line(*h, "1");
  ASSERT_TRUE(h->RunsDry([&] { SelectPcFile(h->s, "???", 0); }));
  // This question starts at column 24, so what the longer number question left in columns 12 to 23
  // must be blanked. The answer has columns 45 to 70.
  EXPECT_EQ(h->Text(22, 12, 12), "            ");
  EXPECT_EQ(h->Text(22, 24, 21), "Entrez Son Extension ");
  EXPECT_EQ(h->Attr(22, 24), 0x0C);
  EXPECT_EQ(h->Text(22, 45, 26), std::string(26, ' '));
  // The number is already stored while the extension is still being asked.
  EXPECT_EQ(h->s.ChosenFileNumber, 1);
}

TEST_F(Selector, EmptyFolderInChoosingModeAsksNoNumber) {
  top.Mkdir("c/EMPTY");
  // The only file is empty and takes no number, so there is nothing to choose. Any number question
  // would find the script used up.
  top.Write("c/EMPTY/ZERO.BAS", "");
  auto h = Fresh();
  h->s.ChosenFileNumber = 9;
  Line(*h, "");
  Line(*h, "empty");
  h->term.Key('x');
  SelectPcFile(h->s, "???", 0);
  EXPECT_TRUE(h->term.Exhausted());
  EXPECT_EQ(h->s.ChosenFileNumber, 0);
  // In a subfolder the dot entries take rows 11 and 12, which puts the file on row 13.
  EXPECT_EQ(h->Text(11, 22, 2), ". ");
  EXPECT_EQ(h->Text(13, 22, 8), "ZERO.BAS");
}

TEST_F(Selector, PagesOfTen) {
  Files(11);
  const auto listing = Listing();
  ASSERT_EQ(listing.size(), 11u);
  {
    auto h = Fresh();
    NoDriveNoPath(*h);
    // No key is queued for the page prompt, so the script runs dry there and the first page stays
    // on screen.
    Idle(*h);
    ASSERT_TRUE(h->RunsDry([&] { SelectPcFile(h->s, "???", 1); }));
    EXPECT_EQ(h->Text(20, 22, 8), listing[9]);
    EXPECT_EQ(h->Text(20, 14, 3), " 10");
    EXPECT_EQ(h->Text(22, 13, 58), "               (S) Presser une touche (F)                 ");
    EXPECT_EQ(h->Attr(22, 28), 0x0E);
    EXPECT_EQ(h->Attr(22, 32), 0x07);
  }
  {
    auto h = Fresh();
    NoDriveNoPath(*h);
    h->term.Key('s');
    ASSERT_TRUE(h->RunsDry([&] { SelectPcFile(h->s, "???", 1); }));
    EXPECT_EQ(h->Text(11, 22, 8), listing[10]);
    EXPECT_EQ(h->Text(11, 14, 3), " 11");
    // A new page overwrites just the rows it fills: the eleventh entry replaces row 11 and rows 12
    // to 20 keep the old lines.
    EXPECT_EQ(h->Text(12, 22, 8), listing[1]) << "the first page's lines stay";
    EXPECT_EQ(h->Text(22, 12, 48), "    Fin du catalogue: Presser une touche    -->>");
  }
  // With ten left, the page is exactly full and the page prompt still comes, though no entry
  // follows.
  ASSERT_TRUE(std::filesystem::remove(top / "c" / listing[10]));
  {
    auto h = Fresh();  // exactly ten: "S" leads to the end message
    NoDriveNoPath(*h);
    h->term.Key('S');
    ASSERT_TRUE(h->RunsDry([&] { SelectPcFile(h->s, "???", 1); }));
    EXPECT_EQ(h->Text(22, 12, 48), "    Fin du catalogue: Presser une touche    -->>");
  }
}

TEST_F(Selector, PagePromptAnswers) {
  Files(12);
  const auto listing = Listing();
  ASSERT_EQ(listing.size(), 12u);
  // What the screen must show once the answer has been taken: the selector has returned, asks for
  // a number, still shows the page prompt, or has drawn the second page.
  enum Outcome { kReturned, kNumberAsked, kPromptAgain, kNextPage };
  struct Case {
    const char* name;
    int browse;
    std::function<void(ScriptedTerminal&)> answer;
    Outcome outcome;
  } cases[] = {
      {"F browsing", 1, [](auto& t) { t.Key('F'); }, kReturned},
      {"f browsing", 1, [](auto& t) { t.Key('f'); }, kReturned},
      {"right button browsing", 1, [](auto& t) { t.Mouse(2, 2, kRight).Mouse(2, 2, 0); },
       kReturned},
      {"F choosing", 0, [](auto& t) { t.Key('F'); }, kNumberAsked},
      {"right button choosing", 0, [](auto& t) { t.Mouse(2, 2, kRight).Mouse(2, 2, 0); },
       kNumberAsked},
      {"s", 1, [](auto& t) { t.Key('s'); }, kNextPage},
      {"left button", 0, [](auto& t) { t.Mouse(2, 2, kLeft).Mouse(2, 2, 0); }, kNextPage},
      {"arrow key", 1, [](auto& t) { t.Extended(80); }, kPromptAgain},
      {"other key", 0, [](auto& t) { t.Key('q'); }, kPromptAgain},
      {"middle button", 1, [](auto& t) { t.Mouse(2, 2, kMiddle).Mouse(2, 2, 0); }, kPromptAgain},
      {"both buttons", 1, [](auto& t) { t.Mouse(2, 2, kLeft | kRight).Mouse(2, 2, 0); },
       kPromptAgain},
  };
  for (const auto& c : cases) {
    auto h = Fresh();
    NoDriveNoPath(*h);
    Idle(*h);
    c.answer(h->term);
    // Further harmless reports for the waits that come after the answer.
    Idle(*h);
    // The run ends without going dry only if the selector returned by itself; the other outcomes
    // all stop at a prompt.
    const bool dry = h->RunsDry([&] { SelectPcFile(h->s, "???", c.browse); });
    const std::string row22 = h->Text(22, 12, 59);
    switch (c.outcome) {
      case kReturned:
        EXPECT_FALSE(dry) << c.name;
        // F leaves at once, without the end message, so the page prompt is still on row 22.
        EXPECT_EQ(row22.find("Fin du catalogue"), std::string::npos) << c.name;
        EXPECT_EQ(h->Text(22, 28, 3), "(S)") << c.name;
        break;
      case kNumberAsked:
        EXPECT_TRUE(dry) << c.name;
        EXPECT_EQ(h->Text(22, 12, 20), "Entrez le Numero du ") << c.name;
        break;
      case kPromptAgain:
        EXPECT_TRUE(dry) << c.name;
        EXPECT_EQ(h->Text(22, 28, 3), "(S)") << c.name;
        // Row 12 still holds the second entry, which shows that no new page was drawn.
        EXPECT_EQ(h->Text(12, 22, 8), listing[1]) << c.name;
        break;
      case kNextPage:
        EXPECT_TRUE(dry) << c.name;
        // Twelve entries leave two for the second page, on rows 11 and 12.
        EXPECT_EQ(h->Text(11, 22, 8), listing[10]) << c.name;
        EXPECT_EQ(h->Text(12, 22, 8), listing[11]) << c.name;
        EXPECT_EQ(h->Text(22, 16, 16), "Fin du catalogue") << c.name;
        break;
    }
  }
}

TEST_F(Selector, ThreeHundredNumbersAtMost) {
  Files(302);
  const auto listing = Listing();
  ASSERT_EQ(listing.size(), 302u);
  auto h = Fresh();
  NoDriveNoPath(*h);
  // Thirty full pages hold 300 entries, so thirty keys lead to the page with the last two.
  for (int page = 0; page < 30; ++page) h->term.Key('s');
  h->term.Key('x');
  // Refused although 302 files are listed, because numbering stops at 300; the next line answers
  // the repeated question.
  Line(*h, "301");
  Line(*h, "300");
  Line(*h, "kvr");
  SelectPcFile(h->s, "???", 0);
  EXPECT_EQ(h->Text(11, 22, 8), listing[300]);
  EXPECT_EQ(h->Text(11, 14, 3), "300");
  EXPECT_EQ(h->Text(12, 22, 8), listing[301]);
  EXPECT_EQ(h->Text(12, 14, 3), "300");
  EXPECT_EQ(h->s.ChosenFileNumber, 300);
  EXPECT_EQ(h->s.PcNameList[300], Base(listing[299]) + ".kvr");
  // The entries past the limit show 300 again but must not overwrite the names already stored
  // under 300 or below.
  EXPECT_EQ(h->s.PcNameList[299], Base(listing[298]));
}

TEST_F(Selector, SizeColumn) {
  const auto big = top / "c/BIG.DAT";
  top.Write("c/BIG.DAT", "");
  // Sets the length without writing any data.
  ASSERT_EQ(truncate(big.c_str(), 12345678), 0);
  top.Write("c/MID.DAT", std::string(1234567, 'm'));
  const auto listing = Listing();
  auto h = Fresh();
  NoDriveNoPath(*h);
  h->term.Key('x');
  SelectPcFile(h->s, "???", 1);
  // The size has seven places, columns 39 to 45. A longer number is printed whole behind a percent
  // sign, as PRINT USING does in BASIC, and pushes the rest of the line right by two: a sign and
  // one more digit.
  EXPECT_EQ(h->Text(RowOf(listing, "BIG.DAT"), 37, 14), "  %12345678   ");
  EXPECT_EQ(h->Text(RowOf(listing, "MID.DAT"), 37, 12), "  1234567   ");
}

TEST_F(Selector, FilterBas) {
  top.Write("c/GAME.BAS", "b");
  top.Write("c/GAME.TXT", "t");
  auto h = Fresh();
  NoDriveNoPath(*h);
  h->term.Key('x');
  Line(*h, "1");
  Line(*h, "BAS");
  SelectPcFile(h->s, "bas", 0);
  EXPECT_EQ(h->Text(8, 13, 18), "Extension -->> bas");
  EXPECT_EQ(h->Text(11, 22, 8), "GAME.BAS");
  // GAME.TXT is left out altogether, so GAME.BAS has number 1 in whatever order the folder lists
  // them.
  EXPECT_EQ(h->Text(12, 22, 8), "        ");
  EXPECT_EQ(h->s.PcNameList[1], "GAME.BAS");
}

TEST_F(Selector, DriveAndPathEntry) {
  top.Write("c/GAMES/TO8/X.BAS", "x");
  top.Write("d/ON_D.BAS", "d");
  struct Case {
    const char* drive;
    const char* path;
    int error;
    const char* drive_line;  // row 7 from column 13
    const char* path_line;   // row 9 from column 13
  } cases[] = {
      {"", "games\\to8", 0, "Lecteur C", "Chemin \\GAMES\\TO8"},
      {"d", "", 0, "Lecteur D", "Chemin \\"},
      {"c:\\dos", "", 0, "Lecteur C", "Chemin \\"},
      {"q", "", 76, "", ""},
      {"1", "", 76, "", ""},
      {"a", "", 71, "", ""},
      {"", "nowhere", 76, "", ""},
      {"", "games\\", 76, "", ""},
      {"", "\\games", 76, "", ""},
  };
  for (const auto& c : cases) {
    auto h = Fresh();
    Line(*h, c.drive);
    Line(*h, c.path);
    h->term.Key('x');
    EXPECT_EQ(ErrorOf([&] { SelectPcFile(h->s, "???", 1); }), c.error) << c.drive << c.path;
    // After an error there is no listing to compare, and the queued 'x' is left unread.
    if (c.error) continue;
    EXPECT_EQ(h->Text(7, 13, std::strlen(c.drive_line)), c.drive_line) << c.drive << c.path;
    // One column more than the text, which must be blank, proves that the path ends there.
    EXPECT_EQ(h->Text(9, 13, std::strlen(c.path_line) + 1), std::string(c.path_line) + " ");
  }
  // The drive and directory chosen stay current for the actions that follow.
  auto h = Fresh();
  Line(*h, "d");
  Line(*h, "");
  h->term.Key('x');
  SelectPcFile(h->s, "???", 1);
  EXPECT_EQ(CurrentDriveLetter(h->s), 'D');
  EXPECT_EQ(h->Text(11, 22, 8), "ON_D.BAS");
  // The name has neither drive nor path, so it opens only if D: is still current.
  EXPECT_NO_THROW(h->dos->OpenRead("ON_D.BAS"));
}

TEST_F(Selector, ThePathLineIsClearedBeforeItIsShownAgain) {
  top.Mkdir("c/AAAAAAAA/BBBBBBBB");
  auto h = Fresh();
  ChangeDirectory(h->s, "\\AAAAAAAA\\BBBBBBBB");
  Line(*h, "c");
  // The script stops at the path question, where the directory current before the call is still
  // shown.
  ASSERT_TRUE(h->RunsDry([&] { SelectPcFile(h->s, "???", 1); }));
  EXPECT_EQ(h->Text(9, 13, 26), "Chemin \\AAAAAAAA\\BBBBBBBB ") << "the path at the start";
  auto h2 = Fresh();
  ChangeDirectory(h2->s, "\\AAAAAAAA\\BBBBBBBB");
  Line(*h2, "c");
  Line(*h2, "");
  h2->term.Key('x');
  SelectPcFile(h2->s, "???", 1);
  // The empty answer leads to the root, so the long path must be blanked. Eight characters and 50
  // blanks cover columns 13 to 70; one blank more would break the frame at column 71.
  EXPECT_EQ(h2->Text(9, 13, 58), "Chemin \\" + std::string(50, ' '));
  EXPECT_EQ(h2->Text(9, 71, 1), "│");
}

TEST_F(Selector, NoMouseDriver) {
  Files(11);
  const auto listing = Listing();
  ASSERT_EQ(listing.size(), 11u);
  // Without a driver the keys alone must carry the selector through both prompts, so no idle moves
  // are queued.
  auto h = Fresh(false);
  NoDriveNoPath(*h);
  h->term.Key('s').Key('x');
  SelectPcFile(h->s, "???", 1);
  EXPECT_EQ(h->Text(11, 22, 8), listing[10]);
  EXPECT_TRUE(h->term.Exhausted());
}

TEST_F(Selector, TenThousandFilesPageByPage) {
  for (int i = 0; i < 10000; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "/N%05d.BAS", i);
    const int fd = ::open(((top / "c").string() + name).c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    // Two bytes, because an empty file would take no number.
    ASSERT_EQ(::write(fd, "10", 2), 2);
    ::close(fd);
  }
  const auto listing = Listing();
  ASSERT_EQ(listing.size(), 10000u);
  // No entry may come twice in so long a scan; the size check above shows that none is lost.
  EXPECT_EQ(std::set<std::string>(listing.begin(), listing.end()).size(), 10000u);
  auto h = Fresh();
  NoDriveNoPath(*h);
  // From page 1, 999 keys lead to page 1000, which holds entries 9991 to 10000.
  for (int page = 0; page < 999; ++page) h->term.Key('s');
  // The last page ends exactly on row 20: one more "S" reaches the end message.
  h->term.Key('s').Key('x');
  SelectPcFile(h->s, "???", 1);
  EXPECT_TRUE(h->term.Exhausted());
  EXPECT_EQ(h->Text(20, 22, 8), listing[9999].substr(0, 8));
  EXPECT_EQ(h->Text(20, 14, 3), "300");
  EXPECT_EQ(h->Text(11, 22, 8), listing[9990].substr(0, 8));
  EXPECT_EQ(h->Text(22, 16, 16), "Fin du catalogue");
  // The 9700 entries after it leave number 300 unchanged.
  EXPECT_EQ(h->s.PcNameList[300], Base(listing[299]));
}

TEST_F(Selector, MenuItemTwoThroughTheWholeProgram) {
  top.Write("c/HOST.BAS", "from the host");
  auto h = Fresh();
  // Extended code 80 is the down arrow, which moves from the first menu item to the second.
  h->term.Extended(80).Key(13);  // item 2
  NoDriveNoPath(*h);
  // The program goes on until the script is used up, here at the end prompt with the listing still
  // visible.
  ASSERT_TRUE(h->RunsDry([&] { h->RunProgram(); }));
  EXPECT_EQ(h->Text(11, 22, 8), "HOST.BAS");
  EXPECT_EQ(h->Text(11, 39, 7), "     13");

  auto bad = Fresh();
  bad->term.Extended(80).Key(13);
  // No path answer is queued, yet the message appears: the drive is tried before the path is asked
  // for. Error 76 leaves the selector and reaches the user as text.
  Line(*bad, "q");
  ASSERT_TRUE(bad->RunsDry([&] { bad->RunProgram(); }));
  EXPECT_EQ(bad->Text(10, 26, 30), "Chemin d'accès non trouvé !...");
}

}  // namespace
}  // namespace kvr
