#pragma once
// Transfer of the files chosen in the picker from the THOMSON disk to a PC folder.

#include <cstdint>

#include "screen/state.h"
#include "volume/layout.h"
#include "volume/names.h"  // the PC names of the entries

namespace kvr {

// Copies every entry 0 ... n whose Selected flag is -1 to the folder the user types.
void TransferToPc(State& s, int16_t n);

}  // namespace kvr
