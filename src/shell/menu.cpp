#include "shell/menu.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace kvr {
namespace {

// Nearest integer, a half going to the even neighbour.
int16_t RoundEven(double v) {
  return static_cast<int16_t>(std::nearbyint(v));
}

}  // namespace

int16_t ShowMenu(State& s, std::string_view title) {
  Console& con = s.con;
  Mouse& mouse = s.mouse;
  const int16_t n = 9;
  int16_t max_len = 0;
  for (int i = 1; i <= n; ++i)
    max_len = std::max<int16_t>(max_len, static_cast<int16_t>(s.MenuItems[i].size()));
  const int16_t left = RoundEven((76 - max_len) / 2.0);
  const int16_t top = RoundEven(11.0 - (2 * n) / 2.0);
  const int16_t bottom = static_cast<int16_t>(2 * n + top + 2);
  const int16_t width = static_cast<int16_t>(max_len + 7);
  const int16_t first_row = static_cast<int16_t>(top + 2);

  auto draw_items = [&](int highlighted) {
    for (int i = 1; i <= n; ++i) {
      if (i == highlighted)
        con.SetColors(7, 0);
      else
        con.SetColors(0, 7);
      con.MoveTo(top + 2 * i, left + 1, true);
      const std::string& caption = s.MenuItems[i];
      con.PrintLine(" " + caption + std::string(max_len - caption.size() + 1, ' '));
    }
  };

  con.DrawBox(left, top, bottom, width, 1, 15);
  con.SetColors(29, 0);
  con.MoveTo(2, 36);
  con.PrintLine(title);
  mouse.MouseHide();
  int16_t sel = 1;
  int16_t mouse_sel = 1;
  draw_items(sel);

  for (;;) {
    s.LastKey = con.ReadKeyNoWait();
    if (s.LastKey == "\x1b") return 0;
    mouse.ReadMouseCell();
    const int16_t row = mouse.MouseRow, col = mouse.MouseCol;
    mouse.ReadButtonState();
    if (mouse.ButtonState == "GAUCHE") return mouse_sel;
    mouse.ReadMouseCell();
    if (mouse.MouseRow != row || mouse.MouseCol != col) {
      mouse_sel = static_cast<int16_t>((mouse.MouseRow - first_row) / 2 + 1);
      draw_items(mouse_sel);
      sel = mouse_sel;
      continue;
    }
    if (s.LastKey.empty()) continue;
    if (s.LastKey == "\r") return sel;
    sel = static_cast<int16_t>(sel + KeyStep(s.LastKey));
    if (sel < 1) sel = n;
    if (sel > n) sel = 1;
    draw_items(sel);
    mouse_sel = sel;
  }
}

}  // namespace kvr
