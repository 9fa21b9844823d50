#include "console/console.h"

#include <algorithm>

#include "core/cp437.h"

namespace kvr {

uint8_t Console::AttributeOf(int fg, int bg) {
  int attr = (bg % 8) * 16 + (fg % 16) + (fg >= 16 ? 128 : 0);
  return static_cast<uint8_t>(attr);
}

void Console::MoveTo(int row, int col, bool hide_cursor) {
  pc_.video.cursor_row = std::clamp(row, 1, kRows);
  pc_.video.cursor_col = std::clamp(col, 1, kCols);
  wrap_pending_ = false;
  if (hide_cursor) pc_.video.cursor_visible = false;
}

void Console::ScrollWindow() {
  auto& v = pc_.video;
  for (int r = win_top_; r < win_bottom_; ++r)
    for (int c = 1; c <= kCols; ++c) v.at(r, c) = v.at(r + 1, c);
  for (int c = 1; c <= kCols; ++c) v.at(win_bottom_, c) = Cell{' ', Attribute()};
}

void Console::NextRow() {
  auto& v = pc_.video;
  v.cursor_col = 1;
  if (v.cursor_row == win_bottom_) {
    ScrollWindow();
  } else if (v.cursor_row < kRows) {
    ++v.cursor_row;
  }
}

void Console::PutChar(uint8_t c) {
  auto& v = pc_.video;
  // The wrap after column 80 is deferred until the next character, as on the PC console.
  if (wrap_pending_) {
    wrap_pending_ = false;
    NextRow();
  }
  v.at(v.cursor_row, v.cursor_col) = Cell{c, Attribute()};
  if (v.cursor_col == kCols)
    wrap_pending_ = true;
  else
    ++v.cursor_col;
}

void Console::Print(std::string_view cp437) {
  for (char c : cp437) PutChar(static_cast<uint8_t>(c));
}

void Console::Print(std::u8string_view text) {
  Print(cp437::FromUtf8(text));
}

void Console::LineBreak() {
  if (wrap_pending_) {
    wrap_pending_ = false;  // the row already ended: one move only
  }
  NextRow();
}

void Console::PrintLine(std::string_view cp437) {
  Print(cp437);
  LineBreak();
}

void Console::PrintLine(std::u8string_view text) {
  Print(text);
  LineBreak();
}

std::string Console::NumberText(int32_t n) {
  std::string digits = std::to_string(n < 0 ? -static_cast<int64_t>(n) : static_cast<int64_t>(n));
  return (n < 0 ? "-" : " ") + digits + " ";
}

void Console::PrintNumber(int32_t n) {
  Print(NumberText(n));
}

void Console::Clear() {
  auto& v = pc_.video;
  for (int r = win_top_; r <= win_bottom_; ++r)
    for (int c = 1; c <= kCols; ++c) v.at(r, c) = Cell{' ', Attribute()};
  MoveTo(win_top_, 1);
}

void Console::SetWindow(int first_row, int last_row) {
  win_top_ = std::clamp(first_row, 1, kRows);
  win_bottom_ = std::clamp(last_row, win_top_, kRows);
  MoveTo(win_top_, 1);
}

void Console::DrawBox(int left, int top, int bottom, int width, int fg, int bg) {
  SetColors(fg, bg);
  const size_t inner = static_cast<size_t>(std::max(0, width - 2));
  auto line = [inner](char first, char fill, char last) {
    std::string text(inner + 2, fill);
    text.front() = first;
    text.back() = last;
    return text;
  };
  MoveTo(top, left);
  Print(line('\xDA', '\xC4', '\xBF'));
  const std::string side = line('\xB3', ' ', '\xB3');
  for (int r = top + 1; r <= bottom - 1; ++r) {
    MoveTo(r, left);
    Print(side);
  }
  MoveTo(bottom, left);
  Print(line('\xC0', '\xC4', '\xD9'));
}

void Console::FillBlock(int left, int top, int bottom, int width, int code) {
  const std::string row(std::max(0, width), static_cast<char>(code & 0xFF));
  for (int r = top; r <= bottom; ++r) {
    MoveTo(r, left);
    Print(row);
  }
}

namespace {
std::string KeyText(const KeyPress& k) {
  if (k.ascii == 0) return std::string(1, '\0') + static_cast<char>(k.scan);
  return std::string(1, static_cast<char>(k.ascii));
}
}  // namespace

std::string Console::ReadKeyNoWait() {
  auto k = pc_.ReadKey();
  return k ? KeyText(*k) : std::string();
}

std::string Console::WaitKeystroke() {
  return KeyText(pc_.WaitKey());
}

std::string Console::ReadLine(bool stay_on_row) {
  auto& v = pc_.video;
  const bool was_visible = v.cursor_visible;
  v.cursor_visible = true;
  const int start_col = v.cursor_col;
  // The entry stays on its row: its end is column 80.
  const size_t max_len = static_cast<size_t>(kCols - start_col + 1);
  std::string text;
  for (;;) {
    KeyPress k = pc_.WaitKey();
    if (k.ascii == 13) break;
    if (k.ascii == 8) {
      if (!text.empty()) {
        text.pop_back();
        MoveTo(v.cursor_row, start_col + static_cast<int>(text.size()));
        PutChar(' ');
        MoveTo(v.cursor_row, start_col + static_cast<int>(text.size()));
      }
      continue;
    }
    if (k.ascii < 32 || k.ascii == 127) continue;  // extended and control keys do not edit
    if (text.size() >= max_len) continue;
    text += static_cast<char>(k.ascii);
    PutChar(k.ascii);
  }
  v.cursor_visible = was_visible;
  if (!stay_on_row) LineBreak();
  return text;
}

int16_t KeyStep(std::string_view key) {
  if (key.size() != 2) return 0;
  switch (static_cast<uint8_t>(key[1])) {
    case 72:
      return -1;
    case 80:
      return 1;
    case 71:
      return -100;
    case 79:
      return 100;
    case 75:
      return -2;
    case 77:
      return 2;
    default:
      return 0;
  }
}

}  // namespace kvr
