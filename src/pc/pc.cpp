#include "pc/pc.h"

#include "pc/disk_changer.h"

namespace kvr {

Pc::Pc(Terminal& terminal, FloppyDrive& floppy, Dos& dos, bool mouse_wanted)
    : terminal_(terminal),
      floppy_(floppy),
      dos_(dos),
      mouse_(mouse_wanted && terminal.HasMouse()) {}

Pc::Pc(Terminal& terminal, FloppyDrive& floppy, Dos& dos, bool mouse_wanted, DiskChanger& changer)
    : Pc(terminal, floppy, dos, mouse_wanted) {
  changer_ = &changer;
}

void Pc::Present() {
  VideoMemory frame = ComposeFrame(video, mouse_.Overlay());
  // An idle screen presents the same frame every wait: nothing to send.
  if (presented_once_ && frame.cells == presented_.cells &&
      frame.cursor_row == presented_.cursor_row && frame.cursor_col == presented_.cursor_col &&
      frame.cursor_visible == presented_.cursor_visible)
    return;
  presented_ = frame;
  presented_once_ = true;
  terminal_.Present(frame);
}

bool Pc::Pump(int wait_ms) {
  events_.clear();
  terminal_.ReadInput(events_, 0);
  if (events_.empty() && wait_ms > 0) {
    Present();
    terminal_.ReadInput(events_, wait_ms);
  }
  for (const InputEvent& e : events_) {
    switch (e.kind) {
      case InputEvent::Kind::kKey:
        if (e.key == kDiskSwapKey) {
          SwapDisk();
          break;
        }
        keys_.push_back(e.key);
        break;
      case InputEvent::Kind::kMouse:
        pending_reports_.push_back(e.mouse);
        break;
      case InputEvent::Kind::kQuit:
        throw HostQuit(e.signal);
    }
  }
  return !events_.empty();
}

void Pc::SwapDisk() {
  if (!changer_) return;
  changer_->Next();
  terminal_.ShowOverlay(changer_->Describe(), kDiskSwapShowMs);
}

std::optional<KeyPress> Pc::ReadKey() {
  // While the driver plays a click out over its next readings, a screen that polls the mouse
  // too gets to them without idling; one that reads only keys waits as ever.
  const bool settling = mouse_read_since_key_ && mouse_.settling();
  idle_mouse_reads_ = 0;
  mouse_read_since_key_ = false;
  if (keys_.empty()) Pump(settling ? 0 : kIdleWaitMs);
  if (keys_.empty()) return std::nullopt;
  KeyPress k = keys_.front();
  keys_.pop_front();
  return k;
}

KeyPress Pc::WaitKey() {
  for (;;) {
    if (auto k = ReadKey()) return *k;
  }
}

void Pc::Int33(Registers& r) {
  if (!mouse_.installed()) return;
  auto apply_pending = [this] {
    for (const MouseReport& m : pending_reports_) mouse_.Report(m);
    pending_reports_.clear();
  };
  if (r.ax != 0x03) {
    apply_pending();
    mouse_.Int33(r);
    return;
  }
  // Only readings poll; a screen that reads nothing but the mouse must not spin. A reading is
  // fruitless when nothing arrived, it finds what the last one found, and the screen has not
  // changed since: a screen that draws between readings (a listing) is at work, not waiting,
  // so its page goes out in one frame.
  mouse_read_since_key_ = true;
  const bool arrived = Pump(0);
  const bool drawn = video.cells != cells_at_last_read_;
  if (drawn) cells_at_last_read_ = video.cells;
  if (arrived || drawn || mouse_.settling()) {
    idle_mouse_reads_ = 0;
  } else if (++idle_mouse_reads_ >= kIdleMouseReads) {
    Pump(kIdleWaitMs);
    idle_mouse_reads_ = 0;
  }
  mouse_.Int33(r);
  if (r.bx != last_reading_.bx || r.cx != last_reading_.cx || r.dx != last_reading_.dx)
    idle_mouse_reads_ = 0;  // it found a change
  last_reading_ = r;
  apply_pending();
}

}  // namespace kvr
