// Track 20 comes from the disk. On any Fat and directory the copy of a PC file onto the disk
// ends, or stops with one of its numbered errors; when it ends, the disk lists the new file
// with its size and gives its bytes back. The transfer of every entry to the PC then ends, or
// stops with a numbered error, on the same disk.
//
// Input: byte 0 the choices (type key, PC name, overwrite answer), bytes 1-3 the PC file size,
// bytes 4-5 a block whose writes fail and how often, then track 20 (a fresh one where the
// input stops).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "fuzz_support.h"
#include "harness/test_drive.h"
#include "host/scripted_terminal.h"
#include "media/memory_medium.h"
#include "pc/dos.h"
#include "pc/pc.h"
#include "screen/state.h"
#include "shell/kvr1.h"
#include "thomson/catalogue.h"
#include "transfer/to_pc.h"
#include "transfer/to_write.h"
#include "transfer/transfer.h"
#include "volume/layout.h"
#include "volume/volume.h"

namespace {

namespace fs = std::filesystem;
using kvr::fuzz::Check;

// Drive C:, one folder for the whole session, removed at exit.
const kvr::fuzz::SessionFolder& Folder() {
  static const kvr::fuzz::SessionFolder folder;
  return folder;
}

// The PC file of each size: a prefix of one pattern, made once.
std::string_view Content(uint32_t size) {
  static const std::string all = [] {
    std::string s(330000, '\0');
    for (uint32_t i = 0; i < s.size(); ++i) s[i] = static_cast<char>(i * 7 + (i >> 8));
    return s;
  }();
  return std::string_view(all).substr(0, size);
}

// Formatted disks kept from run to run: making one is most of a run's fixed work under the
// sanitizers. A disk goes back when its drive is done, with the cylinders that may have
// changed: those the drive's log shows written or formatted (the program reaches the disk
// only through the drive) and the system track, which the target writes itself. Those are made
// as FloppyDrive::FormattedDisk() makes them when the disk is next put in a drive, through the
// medium as a program would (only face 0 can change: the disk has one face).
class DiskPool {
 public:
  std::unique_ptr<kvr::test::TestDrive> Drive() {
    if (spare_.empty()) return kvr::test::TestDrive::InMemory(kvr::FloppyDrive::FormattedDisk());
    Spare spare = std::move(spare_.back());
    spare_.pop_back();
    auto drive = kvr::test::TestDrive::InMemory(std::move(spare.disk));
    for (int c = 0; c < kvr::floppy::kCylinders; ++c)
      if (spare.changed[c]) Reformat(*drive->inner(), c);
    return drive;
  }
  void Give(kvr::test::TestDrive& drive) {
    Spare spare;
    spare.changed[kvr::kSystemTrack] = true;
    for (const kvr::test::TestDrive::Request& q : drive.log())
      if ((q.function == 0x03 || q.function == 0x05) && q.ch < kvr::floppy::kCylinders)
        spare.changed[q.ch] = true;
    const std::unique_ptr<kvr::floppy::Medium> m = drive.Eject();
    auto* faulty = dynamic_cast<kvr::test::FaultyMedium*>(m.get());
    auto* memory = faulty ? dynamic_cast<kvr::floppy::MemoryMedium*>(&faulty->inner()) : nullptr;
    if (!memory || memory->faces() != 1) return;
    spare.disk = std::move(memory->disk());
    spare_.push_back(std::move(spare));
  }

