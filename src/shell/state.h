#pragma once
// The system's program-wide tables and buffers: one instance, made at start-up, handed by
// reference to every operation.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/mouse.h"
#include "platform/pc.h"

namespace kvr {

using DirEntry = std::array<uint8_t, 32>;

// The in-memory catalogue of the THOMSON disk, rebuilt whole by every LoadCatalogue.
struct Catalogue {
  static constexpr int kSlots = 121;
  std::array<DirEntry, kSlots> entries{};
  std::array<std::vector<uint8_t>, kSlots> BlockChain{};
  std::array<int32_t, kSlots> FileSize{};
  std::array<int16_t, kSlots> Selected{};  // 0 not chosen, -1 chosen
  std::array<uint8_t, 160> Fat{};          // state bytes of blocks 0-159
  int16_t LastIndex = -1;
};

struct State {
  explicit State(Pc& machine) : pc(machine), con(machine), mouse(machine) {}
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  Pc& pc;
  Console con;
  Mouse mouse;
  std::string LastKey;

  // Diskette parameter table in its 12-byte field; vector 1Eh points here during a request.
  std::array<uint8_t, 12> DiskParamTable{};
  std::array<uint8_t, 4096> TrackBuffer{};
  Catalogue catalogue;
  std::array<uint8_t, 4200> TransferBuffer{};

  std::array<std::string, 301> PcNameList{};  // indices 1-300
  int16_t ChosenFileNumber = 0;
  std::array<uint8_t, 43> Dta{};

  std::array<std::string, 10> MenuItems{};  // indices 1-9, code page 437
  std::string Banner;                       // code page 437
};

}  // namespace kvr
