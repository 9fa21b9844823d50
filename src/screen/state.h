#pragma once
// The screens' program-wide state: the console and the mouse module, the last key read, the
// menu captions and the banner, the selector's choice and the DTA of its scans, and the
// THOMSON volume that the disk screens work on. One instance, made at start-up around the
// machine and the volume, handed by reference to every screen.

#include <array>
#include <cstdint>
#include <string>

#include "console/console.h"
#include "console/mouse.h"
#include "pc/pc.h"

namespace kvr {

class Volume;  // volume/volume.h, for the screens that reach the disk

struct State {
  State(Pc& machine, Volume& volume) : pc(machine), vol(volume), con(machine), mouse(machine) {}
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  Pc& pc;
  Volume& vol;
  Console con;
  Mouse mouse;
  std::string LastKey;

  std::array<std::string, 301> PcNameList{};  // indices 1-300
  int16_t ChosenFileNumber = 0;
  std::array<uint8_t, 43> Dta{};

  std::array<std::string, 10> MenuItems{};  // indices 1-9, code page 437
  std::string Banner;                       // code page 437
};

}  // namespace kvr
