#pragma once
// The loading of the catalogue as the disk screens do it.

#include <cstdint>

#include "screen/state.h"

namespace kvr {

// Reads the directory of the disk in drive A: into the volume's Catalogue, prints the
// free-space line and returns LastIndex (-1: no file). Errors: those of
// Volume::ReadCatalogue (201, 5).
int16_t LoadCatalogue(State& s);

}  // namespace kvr
