#pragma once
// A harness with a THOMSON disk in drive A: and a host folder as drive C:, and the reads of
// what the transfers left on both.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../thomson/disk_fixture.h"
#include "core/error.h"
#include "harness/image_bytes.h"
#include "harness/temp_folder.h"
#include "harness/test_drive.h"

namespace kvr::test {

using Bytes = std::vector<uint8_t>;

struct Rig {
  TempFolder pc;
  std::unique_ptr<Harness> h;

  explicit Rig(const ThomsonDisk& disk = {}, bool mouse = true) : Rig(disk.Drive(), mouse) {}
  explicit Rig(std::unique_ptr<test::TestDrive> drive, bool mouse = true) {
    HarnessOptions o;
    o.mouse = mouse;
    o.floppy = std::move(drive);
    o.mounts = {{'C', pc.path()}};
    h = std::make_unique<Harness>(std::move(o));
    h->StartUp();
    h->s.mouse.MouseReset();  // as the main loop does before every action
  }

  State& s() { return h->s; }
  test::TestDrive& drive() { return *h->floppy; }

  // Block b as the disk holds it: its eight sectors in order.
  Bytes Block(int b) {
    Bytes out;
    for (int r = 1; r <= 8; ++r) {
      auto sector = drive().SectorData(b / 2, r + 8 * (b % 2));
      out.insert(out.end(), sector.begin(), sector.end());
    }
    return out;
  }
  uint8_t Fat(int b) { return drive().SectorData(20, 2)[1 + b]; }
  // Directory slot j (0-111) on the disk.
  Bytes Slot(int j) {
    auto sector = drive().SectorData(20, 3 + j / 8);
    return Bytes(sector.begin() + 32 * (j % 8), sector.begin() + 32 * (j % 8) + 32);
  }
  Bytes Image() { return test::EncodeAs(*drive().disk(), ".fd"); }
  bool VectorRestored() {
    return drive().GetVector(test::TestDrive::kParamVector) == drive().BiosTable();
  }
  // The file's data as the SizeRule reads it from the chain.
  Bytes DataOf(const std::vector<int>& chain, int32_t size) {
    Bytes out;
    for (int b : chain) {
      Bytes block = Block(b);
      for (int j = 0; j < 8 && static_cast<int32_t>(out.size()) < size; ++j)
        out.insert(out.end(), block.begin() + 256 * j,
                   block.begin() + 256 * j + std::min<int32_t>(255, size - out.size()));
    }
    return out;
  }
};

// Pseudo-random bytes, the same for the same seed.
inline Bytes Pattern(size_t size, uint32_t seed) {
  Bytes b(size);
  uint32_t x = seed * 2654435761u + 1;
  for (auto& c : b) {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    c = static_cast<uint8_t>(x);
  }
  return b;
}

inline std::string AsString(const Bytes& b) {
  return std::string(b.begin(), b.end());
}

}  // namespace kvr::test
