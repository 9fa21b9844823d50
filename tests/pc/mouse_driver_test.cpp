/*
 * Drives MouseDriver from both sides: a DOS program's INT 33h requests go in as registers through
 * Call, and a terminal's reports go in through Report in cells counted from 1. The checks read
 * back registers in pixels, eight to a cell, or the show counter and the overlay. The driver keeps
 * its state between calls, so each test builds its own and the order of calls matters.
 */
#include "pc/mouse_driver.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace kvr {
namespace {

Registers Call(MouseDriver& d, uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
  Registers r;
  r.ax = ax, r.bx = bx, r.cx = cx, r.dx = dx;
  d.Int33(r);
  return r;
}

TEST(MouseDriver, ResetAnswersAndHidesThePointer) {
  MouseDriver d(true);
  // AX 0xFFFF tells the program that a driver is there. The counter rests at -1 and the pointer
  // shows at 0, so a single show is enough.
  EXPECT_EQ(Call(d, 0).ax, 0xFFFF);
  EXPECT_EQ(d.visibility(), -1);
  EXPECT_FALSE(d.Overlay().has_value());
  Call(d, 1);
  EXPECT_TRUE(d.Overlay().has_value());
}

TEST(MouseDriver, ShowNeverRaisesTheCounterAboveZero) {
  MouseDriver d(true);
  Call(d, 0);
  for (int i = 0; i < 5; ++i) Call(d, 1);
  EXPECT_EQ(d.visibility(), 0);
  // Had the five shows counted up to 4, this one hide would leave the pointer visible.
  Call(d, 2);
  EXPECT_FALSE(d.Overlay().has_value());
}

TEST(MouseDriver, ReportsArePixelsClampedToTheRanges) {
  MouseDriver d(true);
  Call(d, 0);
  // Moving there first with no button down lets the press act at once, so one reading shows it.
  // Column 80 gives (80 - 1) * 8 = 632 and row 25 gives 192.
  d.Report({80, 25, 0});
  d.Report({80, 25, 1});
  Registers r = Call(d, 3);
  EXPECT_EQ(r.cx, 632);
  EXPECT_EQ(r.dx, 192);
  EXPECT_EQ(r.bx, 1);
  // Narrower ranges pull in the resting pointer without a new report: 632 becomes 480 and 192
  // becomes 170.
  Call(d, 7, 0, 136, 480);
  Call(d, 8, 0, 32, 170);
  r = Call(d, 3);
  EXPECT_EQ(r.cx, 480);
  EXPECT_EQ(r.dx, 170);
  d.Report({1, 1, 0});
  r = Call(d, 3);
  EXPECT_EQ(r.cx, 136);
  EXPECT_EQ(r.dx, 32);
}

TEST(MouseDriver, PressAwayFromThePointerMovesItFirst) {
  struct Reading {
    int col, row, buttons;
    bool operator==(const Reading&) const = default;
  };
  struct Case {
    const char* name;
    std::vector<MouseReport> reports;  // all before the first reading
    std::vector<Reading> readings;
  } cases[] = {
      {"press at the pointer acts at once", {{41, 13, 1}}, {{41, 13, 1}}},
      {"press elsewhere: a move, then the button", {{10, 5, 1}}, {{10, 5, 0}, {10, 5, 1}}},
      {"only the row differs", {{41, 5, 1}}, {{41, 5, 0}, {41, 5, 1}}},
      {"the release waits for the press to be read",
       {{10, 5, 1}, {10, 5, 0}},
       {{10, 5, 0}, {10, 5, 1}, {10, 5, 0}}},
      {"two clicks at two cells, in order",
       {{10, 5, 1}, {10, 5, 0}, {20, 6, 1}},
       {{10, 5, 0}, {10, 5, 1}, {10, 5, 0}, {20, 6, 0}, {20, 6, 1}}},
      {"a release elsewhere acts at once", {{41, 13, 1}, {60, 2, 0}}, {{60, 2, 0}}},
      {"a drag with the button held acts at once", {{41, 13, 1}, {60, 2, 1}}, {{60, 2, 1}}},
      {"a second button pressed elsewhere waits",
       {{41, 13, 1}, {60, 2, 3}},
       {{60, 2, 1}, {60, 2, 3}}},
  };
  for (const Case& c : cases) {
    MouseDriver d(true);
    Call(d, 0);
    for (const MouseReport& m : c.reports) d.Report(m);
    std::vector<Reading> got;
    for (size_t i = 0; i < c.readings.size() + 1; ++i) {
      Registers r = Call(d, 3);
      // Back from pixels to cells: after the reset 320 / 8 + 1 = 41 and 96 / 8 + 1 = 13, the
      // resting cell the cases build on.
      got.push_back({r.cx / 8 + 1, r.dx / 8 + 1, r.bx});
    }
    std::vector<Reading> want = c.readings;
    want.push_back(want.back());  // then nothing more changes
    EXPECT_EQ(got, want) << c.name;
    EXPECT_FALSE(d.settling()) << c.name;
  }

  // The cell compared is the one the limits allow: a press that clamps to the pointer's cell
  // acts at once.
  MouseDriver d(true);
  Call(d, 0);
  Call(d, 7, 0, 11, 60);
  Call(d, 8, 0, 6, 22);
  // This cell is pixel 232,72, cut to 60,22 by the limits. The resting pointer, 320,96, was cut to
  // the same place.
  d.Report({30, 10, 1});
  EXPECT_EQ(Call(d, 3).bx, 1);
}

TEST(MouseDriver, ReportsBeyondTheScreenStopAtItsEdge) {
  // (300000000 - 1) * 8 and INT32_MIN - 1 both leave the 32-bit range, so plain int arithmetic
  // before the clamp would overflow.
  struct Case {
    MouseReport m;
    uint16_t x, y;
  } cases[] = {{{300000000, 1, 0}, 632, 0},
               {{1, 300000000, 0}, 0, 192},
               {{INT32_MAX, INT32_MAX, 0}, 632, 192},
               {{INT32_MIN, INT32_MIN, 0}, 0, 0},
               {{-7, 0, 0}, 0, 0}};
  for (const auto& c : cases) {
    MouseDriver d(true);
    Call(d, 0);
    d.Report(c.m);
    Registers r = Call(d, 3);
    EXPECT_EQ(r.cx, c.x) << c.m.col;
    EXPECT_EQ(r.dx, c.y) << c.m.row;
  }
}

TEST(MouseDriver, TextCursorMasksInvertTheAttribute) {
  MouseDriver d(true);
  Call(d, 0);
  // The AND mask 0xFFFF keeps the whole cell and the XOR mask 0xFF00 flips its attribute byte:
  // 0x1E becomes 0xE1.
  Call(d, 0x0A, 0, 0xFFFF, 0xFF00);
  Call(d, 1);
  d.Report({3, 2, 0});
  VideoMemory v;
  v.at(2, 3) = Cell{'A', 0x1E};
  VideoMemory f = ComposeFrame(v, d.Overlay());
  EXPECT_EQ(f.at(2, 3).ch, 'A');
  EXPECT_EQ(f.at(2, 3).attr, 0xE1);
  EXPECT_EQ(f.at(2, 4), v.at(2, 4));
}

TEST(MouseDriver, ExclusionAreaHidesUntilShownAgain) {
  MouseDriver d(true);
  Call(d, 0);
  Call(d, 1);
  Registers r;
  // The area runs from CX,DX to SI,DI in pixels. Cell 2,2 is pixel 8,8, inside it; cell 40,20 is
  // 312,152, outside, and the overlay returns without another show.
  r.ax = 0x10, r.cx = 0, r.dx = 0, r.si = 100, r.di = 100;
  d.Int33(r);
  d.Report({2, 2, 0});
  EXPECT_FALSE(d.Overlay().has_value());
  d.Report({40, 20, 0});
  EXPECT_TRUE(d.Overlay().has_value());
}

TEST(MouseDriver, AbsentDriverAnswersNothing) {
  MouseDriver d(false);
  EXPECT_EQ(Call(d, 0).ax, 0);
  EXPECT_FALSE(d.Overlay().has_value());
}

}  // namespace
}  // namespace kvr
