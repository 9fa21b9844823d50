// Menu items 5 and 6 on a full disk image (.fd, every block in use), beside a plain copy of the
// same image file through the same emulated DOS, each as a whole process: wall time from fork
// to exit and the child's peak resident memory (wait4). Usage: image_bench [runs] [folder]
// The program runs itself as the child: image_bench --child compact|decompact|copy folder

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "core/error.h"
#include "harness/image_bytes.h"
#include "harness/test_drive.h"
#include "host/scripted_terminal.h"
#include "image/image.h"
#include "pc/dos.h"
#include "pc/pc.h"
#include "screen/state.h"
#include "shell/kvr1.h"
#include "volume/layout.h"
#include "volume/volume.h"

namespace {

namespace fs = std::filesystem;
using namespace kvr;

// Every block but track 20 in one file, random bytes everywhere: the image stores all 1280
// sectors.
void WriteFullDisk(const fs::path& path) {
  floppy::Disk disk = test::TestDrive::FormattedDisk(0x4E);
  std::mt19937 rng(5);
  for (int t = 0; t < floppy::kCylinders; ++t)
    for (int r = 1; r <= floppy::kSectorsPerTrack; ++r)
      for (auto& b : disk.Data(0, t, r)) b = static_cast<uint8_t>(rng());
  std::array<uint8_t, 256> fat = FreshFat();
  std::array<uint8_t, 4096> sys = FreshSystemTrack(fat);
  std::vector<int> chain;
  for (int b = 0; b < 160; ++b)
    if (b != 40 && b != 41) chain.push_back(b);
  for (size_t i = 0; i < chain.size(); ++i)
    sys[256 + 1 + chain[i]] = i + 1 < chain.size() ? static_cast<uint8_t>(chain[i + 1]) : 0xC8;
  uint8_t* entry = sys.data() + 512;
  std::fill(entry, entry + 32, uint8_t{0});
  std::copy_n("DISK    BIN", 11, entry);
  entry[13] = 0;
  entry[15] = 255;
  for (int r = 1; r <= floppy::kSectorsPerTrack; ++r)
    std::copy_n(sys.begin() + (r - 1) * 256, 256, disk.Data(0, 20, r).begin());
  const std::vector<uint8_t> bytes = test::EncodeAs(disk, ".fd");
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

int Child(const std::string& mode, const fs::path& folder) {
  try {
    std::unique_ptr<test::TestDrive> drive;
    if (mode == "compact") {
      drive = test::TestDrive::Open(folder / "full.fd");
    } else if (mode == "decompact") {
      fs::remove(folder / "copy.fd");
      drive = test::TestDrive::Open(folder / "copy.fd");  // a blank disk
    } else {
      drive = std::make_unique<test::TestDrive>();
    }
    ScriptedTerminal terminal(false);
    Dos dos({{'C', folder}});
    Pc pc(terminal, *drive, dos, false);
    Volume vol(*drive);
    State s(pc, vol);
    StartUp(s);
    if (mode == "compact") {
      terminal.Keys("C:\\FULL").Key(13).Key(' ');
      CompactDisk(s);
    } else if (mode == "decompact") {
      terminal.Keys("C:\\FULL").Key(13).Key(' ').Key(13);
      DecompactImage(s);
      if (const floppy::CommitResult done = drive->Commit(); !done.ok) {
        std::fprintf(stderr, "image_bench: %s\n", done.error.c_str());
        return 1;
      }
    } else {
      DosFile in = dos.OpenRead("C:\\FULL.FD");
      DosFile out = dos.Create("C:\\PLAIN.FD");
      std::vector<uint8_t> buffer(32768);
      while (size_t n = in.Read(buffer)) out.Write(std::span(buffer).first(n));
      out.Close();
    }
  } catch (const NumberedError& e) {
    std::fprintf(stderr, "image_bench %s: error %d\n", mode.c_str(), e.number());
    return 1;
  }
  return 0;
}

struct Figure {
  double ms;
  long max_rss_kb;
};

Figure RunChild(const char* self, const char* mode, const fs::path& folder) {
  const auto t0 = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    execl(self, self, "--child", mode, folder.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  rusage use{};
  if (pid < 0 || wait4(pid, &status, 0, &use) != pid || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "image_bench: %s failed\n", mode);
    std::exit(1);
  }
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  return {ms, use.ru_maxrss};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--child") return Child(argv[2], argv[3]);
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 21;
  const fs::path folder =
      argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path() / "kvr-image-bench";
  fs::remove_all(folder);
  fs::create_directories(folder);
  WriteFullDisk(folder / "full.fd");

  const char* modes[] = {"copy", "compact", "decompact"};
  std::vector<Figure> figures[3];
  for (int r = 0; r < runs; ++r)  // interleaved, so drift touches all three alike
    for (int m = 0; m < 3; ++m) figures[m].push_back(RunChild(argv[0], modes[m], folder));

  std::printf("%d runs each; full disk image %s (%ju bytes), image %ju bytes\n", runs,
              (folder / "full.fd").c_str(),
              static_cast<uintmax_t>(fs::file_size(folder / "full.fd")),
              static_cast<uintmax_t>(fs::file_size(folder / "FULL.KVR")));
  double copy_ms = 0;
  for (int m = 0; m < 3; ++m) {
    std::vector<double> ms;
    long rss = 0;
    for (const Figure& f : figures[m]) ms.push_back(f.ms), rss = std::max(rss, f.max_rss_kb);
    std::sort(ms.begin(), ms.end());
    const double median = ms[ms.size() / 2];
    if (m == 0) copy_ms = median;
    std::printf("%-10s median %.2f ms (min %.2f, max %.2f), peak RSS %ld KB, %.2f x copy\n",
                modes[m], median, ms.front(), ms.back(), rss, median / copy_ms);
  }
  // The disk written back must hold the image's sectors: face 0 identical to the source.
  const auto a = test::TestDrive::Open(folder / "full.fd"),
             b = test::TestDrive::Open(folder / "copy.fd");
  for (int t = 0; t < 80; ++t)
    for (int r = 1; r <= 16; ++r) {
      const auto x = a->SectorData(t, r), y = b->SectorData(t, r);
      if (!std::equal(x.begin(), x.end(), y.begin(), y.end())) {
        std::fprintf(stderr, "image_bench: track %d sector %d differs after the round trip\n", t,
                     r);
        return 1;
      }
    }
  if (argc <= 2) fs::remove_all(folder);  // a folder given is kept, for profiling the children
  return 0;
}
