#pragma once
// THOMSON disk access: the actions of menu items 1 and 7.

#include <optional>

#include "screen/state.h"

namespace kvr {

// Menu item 1: lists the catalogue of the disk in drive A:.
void ShowCatalogue(State& s);
// Menu item 7: formats drive A:. nullopt when abandoned at the prompt, otherwise the count of
// usable tracks (0: failure).
std::optional<int> FormatThomsonDisk(State& s);

}  // namespace kvr
