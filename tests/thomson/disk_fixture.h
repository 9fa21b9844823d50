#pragma once
// THOMSON disks built byte by byte for tests, and a harness with one in drive A:.

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "harness/harness.h"
#include "harness/test_drive.h"
#include "thomson/format.h"

namespace kvr::test {

// Face 0 formatted, with the file system of a freshly formatted disk on track 20.
struct ThomsonDisk {
  floppy::Disk disk = test::TestDrive::FormattedDisk(0x4E);

  ThomsonDisk() { PutTrack(20, FreshSystemTrack(FreshFat())); }

  void PutTrack(int track, const std::array<uint8_t, 4096>& bytes) {
    for (auto& s : disk.tracks[0][track])
      std::copy_n(bytes.begin() + (s.id.r - 1) * 256, 256, s.data.begin());
  }
  std::vector<uint8_t>& Sector(int track, int r) {
    for (auto& s : disk.tracks[0][track])
      if (s.id.r == r) return s.data;
    throw std::logic_error("no such sector");
  }
  // Fat state of block b (Fat byte 1 + b).
  uint8_t& Fat(int block) { return Sector(20, 2)[1 + block]; }
  // Directory slot j (0-111): sector 3 + j / 8, byte 32 * (j mod 8).
  uint8_t* Slot(int j) { return Sector(20, 3 + j / 8).data() + 32 * (j % 8); }

  // A file in slot j whose chain is `blocks`, ended by `last_fat`.
  void AddFile(int j, const std::string& name, const std::string& ext, std::vector<uint8_t> blocks,
               uint8_t last_fat, uint8_t last_bytes, const std::string& comment = "        ") {
    uint8_t* e = Slot(j);
    std::memset(e, 0, 32);
    std::memset(e, ' ', 11);
    std::memcpy(e, name.data(), std::min<size_t>(8, name.size()));
    std::memcpy(e + 8, ext.data(), std::min<size_t>(3, ext.size()));
    e[13] = blocks.front();
    e[15] = last_bytes;
    std::memset(e + 16, ' ', 8);
    std::memcpy(e + 16, comment.data(), std::min<size_t>(8, comment.size()));
    for (size_t i = 0; i + 1 < blocks.size(); ++i) Fat(blocks[i]) = blocks[i + 1];
    Fat(blocks.back()) = last_fat;
  }

  std::unique_ptr<test::TestDrive> Drive() const { return test::TestDrive::InMemory(disk); }
};

// A harness after start-up, with the disk in drive A: (none: an empty drive).
inline std::unique_ptr<Harness> HarnessWith(std::unique_ptr<test::TestDrive> drive,
                                            bool mouse = true) {
  HarnessOptions o;
  o.mouse = mouse;
  o.floppy = std::move(drive);
  auto h = std::make_unique<Harness>(std::move(o));
  h->StartUp();
  return h;
}

}  // namespace kvr::test
