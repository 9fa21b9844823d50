#include "host/scripted_terminal.h"

#include <utility>

namespace kvr {

ScriptedTerminal& ScriptedTerminal::Step(std::vector<InputEvent> events) {
  steps_.push_back({-1, std::move(events)});
  return *this;
}

ScriptedTerminal& ScriptedTerminal::StepAfterPolls(int polls, std::vector<InputEvent> events) {
  steps_.push_back({polls, std::move(events)});
  return *this;
}

InputEvent ScriptedTerminal::KeyEvent(uint8_t ascii, uint8_t scan) {
  InputEvent e;
  e.kind = InputEvent::Kind::kKey;
  e.key = {ascii, scan};
  return e;
}

InputEvent ScriptedTerminal::MouseEvent(int col, int row, uint8_t buttons) {
  InputEvent e;
  e.kind = InputEvent::Kind::kMouse;
  e.mouse = {col, row, buttons};
  return e;
}

ScriptedTerminal& ScriptedTerminal::Key(uint8_t ascii) {
  return Step({KeyEvent(ascii)});
}
ScriptedTerminal& ScriptedTerminal::Extended(uint8_t scan) {
  return Step({KeyEvent(0, scan)});
}
ScriptedTerminal& ScriptedTerminal::Keys(std::string_view cp437) {
  for (char c : cp437) Key(static_cast<uint8_t>(c));
  return *this;
}
ScriptedTerminal& ScriptedTerminal::Mouse(int col, int row, uint8_t buttons) {
  return Step({MouseEvent(col, row, buttons)});
}
ScriptedTerminal& ScriptedTerminal::Click(int col, int row) {
  Mouse(col, row, 1);
  return Mouse(col, row, 0);
}
ScriptedTerminal& ScriptedTerminal::Quit(int signal) {
  InputEvent e;
  e.kind = InputEvent::Kind::kQuit;
  e.signal = signal;
  return Step({e});
}

ScriptedTerminal& ScriptedTerminal::Idle() {
  return Step({});
}

void ScriptedTerminal::Present(const VideoMemory& frame) {
  last_frame_ = frame;
  ++frames_;
}

void ScriptedTerminal::ReadInput(std::vector<InputEvent>& out, int timeout_ms) {
  if (!steps_.empty() && steps_.front().after_polls >= 0) {
    if (steps_.front().after_polls-- > 0) return;
  } else if (timeout_ms <= 0) {
    return;
  }
  if (steps_.empty()) throw ScriptExhausted();
  for (auto& e : steps_.front().events) out.push_back(e);
  steps_.pop_front();
}

}  // namespace kvr