 private:
  struct Spare {
    kvr::floppy::Disk disk;
    std::bitset<kvr::floppy::kCylinders> changed;
  };
  // A track of 16 sound sectors in order gets E5h written in each; any other is formatted anew.
  static void Reformat(kvr::floppy::Medium& m, int c) {
    static const std::array<uint8_t, kvr::floppy::kSectorBytes> kFill = [] {
      std::array<uint8_t, kvr::floppy::kSectorBytes> f;
      f.fill(0xE5);
      return f;
    }();
    const auto t = m.track(0, c);
    bool standard = t.size() == kvr::floppy::kSectorsPerTrack;
    for (size_t i = 0; standard && i < t.size(); ++i) {
      const kvr::floppy::SectorId want{static_cast<uint8_t>(c), 0, static_cast<uint8_t>(i + 1), 1};
      standard = t[i].id == want && t[i].data.size() == kFill.size() && !t[i].bad_crc;
    }
    if (!standard) {
      Check(m.FormatTrack(0, c, kvr::floppy::StandardTrack(0, c, 0xE5)) == kvr::floppy::kOk);
      return;
    }
    for (int r = 1; r <= kvr::floppy::kSectorsPerTrack; ++r) {
      const kvr::floppy::SectorId id{static_cast<uint8_t>(c), 0, static_cast<uint8_t>(r), 1};
      Check(m.WriteSector(0, c, id, kFill) == kvr::floppy::kOk);
    }
  }
  std::vector<Spare> spare_;
};

// A drive holding a disk of the pool, which gets it back when the drive is done.
struct PoolDrive {
  DiskPool& pool;
  std::unique_ptr<kvr::test::TestDrive> drive = pool.Drive();
  ~PoolDrive() { pool.Give(*drive); }
  kvr::test::TestDrive* operator->() { return drive.get(); }
  kvr::test::TestDrive& operator*() { return *drive; }
};

bool Fails(const std::function<void()>& f) {
  try {
    f();
  } catch (const kvr::NumberedError&) {
    return true;
  } catch (const kvr::ScriptExhausted&) {
    return true;  // a question left unanswered: the copy was abandoned
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 6) return 0;
  static const char* const kNames[] = {"GAME.BAS", "A.B", "DATA.DAT", "X"};
  const char type_key = static_cast<char>('1' + (data[0] & 7) % 6);
  const std::string name = kNames[(data[0] >> 3) & 3];
  const bool overwrite = data[0] & 0x20;
  const bool transfer_all = data[0] & 0x40;
  const uint32_t file_size = (data[1] | data[2] << 8 | data[3] << 16) % 330000;

  static DiskPool pool;
  const kvr::fuzz::Fd top = kvr::fuzz::OpenFolder(AT_FDCWD, Folder().path().c_str());
  Check(top.ok() && kvr::fuzz::RemoveContents(top.get()) && mkdirat(top.get(), "OUT", 0777) == 0);
  const std::string_view content = Content(file_size);
  {
    const kvr::fuzz::Fd f(
        openat(top.get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    Check(f.ok() &&
          write(f.get(), content.data(), content.size()) == static_cast<ssize_t>(content.size()));
  }

  std::array<uint8_t, 4096> track = kvr::FreshSystemTrack(kvr::FreshFat());
  std::copy_n(data + 6, std::min<size_t>(4096, size - 6), track.begin());
  PoolDrive drive{pool};
  for (int r = 1; r <= 16; ++r) {
    std::span<uint8_t> sector = drive->SectorData(20, r);
    std::copy_n(track.begin() + (r - 1) * 256, 256, sector.begin());
  }
  if (const int times = data[5] % 5; times > 0) {
    const int block = data[4] % 160;
    drive->FailSectorWrite(block / 2, 1 + 8 * (block % 2) + (data[5] >> 5), times);
  }

  kvr::ScriptedTerminal terminal(false);
  kvr::Dos dos({{'C', Folder().path()}});
  kvr::Pc pc(terminal, *drive, dos, false);
  kvr::Volume vol(*drive);
  kvr::State s(pc, vol);
  kvr::StartUp(s);
  terminal.Key(static_cast<uint8_t>(type_key)).Key(' ').Key(overwrite ? 'O' : 'N');
  const bool copy_failed = Fails([&] { kvr::CopyPcFile(s, name); });
  if (drive->GetVector(kvr::FloppyDrive::kParamVector) != drive->BiosTable()) __builtin_trap();

  // A standard disk (block 41 reserved for the directory) that loaded before the copy lists
  // the copied file after it.
  const bool standard = track[257 + 41] == 0xFE;
  bool written = false;  // the new Fat reached the disk: the copy was made, not declined
  for (const auto& q : drive->log())
    written |= q.function == 0x03 && q.ch == 20 && q.cl == 1 && q.status == 0;
  bool loaded_before = false;
  if (standard && !copy_failed && written) {
    PoolDrive before{pool};
    for (int r = 1; r <= 16; ++r)
      std::copy_n(track.begin() + (r - 1) * 256, 256, before->SectorData(20, r).begin());
    kvr::ScriptedTerminal t2(false);
    kvr::Pc pc2(t2, *before, dos, false);
    kvr::Volume vol2(*before);
    kvr::State s2(pc2, vol2);
    kvr::StartUp(s2);
    loaded_before = !Fails([&] { kvr::LoadCatalogue(s2); });
  }

  // A machine of its own: the copy may have left its overwrite answer unread.
  kvr::ScriptedTerminal t3(false);
  kvr::Pc pc3(t3, *drive, dos, false);
  kvr::Volume vol3(*drive);
  kvr::State s3(pc3, vol3);
  kvr::StartUp(s3);
  int16_t n = -1;
  if (Fails([&] { n = kvr::LoadCatalogue(s3); })) {
    if (loaded_before) __builtin_trap();
    return 0;
  }
  kvr::Catalogue& cat = s3.vol.catalogue();
  if (loaded_before) {
    const kvr::ThomsonName want = kvr::ThomsonNameOf(name);
    int found = -1;
    for (int i = 0; i <= n && found < 0; ++i)
      if (std::equal(want.begin(), want.end(), cat.entries[i].begin())) found = i;
    if (found < 0 || cat.FileSize[found] != static_cast<int32_t>(file_size)) __builtin_trap();
    cat.Selected[found] = -1;
  }
  // Every entry, as long as the data stays small.
  int64_t total = 0;
  for (int i = 0; transfer_all && i <= n; ++i) {
    total += std::max(0, cat.FileSize[i]);
    if (total > (1 << 20)) break;
    cat.Selected[i] = -1;
  }
  t3.Keys("C:\\OUT\\").Key(13);
  const bool transfer_failed = Fails([&] { kvr::TransferToPc(s3, n); });
  if (drive->GetVector(kvr::FloppyDrive::kParamVector) != drive->BiosTable()) __builtin_trap();
  if (loaded_before && !transfer_all) {
    if (transfer_failed) __builtin_trap();
    if (kvr::fuzz::ReadAll(Folder() / "OUT" / name) != content) __builtin_trap();
  }
  return 0;
}
