#include "host/curses_terminal.h"

#include <curses.h>
#include <langinfo.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "core/cp437.h"

namespace kvr {
namespace {

// Signal handlers reach no program state, so what they need lives here: the stop request, and
// what gives the terminal back without ncurses (the reset sequences and the modes it had),
// prepared while the terminal is taken over.
volatile sig_atomic_t g_stop_signal = 0;
volatile sig_atomic_t g_restore_armed = 0;
char g_reset[512];
size_t g_reset_length = 0;
termios g_saved_modes;

constexpr int kStopSignals[] = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT, SIGABRT, SIGUSR1,
                                SIGUSR2, SIGALRM, SIGPIPE, SIGXCPU, SIGXFSZ};
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};

// Async-signal-safe: write(2) and tcsetattr only.
void RestoreTerminalNow() {
  if (!g_restore_armed) return;
  for (size_t done = 0; done < g_reset_length;) {
    const ssize_t n = write(STDOUT_FILENO, g_reset + done, g_reset_length - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_modes);
}

void OnCrashSignal(int sig) {
  RestoreTerminalNow();
  // The default action runs once this handler returns: the signal stays blocked until then.
  struct sigaction dfl;
  std::memset(&dfl, 0, sizeof dfl);
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(sig, &dfl, nullptr);
  raise(sig);
}

void OnStopSignal(int sig, siginfo_t* info, void*) {
  // abort() inside the program does not come back to the input loop: it is a crash.
  if (sig == SIGABRT && info && info->si_pid == getpid()) return OnCrashSignal(sig);
  // A second request while the first is pending: the program is away from its input loop.
  if (g_stop_signal != 0) {
    RestoreTerminalNow();
    _exit(128 + g_stop_signal);
  }
  g_stop_signal = sig;
}

// Appends a terminfo string to the reset sequences, when the terminal has it.
void AddReset(const char* s) {
  if (!s || s == reinterpret_cast<const char*>(-1)) return;
  const size_t n = std::strlen(s);
  if (g_reset_length + n > sizeof g_reset) return;
  std::memcpy(g_reset + g_reset_length, s, n);
  g_reset_length += n;
}

constexpr int kMouseKey = KEY_MAX + 1;
constexpr int kFirstSequenceKey = KEY_MAX + 2;  // one code per entry of VtKeySequences()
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
  // A stack of their own, so that a crash by stack overflow still gives the terminal back.
  static char alt_stack[1 << 16];
  stack_t ss{};
  ss.ss_sp = alt_stack;
  ss.ss_size = sizeof alt_stack;
  sigaltstack(&ss, nullptr);

  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_sigaction = OnStopSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_SIGINFO;  // no SA_RESTART: a wait on the terminal ends at once
  for (int sig : kStopSignals) sigaction(sig, &sa, nullptr);

  struct sigaction crash;
  std::memset(&crash, 0, sizeof crash);
  crash.sa_handler = OnCrashSignal;
  sigemptyset(&crash.sa_mask);
  crash.sa_flags = SA_ONSTACK;
  for (int sig : kCrashSignals) sigaction(sig, &crash, nullptr);
}

CursesTerminal::CursesTerminal(bool want_mouse) : screen_(std::make_unique<Screen>()) {
  setlocale(LC_ALL, "");
  if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) setlocale(LC_CTYPE, "C.UTF-8");
  set_escdelay(25);
  const bool have_modes = tcgetattr(STDIN_FILENO, &g_saved_modes) == 0;
  screen_->screen = newterm(nullptr, stdout, stdin);
  if (!screen_->screen) throw std::runtime_error("kvr: the terminal type TERM is not known");
  set_term(screen_->screen);
  raw();
  noecho();
  nonl();
  keypad(stdscr, TRUE);
  meta(stdscr, TRUE);
  // Many terminals ignore keypad-transmit mode or send VT220 keys their entry does not list:
  // without these an arrow would read as Escape and end the program.
  const auto sequences = VtKeySequences();
  for (size_t i = 0; i < sequences.size(); ++i)
    define_key(std::string(sequences[i].text).c_str(), kFirstSequenceKey + static_cast<int>(i));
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

  // The sequences that undo the modes set above, for a handler that cannot call endwin.
  g_reset_length = 0;
  if (mouse_) AddReset("\033[?1006l\033[?1003l");
  for (const char* cap : {"sgr0", "cnorm", "rmkx", "rmcup"}) AddReset(tigetstr(cap));
  if (have_modes) g_restore_armed = 1;
}

CursesTerminal::~CursesTerminal() {
  flushinp();  // keys typed ahead must not reach the shell
  if (mouse_) WriteRaw("\033[?1006l\033[?1003l");
  curs_set(1);
  endwin();
  g_restore_armed = 0;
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
  // Pre: "\x1b[<" has just been read. A report may arrive split across two writes, and its
  // numbers may be of any length (the decoder clamps them): it is read to its final letter.
  // What cannot belong to a report is left for the next reading.
  constexpr size_t kLongest = 64;  // a longer report is skipped, not decoded
  std::string body;
  size_t length = 0;
  timeout(50);
  for (;;) {
    wint_t ch;
    const int rc = get_wch(&ch);
    if (rc == ERR) break;
    const bool part = rc == OK && (ch == ';' || ch == 'M' || ch == 'm' || (ch >= '0' && ch <= '9'));
    if (!part) {
      if (rc == KEY_CODE_YES)
        ungetch(static_cast<int>(ch));
      else
        unget_wch(static_cast<wchar_t>(ch));
      break;
    }
    if (++length <= kLongest) body += static_cast<char>(ch);
    if (ch == 'M' || ch == 'm') break;
  }
  if (length > kLongest) return;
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
    if (function && static_cast<int>(ch) >= kFirstSequenceKey &&
        static_cast<int>(ch) < kFirstSequenceKey + static_cast<int>(VtKeySequences().size())) {
      InputEvent e;
      e.kind = InputEvent::Kind::kKey;
      e.key = VtKeySequences()[static_cast<size_t>(ch) - kFirstSequenceKey].key;
      out.push_back(e);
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
