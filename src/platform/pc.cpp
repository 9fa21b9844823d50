#include "platform/pc.h"

#include "platform/disk_changer.h"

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
        if (keys_.size() < kKeyBufferSize) keys_.push_back(e.key);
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
  idle_mouse_reads_ = 0;
  if (keys_.empty()) Pump(kIdleWaitMs);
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
  // Only readings poll; a screen that reads nothing but the mouse must not spin.
  const bool fresh = Pump(0);
  if (fresh) {
    idle_mouse_reads_ = 0;
  } else if (++idle_mouse_reads_ >= kIdleMouseReads) {
    Pump(kIdleWaitMs);
    idle_mouse_reads_ = 0;
  }
  mouse_.Int33(r);
  apply_pending();
}

}  // namespace kvr
