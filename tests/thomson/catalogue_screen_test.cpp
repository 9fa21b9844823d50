#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

#include "disk_fixture.h"
#include "harness/image_bytes.h"
#include "harness/temp_folder.h"
#include "media/image_formats.h"
#include "thomson/thomson.h"

namespace kvr {
namespace {

using test::Harness;
using test::HarnessWith;
using test::ThomsonDisk;

const std::string kPrompt = " Appuyez sur (S) Pour Suite    ou (F) pour Fin   ";
const std::string kEnd = "  Fin du Catalogue -->>  Appuyez sur une touche...";

// n files, FILE0 to FILEn-1, file i of i + 1 bytes.
ThomsonDisk WithFiles(int n) {
  ThomsonDisk disk;
  for (int j = 0; j < n; ++j)
    disk.AddFile(j, "FILE" + std::to_string(j), "BAS", {static_cast<uint8_t>(j < 40 ? j : j + 2)},
                 0xC1, static_cast<uint8_t>(j + 1));
  return disk;
}

using Script = std::function<void(ScriptedTerminal&)>;

// The screen run on the disk with the disk-in key and then `answers`; returns the harness as
// it stands when the screen waits for more input, or when it returned (*returned set).
std::unique_ptr<Harness> Shown(const ThomsonDisk& disk, const Script& answers = {},
                               bool* returned = nullptr) {
  auto h = HarnessWith(disk.Drive());
  h->s.mouse.MouseReset();  // the main loop does it before every action
  h->term.Key(' ');         // the disk is in
  if (answers) answers(h->term);
  const bool waits = h->RunsDry([&] { ShowCatalogue(h->s); });
  if (returned)
    *returned = !waits;
  else
    EXPECT_TRUE(waits) << "the screen returned";
  return h;
}

std::string EntryText(int i) {
  char n[4];
  std::snprintf(n, sizeof n, "%3d", i);
  return std::string(n) + "    " + ("FILE" + std::to_string(i) + "    ").substr(0, 8);
}

TEST(ShowCatalogue, AsksForTheDiskBeforeReadingIt) {
  ThomsonDisk disk = WithFiles(1);
  auto h = HarnessWith(disk.Drive());
  h->s.con.FillBlock(1, 1, 25, 80, 0xB1);
  ASSERT_TRUE(h->RunsDry([&] { ShowCatalogue(h->s); }));
  EXPECT_EQ(h->Text(22, 17, 49), "Insérez une disquette TO et pressez une touche...");
  EXPECT_EQ(h->Attr(22, 17), 0x0E);
  EXPECT_EQ(h->Text(2, 7, 68), std::string(68, ' '));
  EXPECT_EQ(h->Text(12, 6, 1), "▒");
  EXPECT_EQ(h->Text(12, 75, 1), "▒");
  EXPECT_TRUE(h->floppy->log().empty()) << "nothing is read before the key";
}

TEST(ShowCatalogue, EmptyDirectoryShowsHeadingAndEndMessage) {
  ThomsonDisk disk;
  auto h = Shown(disk);
  EXPECT_EQ(h->Text(3, 11, 18), "Libre  316 Koctets");
  EXPECT_EQ(h->Text(5, 13, 58), "N°    Nom fichier       Commentaire             Taille    ");
  EXPECT_EQ(h->Attr(5, 13), 0x0E);
  EXPECT_EQ(h->Text(6, 11, 60), std::string(60, ' '));
  EXPECT_EQ(h->Text(22, 17, 50), kEnd);
  bool returned = false;
  Shown(
      disk, [](ScriptedTerminal& t) { t.Key('x'); }, &returned);
  EXPECT_TRUE(returned) << "a key ends the screen";
}

TEST(ShowCatalogue, EntryLineColumns) {
  ThomsonDisk disk;
  disk.AddFile(0, "JEU", "BAS", {0}, 0xC1, 100, "MON JEU!");
  std::vector<uint8_t> twenty(20);
  for (int i = 0; i < 20; ++i) twenty[i] = static_cast<uint8_t>(50 + i);
  disk.AddFile(1, "GRAND", "MAP", twenty, 0xC8, 255);
  auto h = Shown(disk);
  const std::string line = "  0" + std::string(4, ' ') + "JEU     " + ". " + "BAS" +
                           std::string(9, ' ') + "MON JEU!" + std::string(6 + 7, ' ') + "   100" +
                           std::string(3, ' ');
  ASSERT_EQ(line.size(), 59u);
  EXPECT_EQ(h->Text(6, 11, 59), line);
  EXPECT_EQ(h->Text(7, 61, 6), " 40800");
  EXPECT_EQ(h->Attr(6, 11), 0x0A);
  EXPECT_EQ(h->Attr(6, 69), 0x0A);
  EXPECT_EQ(h->Text(8, 11, 60), std::string(60, ' '));
}

TEST(ShowCatalogue, SixteenFilesFillOnePageThenPrompt) {
  auto h = Shown(WithFiles(16));
  for (int i = 0; i < 16; ++i) EXPECT_EQ(h->Text(6 + i, 11, 15), EntryText(i)) << i;
  EXPECT_EQ(h->Text(22, 17, 49), kPrompt);
  EXPECT_EQ(h->Attr(22, 17), 0x0E);
  struct Case {
    const char* name;
    Script answer;
  } cases[] = {
      {"S", [](ScriptedTerminal& t) { t.Key('S'); }},
      {"s", [](ScriptedTerminal& t) { t.Key('s'); }},
      {"F", [](ScriptedTerminal& t) { t.Key('F'); }},
      {"f", [](ScriptedTerminal& t) { t.Key('f'); }},
      {"left button", [](ScriptedTerminal& t) { t.Click(30, 10); }},
      {"right button", [](ScriptedTerminal& t) { t.Mouse(30, 10, 2).Mouse(30, 10, 0); }},
  };
  for (const Case& c : cases) {
    auto a = Shown(WithFiles(16), c.answer);
    EXPECT_EQ(a->Text(22, 17, 50), kEnd) << c.name;
    EXPECT_EQ(a->Text(21, 11, 15), EntryText(15)) << c.name;
  }
}

TEST(ShowCatalogue, SeventeenthFileStandsAloneOnPageTwo) {
  auto h = Shown(WithFiles(17), [](ScriptedTerminal& t) { t.Key('S'); });
  EXPECT_EQ(h->Text(6, 11, 15), EntryText(16));
  for (int r = 7; r <= 21; ++r) EXPECT_EQ(h->Text(r, 11, 60), std::string(60, ' ')) << r;
  EXPECT_EQ(h->Text(22, 17, 50), kEnd);

  auto f = Shown(WithFiles(17), [](ScriptedTerminal& t) { t.Key('F'); });
  EXPECT_EQ(f->Text(6, 11, 15), EntryText(0)) << "F stops on the first page";
  EXPECT_EQ(f->Text(22, 17, 50), kEnd);
}

TEST(ShowCatalogue, OtherAnswersRepeatThePrompt) {
  const std::string before = Shown(WithFiles(20))->Dump();
  struct Case {
    const char* name;
    Script answer;
  } cases[] = {
      {"X", [](ScriptedTerminal& t) { t.Key('X'); }},
      {"Enter", [](ScriptedTerminal& t) { t.Key(13); }},
      {"extended key", [](ScriptedTerminal& t) { t.Extended(31); }},  // scan code of S
      {"middle button", [](ScriptedTerminal& t) { t.Mouse(30, 10, 4).Mouse(30, 10, 0); }},
      {"both buttons", [](ScriptedTerminal& t) { t.Mouse(30, 10, 3).Mouse(30, 10, 0); }},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Shown(WithFiles(20), c.answer)->Dump(), before) << c.name;
    auto then_s = Shown(WithFiles(20), [&](ScriptedTerminal& t) {
      c.answer(t);
      t.Key('s');
    });
    EXPECT_EQ(then_s->Text(6, 11, 15), EntryText(16)) << c.name << ": S still pages on";
  }
}

TEST(ShowCatalogue, EndMessageTakesAKeyOrTheLeftButtonOnly) {
  bool returned = true;
  Shown(
      WithFiles(3),
      [](ScriptedTerminal& t) {
        t.Mouse(30, 10, 2).Mouse(30, 10, 0).Mouse(30, 10, 4).Mouse(30, 10, 0);
      },
      &returned);
  EXPECT_FALSE(returned) << "the right and middle buttons do not end it";
  Shown(
      WithFiles(3), [](ScriptedTerminal& t) { t.Click(30, 10); }, &returned);
  EXPECT_TRUE(returned);
}

TEST(ShowCatalogue, HundredTwelveFilesOnSevenPages) {
  const Script six = [](ScriptedTerminal& t) {
    for (int page = 0; page < 6; ++page) t.Key('S');
  };
  auto h = Shown(WithFiles(112), six);
  EXPECT_EQ(h->Text(22, 17, 49), kPrompt) << "the last page is full: one more prompt";
  EXPECT_EQ(h->Text(6, 11, 3), " 96");
  EXPECT_EQ(h->Text(21, 11, 3), "111");
  EXPECT_EQ(h->Text(21, 61, 6), "   112");
  auto end = Shown(WithFiles(112), [&](ScriptedTerminal& t) {
    six(t);
    t.Key('S');
  });
  EXPECT_EQ(end->Text(22, 17, 50), kEnd);
  EXPECT_EQ(end->Text(6, 11, 3), " 96") << "the page stays as it was";
}

TEST(ShowCatalogue, MenuItemOneEndToEnd) {
  ThomsonDisk disk = WithFiles(2);
  auto h = HarnessWith(disk.Drive());
  h->term.Key(13).Key(' ');  // item 1, then the disk is in
  ASSERT_TRUE(h->RunsDry([&] { h->RunProgram(); }));
  EXPECT_EQ(h->Text(3, 11, 18), "Libre  312 Koctets");
  EXPECT_EQ(h->Text(7, 11, 15), EntryText(1));
  EXPECT_EQ(h->Text(22, 17, 50), kEnd);

  auto back = HarnessWith(disk.Drive());
  back->term.Key(13).Key(' ').Key(' ');
  ASSERT_TRUE(back->RunsDry([&] { back->RunProgram(); }));
  EXPECT_EQ(back->Text(2, 36, 12), "MENU GENERAL") << "back to the menu";
  EXPECT_EQ(back->Text(3, 1, 10), "▒▒▒▒▒▒▒▒▒▒") << "on a fresh main screen";
  EXPECT_EQ(back->Text(3, 11, 18).find("Libre"), std::string::npos);
}

// Two image files at hand: a.fd (file AAA) and the two-face b.fd (BBB on face 0, CCC on face 1).
// F12 at the disk prompt of item 1 changes the disk the catalogue is read from.
TEST(ShowCatalogue, DiskSwapKeyAtThePromptChangesTheDiskRead) {
  test::TempFolder dir;
  auto face = [](const char* name) {
    ThomsonDisk d;
    d.AddFile(0, name, "BAS", {3}, 0xC1, 10);
    return test::EncodeAs(d.disk, ".fd");
  };
  auto write = [&](const char* file, std::vector<uint8_t> bytes) {
    dir.Write(file, std::string(bytes.begin(), bytes.end()));
  };
  write("a.fd", face("AAA"));
  std::vector<uint8_t> two = face("BBB");
  const std::vector<uint8_t> back = face("CCC");
  two.insert(two.end(), back.begin(), back.end());
  write("b.fd", two);

  struct Case {
    int swaps;
    const char* listed;  // nullptr: the drive is empty
    const char* shown;
  } cases[] = {
      {0, "AAA", nullptr},
      {1, "BBB", "A: b.fd face 0 (2/4)"},
      {2, "CCC", "A: b.fd face 1 (3/4)"},
      {3, nullptr, "A: vide (4/4)"},
      {4, "AAA", "A: a.fd (1/4)"},
  };
  for (const Case& c : cases) {
    test::HarnessOptions o;
    for (const char* file : {"a.fd", "b.fd"})
      for (auto& m : floppy::OpenImage(dir / file)) o.disks.push_back(std::move(m));
    Harness h(std::move(o));
    h.term.Key(13);  // item 1
    for (int i = 0; i < c.swaps; ++i) h.term.Extended(134);
    h.term.Key(' ');  // the disk is in
    ASSERT_TRUE(h.RunsDry([&] { h.RunProgram(); })) << c.swaps;
    if (c.listed) {
      EXPECT_EQ(h.Text(6, 11, 15), "  0    " + std::string(c.listed) + "     ") << c.swaps;
      EXPECT_EQ(h.Text(22, 17, 50), kEnd) << c.swaps;
    } else {
      EXPECT_EQ(h.Text(15, 18, 50), "Disquette THOMSON absente/illisible/secteurs HS ? ");
    }
    ASSERT_EQ(h.term.overlays().size(), static_cast<size_t>(c.swaps));
    if (c.shown) {
      EXPECT_EQ(h.term.overlays().back().text, c.shown);
      EXPECT_EQ(h.term.overlays().back().ms, 2000);
    }
  }
}

}  // namespace
}  // namespace kvr
