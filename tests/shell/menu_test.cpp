#include "shell/menu.h"

#include <gtest/gtest.h>

#include "harness/harness.h"
#include "shell/kvr1.h"

namespace kvr {
namespace {

using test::Harness;

constexpr uint8_t kUp = 72, kDown = 80, kLeft = 75, kRight = 77, kHome = 71, kEnd = 79;

struct MenuHarness : Harness {
  MenuHarness() {
    StartUp();
    LoadMenuItems(s);
    s.mouse.MouseReset();
  }
  int16_t Show() { return ShowMenu(s, "MENU GENERAL"); }
};

TEST(ShowMenu, KeyMoves) {
  struct Case {
    const char* name;
    std::vector<uint8_t> scans;  // extended keys before Enter
    int16_t want;
  } cases[] = {
      {"enter at once", {}, 1},
      {"up on 1 wraps to 9", {kUp}, 9},
      {"down on 9 wraps to 1", {kUp, kDown}, 1},
      {"down twice", {kDown, kDown}, 3},
      {"left on 1 gives 9", {kLeft}, 9},
      {"left on 2 gives 9", {kDown, kLeft}, 9},
      {"left on 3 gives 1", {kDown, kDown, kLeft}, 1},
      {"right on 8 gives 1", {kUp, kUp, kRight}, 1},
      {"right on 9 gives 1", {kUp, kRight}, 1},
      {"right on 7 gives 9", {kUp, kUp, kUp, kRight}, 9},
      {"home gives 9", {kHome}, 9},
      {"end gives 1", {kDown, kEnd}, 1},
      {"F1 changes nothing", {kDown, 59}, 2},
  };
  for (const auto& c : cases) {
    MenuHarness h;
    for (uint8_t scan : c.scans) h.term.Extended(scan);
    h.term.Key(13);
    EXPECT_EQ(h.Show(), c.want) << c.name;
  }
}

TEST(ShowMenu, EscapeReturnsZero) {
  MenuHarness h;
  h.term.Extended(kDown).Key(27);
  EXPECT_EQ(h.Show(), 0);
}

TEST(ShowMenu, DrawsFrameTitleAndItems) {
  MenuHarness h;
  h.term.Extended(kDown);
  ASSERT_TRUE(h.RunsDry([&] { h.Show(); }));
  EXPECT_EQ(h.Text(2, 12, 1), "┌");
  EXPECT_EQ(h.Text(2, 70, 1), "┐");
  EXPECT_EQ(h.Text(22, 12, 1), "└");
  EXPECT_EQ(h.Text(22, 70, 1), "┘");
  EXPECT_EQ(h.Attr(2, 12), 0x71);
  EXPECT_EQ(h.Text(2, 36, 12), "MENU GENERAL");
  EXPECT_EQ(h.Attr(2, 36), 0x8D);
  EXPECT_EQ(h.Text(4, 13, 33), "  Catalogue    Disk   ----- > TO ");
  EXPECT_EQ(h.Attr(4, 13), 0x70);
  EXPECT_EQ(h.Attr(6, 13), 0x07) << "item 2 highlighted after Down";
  EXPECT_EQ(h.Attr(6, 66), 0x07);
  EXPECT_EQ(h.Attr(6, 67), 0x71) << "an item line is 54 columns wide";
  EXPECT_EQ(h.Text(14, 13, 54), "  Décompactage Disk TO et Ecriture --->  Vers Thomson ");
  EXPECT_FALSE(h.pc.video.cursor_visible);
}

TEST(ShowMenu, PlainKeyRedrawsWithoutMoving) {
  MenuHarness h;
  h.term.Extended(kDown).Key('x').Key(13);
  EXPECT_EQ(h.Show(), 2);
}

TEST(ShowMenu, PointerRowChoosesTheItem) {
  struct Case {
    int row;
    int16_t want;
  } cases[] = {{5, 1}, {6, 2}, {7, 2}, {8, 3}, {20, 9}, {21, 9}, {22, 10}};
  for (const auto& c : cases) {
    MenuHarness h;
    h.term.Mouse(30, c.row, 0).Mouse(30, c.row, 1);
    EXPECT_EQ(h.Show(), c.want) << "row " << c.row;
  }
}

TEST(ShowMenu, EnterAfterThePointerReachedTheBottomLineReturnsNPlusOne) {
  MenuHarness h;
  h.term.Mouse(30, 22, 0).Key(13);
  EXPECT_EQ(h.Show(), 10);
}

TEST(ShowMenu, ClickBeforeAnyMoveReturnsOne) {
  MenuHarness h;
  // The pointer rests at column 41, row 13 after the reset.
  h.term.StepAfterPolls(0, {h.term.MouseEvent(41, 13, 1)});
  EXPECT_EQ(h.Show(), 1) << "a button already held at start";
}

TEST(ShowMenu, ClickWhereThePointerIsNotChoosesTheClickedItem) {
  // A terminal that reports clicks but no motion: the press is the first news of the cell.
  struct Case {
    int col, row;
    int16_t want;
  } cases[] = {{30, 8, 3}, {41, 6, 2}, {60, 20, 9}, {41, 13, 1}};
  for (const auto& c : cases) {
    MenuHarness h;
    h.term.Mouse(c.col, c.row, 1).Idle();
    EXPECT_EQ(h.Show(), c.want) << c.col << "," << c.row
                                << (c.want == 1 ? ": at the pointer, as ever" : "");
  }
}

TEST(ShowMenu, KeyTypedWhileThePointerMovesIsDropped) {
  // The key is read at the poll's first step; the move lands between its two cell readings.
  MenuHarness g;
  g.term.Step({g.term.KeyEvent(0, kDown)});
  g.term.StepAfterPolls(1, {g.term.MouseEvent(30, 8, 0)});
  g.term.Key(13);
  EXPECT_EQ(g.Show(), 3) << "the Down was dropped; the pointer chose item 3";
}

}  // namespace
}  // namespace kvr
