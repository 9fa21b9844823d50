// Figures for the file transfers: a PC file that fills a fresh disk (158 blocks, 322,320
// bytes) copied onto it (menu item 8's action), and transferred back to the PC (item 3's),
// beside the floor of the latter: the same bytes written over the same PC file with one
// write().
// Usage: build/bench/transfer_bench [folder for the files, default /tmp]

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "harness/image_bytes.h"
#include "harness/test_drive.h"
#include "host/scripted_terminal.h"
#include "pc/dos.h"
#include "pc/pc.h"
#include "screen/state.h"
#include "shell/kvr1.h"
#include "thomson/catalogue.h"
#include "transfer/to_pc.h"
#include "transfer/transfer.h"
#include "volume/layout.h"
#include "volume/volume.h"

namespace {

using namespace kvr;
namespace fs = std::filesystem;

// A fresh THOMSON disk in memory, or in a new .fd file when `image` is given.
std::unique_ptr<test::TestDrive> FreshDrive(const fs::path& image) {
  floppy::Disk disk = test::TestDrive::FormattedDisk(0x4E);
  const std::array<uint8_t, 4096> track = FreshSystemTrack(FreshFat());
  for (int r = 1; r <= floppy::kSectorsPerTrack; ++r)
    std::copy_n(track.begin() + (r - 1) * 256, 256, disk.Data(0, 20, r).begin());
  if (image.empty()) return test::TestDrive::InMemory(std::move(disk));
  fs::remove(image);
  std::vector<uint8_t> bytes = test::EncodeAs(disk, ".fd");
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
  Volume vol{*drive};
  State s{pc, vol};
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

// The floor of a transfer to the PC: the file replaced by the same bytes in one write();
// with `sync`, what an fsync before the close would add.
void WriteAtOnce(const fs::path& path, const std::string& data, bool sync) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0 || ::write(fd, data.data(), data.size()) != static_cast<ssize_t>(data.size()) ||
      (sync && ::fsync(fd) != 0)) {
    std::perror("transfer_bench: floor");
    std::exit(1);
  }
  ::close(fd);
}

// The same bytes in one write() to a new file renamed over the old one: the floor of a file
// that takes its name at the close.
void WriteAtOnceRenamed(const fs::path& path, const std::string& data) {
  const fs::path temp = path.parent_path() / ".floor";
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0 || ::write(fd, data.data(), data.size()) != static_cast<ssize_t>(data.size()) ||
      ::rename(temp.c_str(), path.c_str()) != 0) {
    std::perror("transfer_bench: renamed floor");
    std::exit(1);
  }
  ::close(fd);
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
    std::vector<double> copy_ms, back_ms, floor_ms, renamed_ms;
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
      m.s.vol.catalogue().Selected[0] = -1;
      m.drive->ClearLog();
      m.terminal.Keys("C:\\OUT\\").Key(13);
      back_ms.push_back(Ms([&] { TransferToPc(m.s, n); }));
      reads = 0;
      for (const auto& q : m.drive->log()) reads += q.function == 0x02;
      floor_ms.push_back(Ms([&] { WriteAtOnce(c / "OUT" / "FLOOR.BIN", data, false); }));
      renamed_ms.push_back(Ms([&] { WriteAtOnceRenamed(c / "OUT" / "RENAMED.BIN", data); }));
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
    std::printf("the same bytes in one write(): %.2f ms (the transfer takes %.2fx that)\n",
                Median(floor_ms), Median(back_ms) / Median(floor_ms));
    std::printf("the same into a new file renamed over the old: %.2f ms (%.2fx)\n",
                Median(renamed_ms), Median(back_ms) / Median(renamed_ms));
  }
  // Apart from the runs above: a file system's flush slows what follows it.
  std::vector<double> sync_ms;
  for (int run = 0; run < 21; ++run)
    sync_ms.push_back(Ms([&] { WriteAtOnce(c / "OUT" / "SYNCED.BIN", data, true); }));
  std::printf("the one write() with an fsync before the close: %.2f ms\n", Median(sync_ms));
  fs::remove_all(dir);
  return 0;
}
