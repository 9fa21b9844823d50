// Figures for the diskette service and the THOMSON disk access layer.
// Usage: build/bench/floppy_bench [folder for the image files, default /tmp]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "harness/test_drive.h"
#include "pc/dos.h"
#include "pc/pc.h"
#include "host/scripted_terminal.h"
#include "screen/state.h"
#include "shell/kvr1.h"
#include "thomson/catalogue.h"
#include "thomson/thomson.h"
#include "volume/volume.h"

namespace {

using namespace kvr;
namespace fs = std::filesystem;

struct Machine {
  explicit Machine(std::unique_ptr<test::TestDrive> d) : drive(std::move(d)) { StartUp(s); }
  std::unique_ptr<test::TestDrive> drive;
  ScriptedTerminal terminal{false};
  Dos dos;
  Pc pc{terminal, *drive, dos, false};
  Volume vol{*drive};
  State s{pc, vol};
};

// Median of `runs` timings of f, in milliseconds.
double Median(int runs, const std::function<void()>& f) {
  std::vector<double> ms;
  for (int i = 0; i < runs; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    ms.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  std::sort(ms.begin(), ms.end());
  return ms[ms.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path dir = argc > 1 ? argv[1] : fs::temp_directory_path();
  for (const char* ext : {"fd", "sap"}) {
    const fs::path path = dir / (std::string("kvr-bench.") + ext);
    const double ms = Median(9, [&] {
      fs::remove(path);
      Machine m(test::TestDrive::Open(path));
      m.terminal.Key(13);
      if (FormatThomsonDisk(m.s) != 79 || !m.drive->Commit().ok) std::abort();
    });
    std::printf("format 80 tracks + track 20, committed to a new .%s: %.2f ms\n", ext, ms);
    const double open_ms = Median(21, [&] { test::TestDrive::Open(path); });
    std::printf("open and parse a .%s image: %.2f ms\n", ext, open_ms);
    fs::remove(path);
  }

  // A full directory: 112 files, block 41 read as well.
  Machine m(test::TestDrive::InMemory(test::TestDrive::FormattedDisk()));
  m.terminal.Key(13);
  FormatThomsonDisk(m.s);
  for (int j = 0; j < 112; ++j) {
    std::span<uint8_t> sector = m.drive->SectorData(20, 3 + j / 8);
    uint8_t* e = sector.data() + 32 * (j % 8);
    std::fill(e, e + 32, uint8_t{' '});
    e[13] = static_cast<uint8_t>(j < 40 ? j : j + 2);
    e[15] = 10;
    m.drive->SectorData(20, 2)[1 + e[13]] = 0xC1;
  }
  const double load_ms = Median(101, [&] {
    if (LoadCatalogue(m.s) != 111) std::abort();
  });
  std::printf("LoadCatalogue, 112 files (two block reads): %.3f ms\n", load_ms);
  return 0;
}
