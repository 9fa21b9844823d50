// The file picker of menu item 3.

#include "transfer/picker.h"

#include <gtest/gtest.h>

#include "transfer/transfer.h"
#include "transfer_fixture.h"

namespace kvr {
namespace {

using test::Rig;
using test::ThomsonDisk;

ThomsonDisk DiskWith(int files) {
  ThomsonDisk d;
  for (int j = 0; j < files; ++j) d.AddFile(j, "F" + std::to_string(j), "BIN", {0}, 0xC1, 0);
  return d;
}

int Row(int k) {
  return kGridTop + k / kGridColumns;
}
int Col(int k) {
  return kGridLeft + kPlaceWidth * (k % kGridColumns);
}

TEST(Picker, ColumnGroupAndSnap) {
  struct Case {
    int col, group, snap;
  } cases[] = {{0, 0, 67},  {1, 0, 67},  {2, 0, 2},   {14, 0, 2},  {15, 1, 15},
               {27, 1, 15}, {28, 2, 28}, {40, 2, 28}, {41, 3, 41}, {53, 3, 41},
               {54, 4, 54}, {66, 4, 54}, {67, 5, 67}, {80, 5, 67}, {-3, 0, 67}};
  for (const Case& c : cases) {
    EXPECT_EQ(ColumnGroup(c.col), c.group) << c.col;
    EXPECT_EQ(ColumnSnap(c.col), c.snap) << c.col;
  }
}

TEST(Picker, ScreenAfterLoading) {
  Rig r(DiskWith(8));
  r.h->term.Key(' ');
  ASSERT_TRUE(r.h->RunsDry([&] { PickFiles(r.s()); }));
  EXPECT_EQ(r.h->Text(3, 11, 18), "Libre  314 Koctets");
  EXPECT_EQ(r.h->Text(4, 2, 12), "F0      .BIN");
  EXPECT_EQ(r.h->Text(4, 67, 12), "F5      .BIN");
  EXPECT_EQ(r.h->Text(5, 15, 12), "F7      .BIN");
  EXPECT_EQ(r.h->Text(5, 28, 12), std::string(12, ' '));
  EXPECT_EQ(r.h->Attr(4, 2), 0x07);
  EXPECT_EQ(r.h->Row(23),
            "Espace ou  Souris pour choisir fichier  [ENT] Fin et transfert:[Ech]  Annulation");
  EXPECT_EQ(r.h->Attr(23, 1), 0x8B);
  EXPECT_EQ(r.h->pc.video.cursor_row, 4);
  EXPECT_EQ(r.h->pc.video.cursor_col, 2);
  EXPECT_FALSE(r.h->pc.video.cursor_visible);
}

TEST(Picker, KeyboardMoves) {
  constexpr uint8_t kUp = 72, kDown = 80, kLeft = 75, kRight = 77, kHome = 71, kEnd = 79;
  struct Case {
    const char* name;
    int files;
    std::vector<uint8_t> scans;
    int row, col;
    int highlighted;  // -1: no entry shown inverse
  } cases[] = {
      {"1 file, Right onto the empty place", 1, {kRight}, 4, 15, -1},
      {"1 file, Down", 1, {kDown}, 4, 2, 0},
      {"6 files, Down", 6, {kDown}, 4, 2, 0},
      {"7 files, Down", 7, {kDown}, 5, 2, 6},
      {"7 files, Down from entry 3", 7, {kRight, kRight, kRight, kDown}, 5, 41, -1},
      {"112 files, Down to the last row", 112, std::vector<uint8_t>(20, kDown), 22, 2, 108},
      {"Up after Down", 112, {kDown, kDown, kUp}, 5, 2, 6},
      {"Left at column 2", 112, {kLeft}, 4, 2, 0},
      {"Right at column 67", 112, std::vector<uint8_t>(6, kRight), 4, 67, 5},
      {"Home and End", 112, {kHome, kEnd}, 4, 2, -1},
      {"F1", 112, {59}, 4, 2, -1},
  };
  for (const auto& c : cases) {
    Rig r(DiskWith(c.files));
    r.h->term.Key(' ');
    for (uint8_t scan : c.scans) r.h->term.Extended(scan);
    ASSERT_TRUE(r.h->RunsDry([&] { PickFiles(r.s()); })) << c.name;
    EXPECT_EQ(r.h->pc.video.cursor_row, c.row) << c.name;
    EXPECT_EQ(r.h->pc.video.cursor_col, c.col) << c.name;
    for (int k = 0; k < c.files; ++k)
      ASSERT_EQ(r.h->Attr(Row(k), Col(k)), k == c.highlighted ? 0x70 : 0x07)
          << c.name << ": entry " << k;
  }
}

TEST(Picker, SpaceAndClickToggle) {
  Rig r(DiskWith(9));
  r.h->term.Key(' ');
  r.h->term.Mouse(30, 5).Click(30, 5);  // the third place of row 5: entry 8
  ASSERT_TRUE(r.h->RunsDry([&] { PickFiles(r.s()); }));
  EXPECT_EQ(r.s().vol.catalogue().Selected[8], -1);
  EXPECT_EQ(r.h->Attr(5, 28), 0x0E);
  EXPECT_EQ(r.h->Text(5, 28, 12), "F8      .BIN");
  EXPECT_EQ(r.h->pc.video.cursor_row, 5);
  EXPECT_EQ(r.h->pc.video.cursor_col, 28);

  // The keyboard cursor is on entry 8 now: Space unchooses it, Left and Space choose entry 7.
  Rig t(DiskWith(9));
  t.h->term.Key(' ').Mouse(30, 5).Click(30, 5).Key(' ').Extended(75).Key(' ');
  ASSERT_TRUE(t.h->RunsDry([&] { PickFiles(t.s()); }));
  EXPECT_EQ(t.s().vol.catalogue().Selected[8], 0);
  EXPECT_EQ(t.h->Attr(5, 28), 0x07);
  EXPECT_EQ(t.s().vol.catalogue().Selected[7], -1);
  EXPECT_EQ(t.h->Attr(5, 15), 0x0E);
}

TEST(Picker, PlacesWithoutAnEntryAreIgnored) {
  Rig r(DiskWith(3));
  // Space on the empty place right of the last entry, a click one row below the grid.
  r.h->term.Key(' ').Extended(77).Extended(77).Extended(77).Key(' ');
  r.h->term.Mouse(30, 5).Click(30, 5);
  ASSERT_TRUE(r.h->RunsDry([&] { PickFiles(r.s()); }));
  for (int k = 0; k < Catalogue::kSlots; ++k) ASSERT_EQ(r.s().vol.catalogue().Selected[k], 0) << k;
  EXPECT_EQ(r.h->Text(4, 41, 12), std::string(12, ' '));
  EXPECT_EQ(r.h->Text(5, 28, 12), std::string(12, ' '));
}

TEST(Picker, PointerStaysOnTheGridAndTheRowBelow) {
  struct Case {
    int files, row, top, bottom;
  } cases[] = {{1, 25, 4, 5}, {112, 25, 4, 23}, {112, 1, 4, 23}};
  for (const Case& c : cases) {
    Rig r(DiskWith(c.files));
    r.h->term.Key(' ').Mouse(1, c.row);
    ASSERT_TRUE(r.h->RunsDry([&] { PickFiles(r.s()); }));
    const int row = r.h->pc.mouse().y() / 8 + 1;
    EXPECT_EQ(row, c.row == 1 ? c.top : c.bottom) << c.files;
    EXPECT_EQ(r.h->pc.mouse().x() / 8 + 1, 2) << "column 1 is out of reach";
  }
}

TEST(Picker, EnterAndEscape) {
  struct Case {
    const char* name;
    std::string keys;
    bool returns;         // PickFiles ends within the script
    bool transfer_shown;  // the transfer's destination prompt
    int16_t flag0;
  } cases[] = {
      {"Enter with nothing chosen", "\r", false, false, 0},
      {"Enter after choosing and unchoosing", "  \r", false, false, 0},
      {"Enter with a choice", " \r", false, true, -1},
      {"Escape after choosing", " \x1b", true, false, -1},
  };
  for (const auto& c : cases) {
    Rig r(DiskWith(2));
    r.h->term.Key(' ').Keys(c.keys);
    EXPECT_EQ(!r.h->RunsDry([&] { PickFiles(r.s()); }), c.returns) << c.name;
    EXPECT_EQ(r.h->Text(15, 8, 10) == "Copie vers", c.transfer_shown) << c.name;
    EXPECT_EQ(r.s().vol.catalogue().Selected[0], c.flag0) << c.name;
  }
}

TEST(Picker, DiskPromptWaitsForTheButtonsToBeReleased) {
  struct Case {
    const char* name;
    std::vector<uint8_t> buttons;  // mouse reports after the press that chose the menu item
    bool loads;
  } cases[] = {
      {"the left button still held from the menu", {1}, false},
      {"released, then pressed again", {0, 1, 1}, true},
      {"the right button", {0, 2, 2}, false},
  };
  for (const auto& c : cases) {
    Rig r(DiskWith(1));
    // The left button is down when the menu returns (pressed where the pointer is).
    r.h->term.Mouse(41, 13, 1);
    r.s().con.ReadKeyNoWait();
    r.s().mouse.ReadButtonState();
    r.s().mouse.ReadButtonState();
    ASSERT_EQ(r.s().mouse.ButtonState, "GAUCHE");
    for (uint8_t b : c.buttons) r.h->term.Mouse(41, 13, b);
    ASSERT_TRUE(r.h->RunsDry([&] { PickFiles(r.s()); })) << c.name;
    EXPECT_EQ(!r.drive().log().empty(), c.loads) << c.name;
    EXPECT_EQ(r.h->Text(23, 17, 49) == "Insérez une disquette TO et pressez une touche...",
              !c.loads)
        << c.name;
  }
}

TEST(Picker, ItemThreeEndToEnd) {
  ThomsonDisk d;
  d.AddFile(0, "AUTO", "BAS", {3}, 0xC1, 3);
  d.AddFile(1, "OTHER", "BIN", {4}, 0xC1, 3);
  std::copy_n("abc", 3, d.Sector(1, 9).begin());
  Rig r(d);
  r.pc.Mkdir("OUT");
  // Item 3 from the menu, the disk, the first file, Enter, the destination; then Escape.
  r.h->term.Extended(80).Extended(80).Key(13).Key(' ').Key(' ').Key(13).Keys("c:\\out\\").Key(13);
  r.h->term.Key(27).Key(' ');
  EXPECT_EQ(r.h->RunProgram(), 0);
  EXPECT_EQ(r.pc.Read("OUT/AUTO.BAS"), "abc");
  EXPECT_FALSE(r.pc.Exists("OUT/OTHER.BIN"));
  EXPECT_TRUE(r.VectorRestored());
}

}  // namespace
}  // namespace kvr
