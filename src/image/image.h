#pragma once
// Whole-disk image: menu items 5 and 6.

#include "screen/state.h"

namespace kvr {

// Menu item 5: packs the disk in drive A: into a .KVR image file.
void CompactDisk(State& s);
// Menu item 6: formats drive A: and writes a .KVR image back onto it.
void DecompactImage(State& s);

}  // namespace kvr
