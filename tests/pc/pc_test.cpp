/*
 * Checks when the PC waits for input and when it sends a frame, using a terminal that counts both
 * and never blocks. A program that polls the mouse in a loop must be slowed down once nothing
 * changes, yet must not be held up while it draws, moves the pointer or receives reports. Each
 * test builds a Rig, clears the counter it is interested in and then makes its readings through
 * INT 33h.
 */
#include "pc/pc.h"

#include <gtest/gtest.h>

#include <functional>

#include "pc/dos.h"
#include "pc/floppy.h"

namespace kvr {
namespace {

// Counts the waits the PC makes on it and the frames it is sent; input is handed over at the
// next reading of any kind.
class CountingTerminal : public Terminal {
 public:
  int waits = 0;
  int frames = 0;
  std::vector<InputEvent> next;
  void Present(const VideoMemory&) override { ++frames; }
  void ReadInput(std::vector<InputEvent>& out, int timeout_ms) override {
    // A timeout of zero is a mere poll and does not count as a wait.
    if (timeout_ms > 0) ++waits;
    out.insert(out.end(), next.begin(), next.end());
    next.clear();
  }
  void Beep() override {}
  bool HasMouse() const override { return true; }
};

// Members are initialised in the order declared, so the three parts handed to pc must stand before
// it.
struct Rig {
  CountingTerminal term;
  FloppyDrive floppy;
  Dos dos;
  Pc pc{term, floppy, dos, true};
  Rig() {
    Registers r;
    r.ax = 0;
    pc.Int33(r);
  }
  Registers Read() {
    Registers r;
    r.ax = 3;
    pc.Int33(r);
    return r;
  }
};

TEST(Pc, MouseReadingsWaitOnlyWhenNothingHappens) {
  constexpr int kReads = 80;
  struct Case {
    const char* name;
    std::function<void(Rig&, int)> between;  // before reading i
    int waits;
  } cases[] = {
      {"nothing at all", [](Rig&, int) {}, kReads / Pc::kIdleMouseReads},
      {"a listing draws a line between readings",
       [](Rig& r, int i) { r.pc.video.at(11 + i % 10, 22).ch = static_cast<uint8_t>('A' + i); }, 0},
      {"the same cells written again", [](Rig& r, int) { r.pc.video.at(11, 22).ch = 'A'; },
       kReads / Pc::kIdleMouseReads},
      {"the program moves the pointer between readings",
       [](Rig& r, int i) {
         Registers m;
         m.ax = 4, m.cx = static_cast<uint16_t>(8 * (i % 2)), m.dx = 0;
         r.pc.Int33(m);
       },
       0},
      {"a report at every reading",
       [](Rig& r, int i) {
         InputEvent e;
         e.kind = InputEvent::Kind::kMouse;
         e.mouse = {41, 13, static_cast<uint8_t>(i % 2)};
         r.term.next.push_back(e);
       },
       0},
  };
  for (const auto& c : cases) {
    Rig r;
    r.pc.video.at(11, 22).ch = 'A';
    // This reading takes in the 'A' just written, so the loop starts from a screen already seen
    // and its idle count is not put off.
    r.Read();
    r.term.waits = 0;
    for (int i = 0; i < kReads; ++i) {
      c.between(r, i);
      r.Read();
    }
    EXPECT_EQ(r.term.waits, c.waits) << c.name;
  }
}

TEST(Pc, AButtonHeldAloneIsWaitedFor) {
  // A screen that waits for the release reads the mouse alone: it must not spin.
  Rig r;
  InputEvent press;
  press.kind = InputEvent::Kind::kMouse;
  press.mouse = {41, 13, 1};  // where the pointer rests after the reset
  r.term.next.push_back(press);
  // The press is fetched during this reading, so its answer is not checked; the next one must show
  // the button.
  r.Read();
  ASSERT_EQ(r.Read().bx, 1);
  r.term.waits = 0;
  for (int i = 0; i < 80; ++i) ASSERT_EQ(r.Read().bx, 1);
  EXPECT_EQ(r.term.waits, 80 / Pc::kIdleMouseReads);
}

TEST(Pc, APageDrawnBetweenMouseReadingsGoesOutInOneFrame) {
  Rig r;
  r.term.frames = 0;
  for (int line = 0; line < 10; ++line) {
    // Each line changes 48 cells before the mouse is read, so none of the ten readings finds an
    // unchanged screen.
    for (int c = 22; c < 70; ++c) r.pc.video.at(11 + line, c).ch = static_cast<uint8_t>('0' + line);
    r.Read();
  }
  EXPECT_EQ(r.term.frames, 0) << "nothing sent while the page is drawn";
  // With no key to hand over the answer is empty, but the frame has gone out by then.
  EXPECT_FALSE(r.pc.ReadKey().has_value());
  EXPECT_EQ(r.term.frames, 1) << "the whole page, at the prompt's wait";
}

}  // namespace
}  // namespace kvr
