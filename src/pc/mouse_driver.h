#pragma once
// Interrupt 33h: the mouse driver over the host's pointing device, in pixels of a 640x200 screen.

#include <cstdint>
#include <deque>
#include <optional>

#include "pc/registers.h"
#include "host/terminal.h"

namespace kvr {

class MouseDriver {
 public:
  explicit MouseDriver(bool installed) : installed_(installed) {}

  bool installed() const { return installed_; }
  // Functions 0, 1, 2, 3, 4, 7, 8, 0Ah, 0Fh, 10h; others are ignored.
  void Int33(Registers& r);
  // A report from the host device: the pointer moves to the cell, the buttons change. A press
  // at a cell other than the pointer's (from a terminal that reports clicks but no motion) is
  // played as a mouse would have made it: the pointer moves at once and the buttons change
  // after the next reading, so a screen sees a move, then the click. Reports that come
  // meanwhile wait their turn, one reading each, so that each state is read at least once.
  void Report(const MouseReport& m);
  // Whether reports are still to land, or the last to land has not been read yet.
  bool settling() const { return landed_unread_ || !waiting_.empty(); }
  // Where and how the pointer must be drawn, when it shows.
  std::optional<PointerOverlay> Overlay() const;

  int x() const { return x_; }
  int y() const { return y_; }
  int visibility() const { return visibility_; }

 private:
  void Reset();
  void Clamp();
  // The pixel position of a report's cell, within the limits.
  int TargetX(const MouseReport& m) const;
  int TargetY(const MouseReport& m) const;
  bool PressElsewhere(const MouseReport& m) const;
  void MoveTo(const MouseReport& m);  // the pointer only
  void Apply(const MouseReport& m);   // the pointer and the buttons
  // After a reading: the next waiting report, or its first half, lands.
  void AfterReading();

  bool installed_;
  int x_ = 320, y_ = 96;
  uint8_t buttons_ = 0;
  int visibility_ = -1;
  int min_x_ = 0, max_x_ = 639, min_y_ = 0, max_y_ = 199;
  uint16_t screen_mask_ = 0x77FF, cursor_mask_ = 0x7700;
  bool exclusion_ = false;
  int ex_left_ = 0, ex_top_ = 0, ex_right_ = 0, ex_bottom_ = 0;
  int ratio_x_ = 8, ratio_y_ = 16;
  std::deque<MouseReport> waiting_;
  bool landed_unread_ = false;  // the last report to land has not been read yet
};

}  // namespace kvr
