#pragma once
// The real terminal, on ncursesw. Constructing it takes the terminal over; destroying it gives
// the terminal back as it was, on every way out.

#include <chrono>
#include <memory>
#include <string>

#include "host/input_decoder.h"
#include "host/terminal.h"

namespace kvr {

class CursesTerminal : public Terminal {
 public:
  // Throws std::runtime_error with one clear line when the terminal cannot be used.
  explicit CursesTerminal(bool want_mouse);
  ~CursesTerminal() override;
  CursesTerminal(const CursesTerminal&) = delete;
  CursesTerminal& operator=(const CursesTerminal&) = delete;

  void Present(const VideoMemory& frame) override;
  void ReadInput(std::vector<InputEvent>& out, int timeout_ms) override;
  void Beep() override;
  bool HasMouse() const override { return mouse_; }
  void ShowOverlay(std::string_view text, int ms) override;

  // Installed before the terminal is taken over. A terminating signal (INT, TERM, HUP, QUIT,
  // ABRT, USR1, USR2, ALRM, PIPE, XCPU, XFSZ) asks the input loop to stop, so the program
  // leaves through its own way out with 128 + the signal; a second one, or abort() within,
  // gives the terminal back from the handler. A crash (SEGV, BUS, FPE, ILL) gives it back from
  // the handler, then the signal's default action runs.
  static void InstallSignalHandlers();

 private:
  void Draw(const VideoMemory& frame, bool everything);
  short PairFor(uint8_t attr) const;
  void ReadMouseReport(std::vector<InputEvent>& out);

  struct Screen;
  std::unique_ptr<Screen> screen_;
  bool mouse_ = false;
  bool colors16_ = false;
  bool too_small_ = false;
  VideoMemory shown_{};
  bool shown_valid_ = false;
  VideoMemory last_frame_{};
  SgrMouseDecoder sgr_;
  std::string overlay_;  // code page 437; empty: none
  std::chrono::steady_clock::time_point overlay_until_{};
};

}  // namespace kvr
