#pragma once
// A headless run of the system, or of one of its actions, on a scripted terminal.

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "harness/test_drive.h"
#include "pc/disk_changer.h"
#include "pc/dos.h"
#include "core/error.h"
#include "pc/pc.h"
#include "host/scripted_terminal.h"
#include "screen/state.h"
#include "volume/volume.h"

namespace kvr::test {

struct HarnessOptions {
  bool mouse = true;
  std::unique_ptr<TestDrive> floppy;             // default: an empty drive
  std::map<char, std::filesystem::path> mounts;  // default: none
  // When given, the disks at hand behind the disk-swap key, the first put in `floppy`.
  std::vector<std::unique_ptr<floppy::Medium>> disks;
};

// The number of the NumberedError that f raises, 0 when it raises none.
inline int ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const NumberedError& e) {
    return e.number();
  }
  return 0;
}

class Harness {
 public:
  explicit Harness(HarnessOptions options = {});

  ScriptedTerminal term;
  std::unique_ptr<TestDrive> floppy;
  std::unique_ptr<Dos> dos;
  std::unique_ptr<DiskChanger> changer;  // null without disks
  Pc pc;
  Volume vol;
  State s;

  // Start-up as the program does it (tables, banner), without the loop.
  void StartUp();
  // The whole program: start-up, loop, error screen. Returns the exit status.
  int RunProgram();

  // Runs f until the program waits for input the script does not have; false when f ended
  // on its own first.
  template <class F>
  bool RunsDry(F&& f) {
    try {
      f();
    } catch (const ScriptExhausted&) {
      return true;
    }
    return false;
  }

  // Screen model, as the console wrote it. Text comes back as UTF-8 for readable failures.
  std::string Text(int row, int col, int len) const;
  std::string Row(int row) const { return Text(row, 1, 80); }
  uint8_t Char(int row, int col) const { return pc.video.at(row, col).ch; }
  uint8_t Attr(int row, int col) const { return pc.video.at(row, col).attr; }
  // The whole screen, one line a row, for failure messages.
  std::string Dump() const;
};

}  // namespace kvr::test
