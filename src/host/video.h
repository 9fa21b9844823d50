#pragma once
// The colour text page of the emulated PC: what the console writes and a terminal shows.

#include <array>
#include <cstdint>

namespace kvr {

constexpr int kRows = 25;
constexpr int kCols = 80;

struct Cell {
  uint8_t ch = ' ';
  uint8_t attr = 0x07;
  bool operator==(const Cell&) const = default;
};

struct VideoMemory {
  std::array<Cell, kRows * kCols> cells{};
  int cursor_row = 1;  // 1-based, as the console counts
  int cursor_col = 1;
  bool cursor_visible = true;

  Cell& at(int row, int col) { return cells[(row - 1) * kCols + (col - 1)]; }
  const Cell& at(int row, int col) const { return cells[(row - 1) * kCols + (col - 1)]; }
};

}  // namespace kvr
