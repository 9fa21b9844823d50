#include "pc/mouse_driver.h"

#include <algorithm>
#include <utility>

namespace kvr {

void MouseDriver::Reset() {
  visibility_ = -1;
  min_x_ = 0, max_x_ = 639, min_y_ = 0, max_y_ = 199;
  screen_mask_ = 0x77FF, cursor_mask_ = 0x7700;
  exclusion_ = false;
  ratio_x_ = 8, ratio_y_ = 16;
  // The pointer stays where the host device last put it: the terminal reports absolute cells.
  Clamp();
}

void MouseDriver::Clamp() {
  x_ = std::clamp(x_, min_x_, max_x_);
  y_ = std::clamp(y_, min_y_, max_y_);
}

void MouseDriver::Int33(Registers& r) {
  if (!installed_) return;  // vector 33h unset: nothing answers
  auto s16 = [](uint16_t v) { return static_cast<int>(static_cast<int16_t>(v)); };
  switch (r.ax) {
    case 0x00:
      Reset();
      r.ax = 0xFFFF;
      r.bx = 3;
      break;
    case 0x01:
      // Standard drivers never raise the counter above 0, and showing ends any exclusion.
      if (visibility_ < 0) ++visibility_;
      exclusion_ = false;
      break;
    case 0x02:
      --visibility_;
      break;
    case 0x03:
      r.bx = buttons_;
      r.cx = static_cast<uint16_t>(x_);
      r.dx = static_cast<uint16_t>(y_);
      AfterReading();
      break;
    case 0x04:
      x_ = s16(r.cx), y_ = s16(r.dx);
      Clamp();
      break;
    case 0x07:
      min_x_ = std::min(s16(r.cx), s16(r.dx)), max_x_ = std::max(s16(r.cx), s16(r.dx));
      Clamp();
      break;
    case 0x08:
      min_y_ = std::min(s16(r.cx), s16(r.dx)), max_y_ = std::max(s16(r.cx), s16(r.dx));
      Clamp();
      break;
    case 0x0A:
      if (r.bx == 0) screen_mask_ = r.cx, cursor_mask_ = r.dx;
      break;
    case 0x0F:
      ratio_x_ = s16(r.cx), ratio_y_ = s16(r.dx);
      break;
    case 0x10:
      exclusion_ = true;
      ex_left_ = s16(r.cx), ex_top_ = s16(r.dx), ex_right_ = s16(r.si), ex_bottom_ = s16(r.di);
      break;
    default:
      break;
  }
}

// A cell beyond the screen is taken at its edge before it is turned into pixels.
int MouseDriver::TargetX(const MouseReport& m) const {
  return std::clamp(8 * (std::clamp(m.col, 1, kCols) - 1), min_x_, max_x_);
}

int MouseDriver::TargetY(const MouseReport& m) const {
  return std::clamp(8 * (std::clamp(m.row, 1, kRows) - 1), min_y_, max_y_);
}

bool MouseDriver::PressElsewhere(const MouseReport& m) const {
  const bool press = (m.buttons & 7 & ~buttons_) != 0;
  return press && (TargetX(m) / 8 != x_ / 8 || TargetY(m) / 8 != y_ / 8);
}

void MouseDriver::MoveTo(const MouseReport& m) {
  x_ = TargetX(m);
  y_ = TargetY(m);
}

void MouseDriver::Apply(const MouseReport& m) {
  MoveTo(m);
  buttons_ = m.buttons & 7;
}

void MouseDriver::Report(const MouseReport& m) {
  if (landed_unread_ || !waiting_.empty()) {
    waiting_.push_back(m);
  } else if (PressElsewhere(m)) {
    MoveTo(m);
    waiting_.push_back(m);
  } else {
    Apply(m);
  }
}

void MouseDriver::AfterReading() {
  landed_unread_ = false;
  if (waiting_.empty()) return;
  const MouseReport m = waiting_.front();
  if (PressElsewhere(m)) {
    MoveTo(m);
  } else {
    Apply(m);
    waiting_.pop_front();
  }
  landed_unread_ = true;
}

std::optional<PointerOverlay> MouseDriver::Overlay() const {
  if (!installed_ || visibility_ < 0) return std::nullopt;
  if (exclusion_ && x_ >= ex_left_ && x_ <= ex_right_ && y_ >= ex_top_ && y_ <= ex_bottom_)
    return std::nullopt;
  return PointerOverlay{y_ / 8 + 1, x_ / 8 + 1, screen_mask_, cursor_mask_};
}

VideoMemory ComposeFrame(const VideoMemory& video, const std::optional<PointerOverlay>& pointer) {
  VideoMemory frame = video;
  if (pointer && pointer->row >= 1 && pointer->row <= kRows && pointer->col >= 1 &&
      pointer->col <= kCols) {
    Cell& c = frame.at(pointer->row, pointer->col);
    uint16_t word = static_cast<uint16_t>(c.attr << 8 | c.ch);
    word = static_cast<uint16_t>((word & pointer->screen_mask) ^ pointer->cursor_mask);
    c.ch = word & 0xFF;
    c.attr = word >> 8;
  }
  return frame;
}

}  // namespace kvr
