#pragma once
// Module MOUSE: thin operations over the mouse driver (interrupt 33h) that turn the pointer
// into a text cell and the buttons into a word.

#include <cstdint>
#include <string>

#include "pc/pc.h"

namespace kvr {

class Mouse {
 public:
  explicit Mouse(Pc& pc) : pc_(pc) {}

  bool MouseReset();
  void MouseShow();
  void MouseHide();
  void ReadButtonState();
  void ReadMouseCell();
  void MouseSetPosition(int x, int y);
  void MouseSetXRange(int min, int max);
  void MouseSetYRange(int min, int max);
  void MouseSetTextCursor();
  void MouseSetRatio(int n);
  void MouseExcludeArea(int left, int top, int right, int bottom);
  void WaitButtonsReleased();
  void WaitMouseChange();

  // Shared input values.
  std::string ButtonState;
  int16_t MouseCol = 0;
  int16_t MouseRow = 0;
  bool MousePresent = false;

 private:
  Registers Call(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0, uint16_t si = 0,
                 uint16_t di = 0);
  Pc& pc_;
};

}  // namespace kvr
