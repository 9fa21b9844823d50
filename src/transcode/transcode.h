#pragma once
// BASIC transcoding: menu item 4.

#include "screen/state.h"

namespace kvr {

// Turns the chosen tokenized BASIC file into a .TXT listing.
void TranscodeBasicFile(State& s);

}  // namespace kvr
