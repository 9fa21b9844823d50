#pragma once
// The host side of the emulated PC's screen, keyboard and mouse: a real terminal or a script.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "host/video.h"

namespace kvr {

// A keystroke as the BIOS keyboard buffer holds it: ascii 0 means an extended key.
struct KeyPress {
  uint8_t ascii = 0;
  uint8_t scan = 0;
  bool operator==(const KeyPress&) const = default;
};

// A report of the pointing device: the cell under it (1-based) and the buttons held
// (bit 0 left, bit 1 right, bit 2 middle).
struct MouseReport {
  int col = 1;
  int row = 1;
  uint8_t buttons = 0;
  bool operator==(const MouseReport&) const = default;
};

struct InputEvent {
  enum class Kind { kKey, kMouse, kQuit } kind = Kind::kKey;
  KeyPress key{};
  MouseReport mouse{};
  int signal = 0;  // for kQuit
};

// The mouse pointer as the driver wants it drawn over the text page.
struct PointerOverlay {
  int row = 1;
  int col = 1;
  uint16_t screen_mask = 0xFFFF;
  uint16_t cursor_mask = 0x7700;
};

// The text page with the pointer drawn in: what a terminal must show.
VideoMemory ComposeFrame(const VideoMemory& video, const std::optional<PointerOverlay>& pointer);

class Terminal {
 public:
  virtual ~Terminal() = default;
  // Brings the device up to date with the frame; only changed cells need to travel.
  virtual void Present(const VideoMemory& frame) = 0;
  // Appends the input that has arrived; when none is pending, waits up to timeout_ms for some.
  virtual void ReadInput(std::vector<InputEvent>& out, int timeout_ms) = 0;
  virtual void Beep() = 0;
  // Whether the device reports a pointing device at all.
  virtual bool HasMouse() const = 0;
  // One line of the emulated PC's own (UTF-8 text) shown over row 25 for `ms` milliseconds,
  // above whatever the frames hold there; the frames are not changed, and row 25 shows them
  // again when the time is up. A device that cannot show it shows nothing.
  virtual void ShowOverlay(std::string_view /*text*/, int /*ms*/) {}
};

// The program was asked to stop from outside (a signal): unwinds to the launcher.
class HostQuit : public std::runtime_error {
 public:
  explicit HostQuit(int signal) : std::runtime_error("stopped by signal"), signal_(signal) {}
  int signal() const { return signal_; }

 private:
  int signal_;
};

}  // namespace kvr
