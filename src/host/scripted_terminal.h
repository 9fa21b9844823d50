#pragma once
// A terminal without a device: input comes from a script, frames are kept for inspection.
// Each script step is handed over when the program would otherwise wait for input, so a run
// is deterministic; a program that waits after the last step stops with ScriptExhausted.

#include <deque>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "host/terminal.h"

namespace kvr {

class ScriptExhausted : public std::runtime_error {
 public:
  ScriptExhausted() : std::runtime_error("the input script ran dry: the program waits for more") {}
};

class ScriptedTerminal : public Terminal {
 public:
  explicit ScriptedTerminal(bool has_mouse = true) : has_mouse_(has_mouse) {}

  // One step: these events arrive together at the next wait.
  ScriptedTerminal& Step(std::vector<InputEvent> events);
  // As Step, but the events arrive `polls` readings of the input later, waiting or not.
  ScriptedTerminal& StepAfterPolls(int polls, std::vector<InputEvent> events);

  // Conveniences, one step each.
  ScriptedTerminal& Key(uint8_t ascii);
  ScriptedTerminal& Extended(uint8_t scan);
  ScriptedTerminal& Keys(std::string_view cp437);  // one step per character
  ScriptedTerminal& Mouse(int col, int row, uint8_t buttons = 0);
  ScriptedTerminal& Click(int col, int row);  // left press, then release: two steps
  ScriptedTerminal& Quit(int signal);
  ScriptedTerminal& Idle();  // a wait that ends with nothing new, as a timeout does

  static InputEvent KeyEvent(uint8_t ascii, uint8_t scan = 0);
  static InputEvent MouseEvent(int col, int row, uint8_t buttons);

  bool Exhausted() const { return steps_.empty(); }
  size_t StepsLeft() const { return steps_.size(); }
  const VideoMemory& last_frame() const { return last_frame_; }
  int frames() const { return frames_; }
  int beeps() const { return beeps_; }
  // The overlays shown, oldest first, and for how long.
  struct Overlay {
    std::string text;
    int ms = 0;
  };
  const std::vector<Overlay>& overlays() const { return overlays_; }

  void Present(const VideoMemory& frame) override;
  void ReadInput(std::vector<InputEvent>& out, int timeout_ms) override;
  void Beep() override { ++beeps_; }
  bool HasMouse() const override { return has_mouse_; }
  void ShowOverlay(std::string_view text, int ms) override {
    overlays_.push_back({std::string(text), ms});
  }

 private:
  struct ScriptStep {
    int after_polls = -1;  // -1: at the next wait
    std::vector<InputEvent> events;
  };
  bool has_mouse_;
  std::deque<ScriptStep> steps_;
  VideoMemory last_frame_{};
  int frames_ = 0;
  int beeps_ = 0;
  std::vector<Overlay> overlays_;
};

}  // namespace kvr
