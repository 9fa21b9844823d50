#pragma once
// The emulated PC the system runs on: text page, keyboard buffer, mouse driver, diskette
// service and DOS, all reached through this one object.

#include <deque>
#include <optional>
#include <vector>

#include "pc/mouse_driver.h"
#include "host/terminal.h"
#include "host/video.h"

namespace kvr {

class FloppyDrive;
class Dos;
class DiskChanger;

class Pc {
 public:
  // Without a mouse the driver is absent (vector 33h unset), whatever the terminal can do.
  Pc(Terminal& terminal, FloppyDrive& floppy, Dos& dos, bool mouse_wanted);
  // With the disks at hand behind the disk-swap key.
  Pc(Terminal& terminal, FloppyDrive& floppy, Dos& dos, bool mouse_wanted, DiskChanger& changer);

  VideoMemory video;

  // Keyboard (interrupt 16h): the next keystroke if one is waiting, without blocking for it.
  std::optional<KeyPress> ReadKey();
  // Blocks until a keystroke arrives and consumes it.
  KeyPress WaitKey();
  // Mouse driver (interrupt 33h). A report from the terminal reaches the driver right after the
  // reading that follows its arrival, as a hardware interrupt lands between two readings: a
  // move that came while the program waited on the keyboard still shows as a change between
  // two readings of one poll.
  void Int33(Registers& r);
  bool MouseInstalled() const { return mouse_.installed(); }
  const MouseDriver& mouse() const { return mouse_; }

  void Beep() { terminal_.Beep(); }
  // PC speaker tone: a terminal has only its bell.
  void Tone(int /*hz*/, int /*ticks*/) { terminal_.Beep(); }

  // Sends the text page, with the pointer drawn in, to the terminal.
  void Present();

  FloppyDrive& floppy() { return floppy_; }
  Dos& dos() { return dos_; }

  // The PC's own disk-swap key (F12): it changes the disk in drive A: and never reaches the
  // keyboard buffer; for this long the terminal shows which disk is in.
  static constexpr KeyPress kDiskSwapKey{0, 134};
  static constexpr int kDiskSwapShowMs = 2000;

  // Delay of one idle wait on the terminal, in milliseconds.
  static constexpr int kIdleWaitMs = 20;
  // Fruitless mouse readings in a row, with no key reading between them, before one of them
  // waits: nothing arrived, the reading found what the last one found, and the screen did not
  // change since the last reading. Screens that poll keys read the mouse at most four times a
  // pass, and their key reading already waits; only screens that wait on the mouse alone
  // reach it (a button held down until it is released). A button held this way is waited for:
  // the wait ends as soon as the release arrives.
  static constexpr int kIdleMouseReads = 8;

 private:
  // Takes what the terminal has; with wait_ms > 0 waits for it when nothing is pending.
  // Returns whether anything arrived.
  bool Pump(int wait_ms);
  void SwapDisk();

  Terminal& terminal_;
  FloppyDrive& floppy_;
  Dos& dos_;
  DiskChanger* changer_ = nullptr;
  MouseDriver mouse_;
  // What the terminal delivers waits here, in order and without bound, so that a paste of any
  // length arrives whole.
  std::deque<KeyPress> keys_;
  std::vector<MouseReport> pending_reports_;
  VideoMemory presented_{};
  bool presented_once_ = false;
  std::vector<InputEvent> events_;
  int idle_mouse_reads_ = 0;
  decltype(VideoMemory::cells) cells_at_last_read_{};
  Registers last_reading_{};
  bool mouse_read_since_key_ = false;
};

}  // namespace kvr
