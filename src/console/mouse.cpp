#include "console/mouse.h"

namespace kvr {

Registers Mouse::Call(uint16_t ax, uint16_t bx, uint16_t cx, uint16_t dx, uint16_t si,
                      uint16_t di) {
  Registers r;
  r.ax = ax, r.bx = bx, r.cx = cx, r.dx = dx, r.si = si, r.di = di;
  pc_.Int33(r);
  return r;
}

bool Mouse::MouseReset() {
  if (!pc_.MouseInstalled()) return false;  // vector 33h unset: the driver is not called
  Registers r = Call(0);
  if (r.ax != 0) MousePresent = true;
  return r.ax != 0;
}

void Mouse::MouseShow() {
  if (MousePresent) Call(1);
}

void Mouse::MouseHide() {
  if (MousePresent) Call(2);
}

void Mouse::ReadButtonState() {
  if (!MousePresent) {
    ButtonState = "AUCUN";
    return;
  }
  switch (Call(3).bx) {
    case 0:
      ButtonState = "AUCUN";
      break;
    case 1:
      ButtonState = "GAUCHE";
      break;
    case 2:
      ButtonState = "DROIT";
      break;
    case 3:
      ButtonState = "LESDEUX";
      break;
    case 4:
      ButtonState = "MILIEU";
      break;
    default:
      break;  // the middle button with another: unchanged
  }
}

void Mouse::ReadMouseCell() {
  if (!MousePresent) return;
  Registers r = Call(3);
  MouseCol = static_cast<int16_t>(r.cx / 8 + 1);
  MouseRow = static_cast<int16_t>(r.dx / 8 + 1);
}

void Mouse::MouseSetPosition(int x, int y) {
  if (MousePresent) Call(4, 0, static_cast<uint16_t>(x), static_cast<uint16_t>(y));
}

void Mouse::MouseSetXRange(int min, int max) {
  if (MousePresent) Call(7, 0, static_cast<uint16_t>(min), static_cast<uint16_t>(max));
}

void Mouse::MouseSetYRange(int min, int max) {
  if (MousePresent) Call(8, 0, static_cast<uint16_t>(min), static_cast<uint16_t>(max));
}

void Mouse::MouseSetTextCursor() {
  if (MousePresent) Call(0x0A, 0, 0xFFFF, 0xFF00);
}

void Mouse::MouseSetRatio(int n) {
  if (MousePresent) Call(0x0F, 0, static_cast<uint16_t>(n), static_cast<uint16_t>(2 * n));
}

void Mouse::MouseExcludeArea(int left, int top, int right, int bottom) {
  if (MousePresent)
    Call(0x10, 0, static_cast<uint16_t>(left), static_cast<uint16_t>(top),
         static_cast<uint16_t>(right), static_cast<uint16_t>(bottom));
}

void Mouse::WaitButtonsReleased() {
  do {
    ReadButtonState();
  } while (ButtonState != "AUCUN");
}

void Mouse::WaitMouseChange() {
  if (!MousePresent) return;
  Registers first = Call(3);
  for (;;) {
    Registers now = Call(3);
    if (now.cx != first.cx || now.dx != first.dx || now.bx != first.bx) return;
  }
}

}  // namespace kvr
