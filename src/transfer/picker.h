#pragma once
// The file picker of menu item 3: the disk's files in a grid of six columns, marked with the
// Space bar or the left button.

#include <cstdint>

#include "screen/state.h"

namespace kvr {

// Grid geometry: entry k is shown at row 4 + k / 6, column 2 + 13 * (k mod 6).
inline constexpr int kGridTop = 4;
inline constexpr int kGridLeft = 2;
inline constexpr int kGridColumns = 6;
inline constexpr int kPlaceWidth = 13;

// The grid column (0-5) of a text column.
int ColumnGroup(int col);
// The start column of the place a toggled entry is printed at.
int ColumnSnap(int col);

}  // namespace kvr
