#pragma once

#include <string_view>

#include "screen/state.h"

namespace kvr {

// The framed vertical menu of MenuItems 1-9 under a title. Returns 0 for Escape, otherwise the
// highlighted index when Enter or the left button came (n + 1 from the frame's bottom line).
int16_t ShowMenu(State& s, std::string_view title);

}  // namespace kvr
