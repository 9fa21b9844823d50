#pragma once
// Interrupt 33h: the mouse driver over the host's pointing device, in pixels of a 640x200 screen.

#include <cstdint>
#include <optional>

#include "platform/registers.h"
#include "platform/terminal.h"

namespace kvr {

class MouseDriver {
 public:
  explicit MouseDriver(bool installed) : installed_(installed) {}

  bool installed() const { return installed_; }
  // Functions 0, 1, 2, 3, 4, 7, 8, 0Ah, 0Fh, 10h; others are ignored.
  void Int33(Registers& r);
  // A report from the host device: the pointer moves to the cell, the buttons change.
  void Report(const MouseReport& m);
  // Where and how the pointer must be drawn, when it shows.
  std::optional<PointerOverlay> Overlay() const;

  int x() const { return x_; }
  int y() const { return y_; }
  int visibility() const { return visibility_; }

 private:
  void Reset();
  void Clamp();

  bool installed_;
  int x_ = 320, y_ = 96;
  uint8_t buttons_ = 0;
  int visibility_ = -1;
  int min_x_ = 0, max_x_ = 639, min_y_ = 0, max_y_ = 199;
  uint16_t screen_mask_ = 0x77FF, cursor_mask_ = 0x7700;
  bool exclusion_ = false;
  int ex_left_ = 0, ex_top_ = 0, ex_right_ = 0, ex_bottom_ = 0;
  int ratio_x_ = 8, ratio_y_ = 16;
};

}  // namespace kvr
