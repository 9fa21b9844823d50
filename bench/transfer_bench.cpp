// Figures for the file transfers: a PC file that fills a fresh disk (158 blocks, 322,320
// bytes) copied onto it (menu item 8's action), and transferred back to the PC (item 3's).
// Usage: build/bench/transfer_bench [folder for the files, default /tmp]

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "harness/test_drive.h"
#include "platform/dos.h"
#include "platform/pc.h"
#include "platform/scripted_terminal.h"
#include "shell/kvr1.h"
#include "shell/state.h"
#include "thomson/catalogue.h"
#include "thomson/format.h"
#include "transfer/to_pc.h"
#include "transfer/transfer.h"

namespace {

using namespace kvr;
namespace fs = std::filesystem;

// A fresh THOMSON disk in memory, or in a new .fd file when `image` is given.
std::unique_ptr<test::TestDrive> FreshDrive(const fs::path& image) {
  floppy::Disk disk = test::TestDrive::FormattedDisk(0x4E);
  const std::array<uint8_t, 4096> track = FreshSystemTrack(FreshFat());
  for (auto& s : disk.tracks[0][20])
    std::copy_n(track.begin() + (s.id.r - 1) * 256, 256, s.data.begin());
  if (image.empty()) return test::TestDrive::InMemory(std::move(disk));
  fs::remove(image);
  std::vector<uint8_t> bytes = floppy::WriteImage(disk, floppy::ImageKind::kFd);
  std::ofstream(image, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  return test::TestDrive::Open(image);
}

struct Machine {
  Machine(std::unique_ptr<test::TestDrive> d, const fs::path& c)
      : drive(std::move(d)), dos({{'C', c}}) {
    StartUp(s);
  }
  std::unique_ptr<test::TestDrive> drive;
  ScriptedTerminal terminal{false};
  Dos dos;
  Pc pc{terminal, *drive, dos, false};
  State s{pc};
};

double Median(std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  return ms[ms.size() / 2];
}

double Ms(const std::function<void()>& f) {
  const auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path base = argc > 1 ? argv[1] : fs::temp_directory_path();
  std::string pattern = (base / "kvr-transfer-bench-XXXXXX").string();
  if (!mkdtemp(pattern.data())) return 1;
  const fs::path dir = pattern;
  const fs::path c = dir / "c";
  fs::create_directories(c / "OUT");
  constexpr size_t kSize = 158 * 2040;
  std::string data(kSize, '\0');
  for (size_t i = 0; i < kSize; ++i) data[i] = static_cast<char>(i * 7 + (i >> 9));
  std::ofstream(c / "FULL.BIN", std::ios::binary) << data;

  for (const bool file_backed : {false, true}) {
    std::vector<double> copy_ms, back_ms;
    size_t reads = 0, writes = 0;
    for (int run = 0; run < 21; ++run) {
      Machine m(FreshDrive(file_backed ? dir / "disk.fd" : fs::path()), c);
      m.terminal.Key('4').Key(' ');
      copy_ms.push_back(Ms([&] {
        CopyPcFile(m.s, "FULL.BIN");
        if (!m.drive->Commit().ok) std::abort();
      }));
      writes = 0;
      for (const auto& q : m.drive->log()) writes += q.function == 0x03;
      const int16_t n = LoadCatalogue(m.s);
      m.s.catalogue.Selected[0] = -1;
      m.drive->ClearLog();
      m.terminal.Keys("C:\\OUT\\").Key(13);
      back_ms.push_back(Ms([&] { TransferToPc(m.s, n); }));
      reads = 0;
      for (const auto& q : m.drive->log()) reads += q.function == 0x02;
    }
    std::ifstream in(c / "OUT" / "FULL.BIN", std::ios::binary);
    const std::string got(std::istreambuf_iterator<char>(in), {});
    if (got != data) {
      std::fprintf(stderr, "transfer_bench: the file did not come back identical\n");
      return 1;
    }
    const char* where = file_backed ? "disk in a .fd file" : "disk in memory";
    std::printf("copy 322,320 bytes onto a fresh disk (%s): %.2f ms, %zu block writes\n", where,
                Median(copy_ms), writes);
    std::printf("transfer them back to the PC (%s): %.2f ms, %zu block reads\n", where,
                Median(back_ms), reads);
  }
  fs::remove_all(dir);
  return 0;
}
