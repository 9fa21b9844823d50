#pragma once
// The system's console: colours, cursor, text window, printing and drawing on the 80x25 page,
// and the keyboard operations. Texts are code page 437 bytes; u8"" literals are converted.

#include <cstdint>
#include <string>
#include <string_view>

#include "pc/pc.h"

namespace kvr {

class Console {
 public:
  explicit Console(Pc& pc) : pc_(pc) {}

  // Colours: foreground 0-31 (16-31 blink), background 0-15 (8-15 show as 0-7).
  void SetColors(int fg, int bg) { fg_ = fg, bg_ = bg; }
  void SetForeground(int fg) { fg_ = fg; }
  int foreground() const { return fg_; }
  int background() const { return bg_; }
  uint8_t Attribute() const { return AttributeOf(fg_, bg_); }
  static uint8_t AttributeOf(int fg, int bg);

  void MoveTo(int row, int col, bool hide_cursor = false);
  int row() const { return pc_.video.cursor_row; }
  int col() const { return pc_.video.cursor_col; }

  void Print(std::string_view cp437);
  void Print(std::u8string_view text);
  void PrintLine(std::string_view cp437);
  void PrintLine(std::u8string_view text);
  void LineBreak();
  // The signed-number display form: a blank or a minus sign, the digits, a blank.
  void PrintNumber(int32_t n);
  static std::string NumberText(int32_t n);

  // Blanks the text window in the current colours; the cursor goes to its first row.
  void Clear();
  void SetWindow(int first_row, int last_row);
  void Bell() { pc_.Beep(); }

  void DrawBox(int left, int top, int bottom, int width, int fg, int bg);
  void FillBlock(int left, int top, int bottom, int width, int code);

  // The waiting key as text ("" for none, one character, or NUL and the scan code).
  std::string ReadKeyNoWait();
  // Blocks for one keystroke and returns it as text.
  std::string WaitKeystroke();
  // Line entry with echo and Backspace. With stay_on_row the cursor stays where the entry
  // ended; otherwise it moves to column 1 of the next row.
  std::string ReadLine(bool stay_on_row = false);

  Pc& pc() { return pc_; }

 private:
  void PutChar(uint8_t c);
  void NextRow();
  void ScrollWindow();

  Pc& pc_;
  int fg_ = 7, bg_ = 0;
  int win_top_ = 1, win_bottom_ = kRows;
  bool wrap_pending_ = false;
};

// The selection step of an arrow key: Up -1, Down +1, Home -100, End +100, Left -2, Right +2.
int16_t KeyStep(std::string_view key);

}  // namespace kvr
