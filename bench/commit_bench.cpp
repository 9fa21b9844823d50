// The cost of committing a disk image whole at the end of an action, against writing every
// acknowledged sector through to the file as it happens: menu item 7's format and item 8's copy
// of a file that fills the disk, on a .fd image, side by side in one run; beside them, a copy
// of the image file with one fsync, the bound the commit is held to.
// Usage: build/bench/commit_bench [runs, default 21] [folder, default /tmp]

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

#include "host/scripted_terminal.h"
#include "media/image_formats.h"
#include "media/memory_medium.h"
#include "pc/dos.h"
#include "pc/floppy.h"
#include "pc/pc.h"
#include "screen/state.h"
#include "shell/kvr1.h"
#include "thomson/thomson.h"
#include "transfer/transfer.h"
#include "volume/layout.h"
#include "volume/volume.h"

namespace {

using namespace kvr;
namespace fs = std::filesystem;

// The disk as it was before: every acknowledged write or format reaches the .fd file (pwrite
// of the sectors changed, no fsync) before the request is answered.
class WriteThroughMedium : public floppy::MemoryMedium {
 public:
  WriteThroughMedium(const fs::path& path, floppy::Disk disk)
      : MemoryMedium(std::move(disk)), fd_(::open(path.c_str(), O_RDWR | O_CLOEXEC)) {
    if (fd_ < 0) std::abort();
  }
  ~WriteThroughMedium() override { ::close(fd_); }
  uint8_t WriteSector(int face, int cylinder, const floppy::SectorId& id,
                      std::span<const uint8_t> data) override {
    const uint8_t status = MemoryMedium::WriteSector(face, cylinder, id, data);
    return status == floppy::kOk ? Persist(cylinder, id.r, id.r) : status;
  }
  uint8_t FormatTrack(int face, int cylinder, floppy::Track track) override {
    const uint8_t status = MemoryMedium::FormatTrack(face, cylinder, std::move(track));
    return status == floppy::kOk ? Persist(cylinder, 1, floppy::kSectorsPerTrack) : status;
  }

 private:
  uint8_t Persist(int cylinder, int first, int last) {
    // A .fd holds sector r of track c at (16 c + r - 1) * 256.
    std::vector<uint8_t> bytes;
    for (int r = first; r <= last; ++r) {
      const std::span<const uint8_t> data = disk_.Data(0, cylinder, r);
      bytes.insert(bytes.end(), data.begin(), data.end());
    }
    const off_t at = static_cast<off_t>((cylinder * 16 + first - 1) * 256);
    return ::pwrite(fd_, bytes.data(), bytes.size(), at) == static_cast<ssize_t>(bytes.size())
               ? floppy::kOk
               : floppy::kControllerFailure;
  }
  int fd_;
};

floppy::Disk FreshDisk() {
  floppy::Disk disk = floppy::FormattedDisk(0x4E);
  const std::array<uint8_t, 4096> track = FreshSystemTrack(FreshFat());
  for (int r = 1; r <= floppy::kSectorsPerTrack; ++r)
    std::copy_n(track.begin() + (r - 1) * 256, 256, disk.Data(0, 20, r).begin());
  return disk;
}

// The image as the run starts, flushed, so that no timing pays for the set-up's writes.
void WriteBytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) ||
      ::fsync(fd) != 0)
    std::abort();
  ::close(fd);
}

struct Machine {
  Machine(std::unique_ptr<floppy::Medium> m, const fs::path& c)
      : drive(std::move(m)), dos({{'C', c}}) {
    StartUp(s);
  }
  FloppyDrive drive;
  ScriptedTerminal terminal{false};
  Dos dos;
  Pc pc{terminal, drive, dos, false};
  Volume vol{drive};
  State s{pc, vol};
};

double Ms(const std::function<void()>& f) {
  const auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// cp of the image, then one fsync of the copy.
void CopyWithFsync(const fs::path& from, const fs::path& to) {
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  std::vector<char> buf(128 * 1024);
  for (ssize_t n; (n = ::read(in, buf.data(), buf.size())) > 0;)
    if (::write(out, buf.data(), static_cast<size_t>(n)) != n) std::abort();
  if (::fsync(out) != 0) std::abort();
  ::close(in);
  ::close(out);
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 21;
  const fs::path base = argc > 2 ? argv[2] : fs::temp_directory_path();
  std::string pattern = (base / "kvr-commit-bench-XXXXXX").string();
  if (!mkdtemp(pattern.data())) return 1;
  const fs::path dir = pattern, c = dir / "c", image = dir / "disk.fd";
  fs::create_directories(c);
  constexpr size_t kSize = 158 * 2040;
  std::string data(kSize, '\0');
  for (size_t i = 0; i < kSize; ++i) data[i] = static_cast<char>(i * 7 + (i >> 9));
  std::ofstream(c / "FULL.BIN", std::ios::binary) << data;
  const std::vector<uint8_t> fresh = floppy::FormatOf("disk.fd")->codec().Encode(FreshDisk());

  struct Action {
    const char* name;
    std::function<void(Machine&)> run;
  } actions[] = {
      {"format (item 7)",
       [](Machine& m) {
         m.terminal.Key(13);
         if (FormatThomsonDisk(m.s) != 79) std::abort();
       }},
      {"copy of 322,320 bytes onto the disk (item 8)",
       [](Machine& m) {
         m.terminal.Key('4').Key(' ');
         CopyPcFile(m.s, "FULL.BIN");
       }},
  };
  std::printf("%d runs each, image %s (%zu bytes); medians in ms\n", runs, image.c_str(),
              fresh.size());
  std::printf("%-46s %14s %14s %12s %12s\n", "action", "write-through", "whole commit", "of which",
              "cp + fsync");
  std::printf("%-46s %14s %14s %12s %12s\n", "", "", "(action+commit)", "commit", "");
  for (const Action& a : actions) {
    std::vector<double> through, whole, commit, copy;
    std::vector<uint8_t> after_through, after_whole;
    for (int run = 0; run < runs; ++run) {
      WriteBytes(image, fresh);
      {
        Machine m(std::make_unique<WriteThroughMedium>(image, FreshDisk()), c);
        through.push_back(Ms([&] { a.run(m); }));
      }
      std::ifstream t(image, std::ios::binary);
      after_through.assign(std::istreambuf_iterator<char>(t), {});

      WriteBytes(image, fresh);
      Machine m(std::move(floppy::OpenImage(image).front()), c);
      double commit_ms = 0;
      whole.push_back(Ms([&] {
        a.run(m);
        commit_ms = Ms([&] {
          if (!m.drive.Commit().ok) std::abort();
        });
      }));
      commit.push_back(commit_ms);
      std::ifstream w(image, std::ios::binary);
      after_whole.assign(std::istreambuf_iterator<char>(w), {});
      copy.push_back(Ms([&] { CopyWithFsync(image, dir / "copy.fd"); }));
    }
    if (after_through != after_whole) {
      std::fprintf(stderr, "commit_bench: %s: the two ways leave different images\n", a.name);
      return 1;
    }
    std::printf("%-46s %14.2f %14.2f %12.2f %12.2f\n", a.name, Median(through), Median(whole),
                Median(commit), Median(copy));
  }
  fs::remove_all(dir);
  return 0;
}
