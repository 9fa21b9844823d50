#pragma once
// File transfers: menu items 3 and 8.

#include <string>

#include "screen/state.h"

namespace kvr {

// Menu item 3: mark THOMSON files and copy them to a PC folder.
void PickFiles(State& s);
// Menu item 8: copy the PC file chosen in the selector onto the THOMSON disk.
void CopyPcFile(State& s, const std::string& name);

}  // namespace kvr
