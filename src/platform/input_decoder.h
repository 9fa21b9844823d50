#pragma once
// Decoding of terminal input into PC keystrokes and mouse reports, apart from any terminal so
// that it is tested on its own.

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/terminal.h"

namespace kvr {

// A key as curses delivers it: a function-key code (is_function) or a character.
std::optional<KeyPress> KeyFromCurses(int code, bool is_function);

// Tracks the buttons held across SGR (1006) mouse reports.
class SgrMouseDecoder {
 public:
  // body: the report after "\x1b[<", e.g. "0;11;6M". Returns the resulting state, or nothing
  // for a report that is malformed or only turns the wheel.
  std::optional<MouseReport> Decode(std::string_view body);

 private:
  uint8_t held_ = 0;
};

}  // namespace kvr
