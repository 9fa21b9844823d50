#pragma once
// Start-up, the main loop and the exit screen.

#include "screen/state.h"

namespace kvr {

inline constexpr char8_t kBanner[] =
    u8"KVR  Lecture et écriture des disquettes THOMSON  Version 1.2";
inline constexpr char8_t kContactLine[] = u8"L'équipe KVR, par le suivi du projet";

void StartUp(State& s);
void LoadMenuItems(State& s);
void MainLoop(State& s);
void ExitScreen(State& s);
// The whole program on an emulated PC: start-up, the loop, the error screen. Returns the exit
// status, always 0.
int RunSystem(State& s);

}  // namespace kvr
