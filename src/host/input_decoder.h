#pragma once
// Decoding of terminal input into PC keystrokes and mouse reports, apart from any terminal so
// that it is tested on its own.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "host/terminal.h"

namespace kvr {

// A key as curses delivers it: a function-key code (is_function) or a character.
std::optional<KeyPress> KeyFromCurses(int code, bool is_function);

// A key sequence a terminal may send whatever its terminfo entry says, and the PC key it is.
struct KeySequence {
  std::string_view text;
  KeyPress key;
};

// Both forms of the cursor, Home and End keys (ESC [ and ESC O, as a terminal sends them in or
// out of keypad-transmit mode) and the usual VT220 forms of the editing and function keys.
std::span<const KeySequence> VtKeySequences();

// Tracks the buttons held across SGR (1006) mouse reports.
class SgrMouseDecoder {
 public:
  // body: the report after "\x1b[<", e.g. "0;11;6M". Returns the resulting state, or nothing
  // for a report that is malformed or only turns the wheel. A cell beyond the screen, however
  // far, is taken at the screen's edge.
  std::optional<MouseReport> Decode(std::string_view body);

 private:
  uint8_t held_ = 0;
};

}  // namespace kvr
