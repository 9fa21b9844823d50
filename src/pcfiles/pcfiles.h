#pragma once
// PC file selector: menu item 2, and the choice of a file for items 4 and 8.

#include <string_view>

#include "screen/state.h"

namespace kvr {

// Lists the current PC folder filtered by extension; with browse_flag 0 lets the user choose
// a file (PcNameList, ChosenFileNumber).
void SelectPcFile(State& s, std::string_view filter, int browse_flag);

}  // namespace kvr
