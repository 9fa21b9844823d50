#include "console/mouse.h"

#include <gtest/gtest.h>

#include "harness/harness.h"

namespace kvr {
namespace {

using test::Harness;
using test::HarnessOptions;

// A report reaches the driver right after the reading that follows its arrival.
void Deliver(Harness& h, MouseReport m) {
  h.term.StepAfterPolls(0, {ScriptedTerminal::MouseEvent(m.col, m.row, m.buttons)});
  h.s.mouse.ReadButtonState();
}

TEST(Mouse, ButtonStateWords) {
  struct Case {
    uint8_t bits;
    const char* want;
  } cases[] = {{0, "AUCUN"},  {1, "GAUCHE"}, {2, "DROIT"},  {3, "LESDEUX"},
               {4, "MILIEU"}, {5, "MILIEU"}, {6, "MILIEU"}, {7, "MILIEU"}};
  Harness h;
  Mouse& m = h.s.mouse;
  ASSERT_TRUE(m.MouseReset());
  for (const auto& c : cases) {
    m.ButtonState = "MILIEU";
    Deliver(h, {1, 1, c.bits});
    m.ButtonState = "MILIEU";
    m.ReadButtonState();
    EXPECT_EQ(m.ButtonState, c.want) << int(c.bits);
  }
}

TEST(Mouse, CellFromPixels) {
  Harness h;
  Mouse& m = h.s.mouse;
  m.MouseReset();
  Deliver(h, {1, 1, 0});
  m.ReadMouseCell();
  EXPECT_EQ(m.MouseCol, 1);
  EXPECT_EQ(m.MouseRow, 1);
  Deliver(h, {80, 25, 0});
  m.ReadMouseCell();
  EXPECT_EQ(m.MouseCol, 80);
  EXPECT_EQ(m.MouseRow, 25);
}

TEST(Mouse, WithoutDriverOperationsDoNothing) {
  HarnessOptions o;
  o.mouse = false;
  Harness h(std::move(o));
  Mouse& m = h.s.mouse;
  EXPECT_FALSE(m.MouseReset());
  EXPECT_FALSE(m.MousePresent);
  m.MouseCol = 7;
  m.ReadMouseCell();
  EXPECT_EQ(m.MouseCol, 7);
  m.ReadButtonState();
  EXPECT_EQ(m.ButtonState, "AUCUN");
  m.WaitButtonsReleased();  // returns at once: nothing is scripted
  m.WaitMouseChange();
}

TEST(Mouse, WaitButtonsReleasedReadsUntilNone) {
  Harness h;
  Mouse& m = h.s.mouse;
  m.MouseReset();
  Deliver(h, {5, 5, 0});
  Deliver(h, {5, 5, 1});
  h.term.Mouse(5, 5, 0);
  m.WaitButtonsReleased();
  EXPECT_EQ(m.ButtonState, "AUCUN");
  EXPECT_TRUE(h.term.Exhausted());
  m.WaitButtonsReleased();  // with nothing held: one reading, no wait
}

TEST(Mouse, WaitMouseChangeEndsOnMoveOrButton) {
  Harness h;
  Mouse& m = h.s.mouse;
  m.MouseReset();
  h.term.Mouse(10, 10, 0);
  m.WaitMouseChange();
  EXPECT_TRUE(h.term.Exhausted());
}

TEST(Mouse, PointerShowsInvertedCellWhenVisible) {
  Harness h;
  Mouse& m = h.s.mouse;
  m.MouseReset();
  m.MouseSetTextCursor();
  m.MouseShow();
  h.pc.video.at(13, 41) = Cell{'M', 0x07};
  Deliver(h, {41, 13, 0});
  h.pc.Present();
  EXPECT_EQ(h.term.last_frame().at(13, 41).attr, 0xF8);
  EXPECT_EQ(h.term.last_frame().at(13, 41).ch, 'M');
  m.MouseHide();
  h.pc.Present();
  EXPECT_EQ(h.term.last_frame().at(13, 41).attr, 0x07);
}

}  // namespace
}  // namespace kvr
