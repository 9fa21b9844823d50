#include "platform/curses_terminal.h"

#include <curses.h>
#include <langinfo.h>
#include <signal.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "platform/cp437.h"

namespace kvr {
namespace {

volatile sig_atomic_t g_stop_signal = 0;  // set only by the signal handler

void OnStopSignal(int sig) {
  g_stop_signal = sig;
}

constexpr int kMouseKey = KEY_MAX + 1;
constexpr short kPcToCurses[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                  COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

void WriteRaw(const char* s) {
  // Mode switches ncurses does not know about go straight to the terminal.
  fputs(s, stdout);
  fflush(stdout);
}

}  // namespace

struct CursesTerminal::Screen {
  SCREEN* screen = nullptr;
};

void CursesTerminal::InstallSignalHandlers() {
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = OnStopSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: a wait on the terminal ends at once
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGHUP, &sa, nullptr);
}

CursesTerminal::CursesTerminal(bool want_mouse) : screen_(std::make_unique<Screen>()) {
  setlocale(LC_ALL, "");
  if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) setlocale(LC_CTYPE, "C.UTF-8");
  set_escdelay(25);
  screen_->screen = newterm(nullptr, stdout, stdin);
  if (!screen_->screen) throw std::runtime_error("kvr: the terminal type TERM is not known");
  set_term(screen_->screen);
  raw();
  noecho();
  nonl();
  keypad(stdscr, TRUE);
  meta(stdscr, TRUE);
  if (has_colors()) {
    start_color();
    colors16_ = COLORS >= 16 && COLOR_PAIRS >= 129;
    if (colors16_) {
      for (int fg = 0; fg < 16; ++fg)
        for (int bg = 0; bg < 8; ++bg)
          init_pair(static_cast<short>(1 + fg * 8 + bg),
                    static_cast<short>(kPcToCurses[fg % 8] + (fg >= 8 ? 8 : 0)), kPcToCurses[bg]);
    } else {
      assume_default_colors(COLOR_BLACK, COLOR_BLACK);
      for (int fg = 0; fg < 8; ++fg)
        for (int bg = 0; bg < 8; ++bg)
          if (fg * 8 + bg != 0 && fg * 8 + bg < COLOR_PAIRS)
            init_pair(static_cast<short>(fg * 8 + bg), kPcToCurses[fg], kPcToCurses[bg]);
    }
  }
  if (want_mouse) {
    WriteRaw("\033[?1003h\033[?1006h");
    define_key("\033[<", kMouseKey);
    mouse_ = true;
  }
  curs_set(0);
}

CursesTerminal::~CursesTerminal() {
  flushinp();  // keys typed ahead must not reach the shell
  if (mouse_) WriteRaw("\033[?1006l\033[?1003l");
  curs_set(1);
  endwin();
  if (screen_->screen) delscreen(screen_->screen);
}

short CursesTerminal::PairFor(uint8_t attr) const {
  const int fg = attr & 0x0F, bg = (attr >> 4) & 0x07;
  if (colors16_) return static_cast<short>(1 + fg * 8 + bg);
  return static_cast<short>((fg % 8) * 8 + bg);
}

void CursesTerminal::Draw(const VideoMemory& frame, bool everything) {
  for (int r = 1; r <= kRows; ++r) {
    for (int c = 1; c <= kCols; ++c) {
      const Cell& cell = frame.at(r, c);
      if (!everything && shown_valid_ && shown_.at(r, c) == cell) continue;
      attr_t a = A_NORMAL;
      if (!colors16_ && (cell.attr & 0x08)) a |= A_BOLD;
      if (cell.attr & 0x80) a |= A_BLINK;
      wchar_t wch[2] = {static_cast<wchar_t>(cp437::CodePoint(cell.ch)), 0};
      cchar_t cc;
      setcchar(&cc, wch, a, PairFor(cell.attr), nullptr);
      mvadd_wch(r - 1, c - 1, &cc);
    }
  }
  shown_ = frame;
  shown_valid_ = true;
}

void CursesTerminal::ShowOverlay(std::string_view text, int ms) {
  overlay_.assign(1, ' ');  // a margin
  overlay_ += cp437::FromUtf8(text);
  overlay_.resize(kCols, ' ');
  overlay_until_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  Present(last_frame_);
}

void CursesTerminal::Present(const VideoMemory& given) {
  last_frame_ = given;
  // The overlay is drawn as part of the frame, so the cells under it come back by themselves.
  if (!overlay_.empty() && std::chrono::steady_clock::now() >= overlay_until_) overlay_.clear();
  VideoMemory frame = given;
  for (int c = 1; c <= kCols && !overlay_.empty(); ++c)
    frame.at(kRows, c) = Cell{static_cast<uint8_t>(overlay_[c - 1]), 0x70};
  if (LINES < kRows || COLS < kCols) {
    if (!too_small_) {
      erase();
      mvaddstr(0, 0, "kvr needs a terminal of 80x25");
      too_small_ = true;
      shown_valid_ = false;
      refresh();
    }
    return;
  }
  const bool everything = too_small_;
  too_small_ = false;
  Draw(frame, everything);
  if (frame.cursor_visible) {
    move(frame.cursor_row - 1, frame.cursor_col - 1);
    curs_set(1);
  } else {
    curs_set(0);
  }
  refresh();
}

void CursesTerminal::ReadMouseReport(std::vector<InputEvent>& out) {
  // Pre: "\x1b[<" has just been read. A report may arrive split across two writes.
  std::string body;
  timeout(50);
  for (int i = 0; i < 24; ++i) {
    wint_t ch;
    int rc = get_wch(&ch);
    if (rc == ERR) break;
    body += static_cast<char>(ch);
    if (ch == 'M' || ch == 'm') break;
  }
  if (auto m = sgr_.Decode(body)) {
    InputEvent e;
    e.kind = InputEvent::Kind::kMouse;
    e.mouse = *m;
    out.push_back(e);
  }
}

void CursesTerminal::ReadInput(std::vector<InputEvent>& out, int timeout_ms) {
  if (!overlay_.empty() && std::chrono::steady_clock::now() >= overlay_until_) Present(last_frame_);
  int wait = timeout_ms;
  for (;;) {
    if (g_stop_signal) {
      InputEvent e;
      e.kind = InputEvent::Kind::kQuit;
      e.signal = g_stop_signal;
      out.push_back(e);
      return;
    }
    timeout(wait);
    wint_t ch;
    int rc = get_wch(&ch);
    if (rc == ERR) return;  // nothing (more) pending, or a signal broke the wait
    wait = 0;               // drain what else is there, without waiting
    const bool function = rc == KEY_CODE_YES;
    if (function && ch == KEY_RESIZE) {
      shown_valid_ = false;
      clearok(curscr, TRUE);
      Present(last_frame_);
      continue;
    }
    if (!function && ch == 3) {
      // Under raw mode Ctrl-C arrives as a key; a terminal user expects it to stop the program.
      InputEvent e;
      e.kind = InputEvent::Kind::kQuit;
      e.signal = SIGINT;
      out.push_back(e);
      return;
    }
    if (function && static_cast<int>(ch) == kMouseKey) {
      ReadMouseReport(out);
      continue;
    }
    if (auto k = KeyFromCurses(static_cast<int>(ch), function)) {
      InputEvent e;
      e.kind = InputEvent::Kind::kKey;
      e.key = *k;
      out.push_back(e);
    }
  }
}

void CursesTerminal::Beep() {
  beep();
}

}  // namespace kvr
