#pragma once

#include <string>
#include <vector>

#include "screen/state.h"

namespace kvr {

struct ErrorLine {
  int row, col;
  std::u8string text;
};

struct ErrorMessage {
  std::vector<int> numbers;  // empty: any number not listed
  int block_col, block_top, block_bottom, block_width;
  std::vector<ErrorLine> lines;
  bool shows_number = false;  // the number follows the last line on its row
};

// The message chosen for an error number, from the one message table.
const ErrorMessage& MessageFor(int number);

// Shows the framed message of the number and waits for one keystroke; the caller then ends
// the program with exit status 0.
void ErrorScreen(State& s, int number);

}  // namespace kvr
