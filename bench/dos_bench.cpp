// Lists a host folder of many files to its end in the PC file selector (menu item 2), page
// by page, and reports the time per page and the peak memory of the process.
//
// Usage: dos_bench [COUNT] [short|lower|long] [mouse]
//   COUNT files (default 10000) are made in a fresh temporary folder: "short" names are DOS
//   names already (N00001.BAS), "lower" ones are DOS names in lower case, beside one in upper
//   case (n00001.bas, README.TXT), "long" ones need an alias each (thomson game 00001.bas).
//   With "mouse" the mouse driver is installed and reset, as the main loop does.

#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "pcfiles/pcfiles.h"
#include "pc/dos.h"
#include "pc/floppy.h"
#include "pc/pc.h"
#include "host/terminal.h"
#include "screen/state.h"
#include "volume/volume.h"

namespace {

using Clock = std::chrono::steady_clock;

long PeakKb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

// A user who answers every prompt at once: Enter for the two entry lines, then "S" at each
// page prompt (and at the end message). A wait with no prompt on the screen (an idle wait of
// the mouse driver) passes as on a real terminal: its whole delay, with no input. The time of
// every answered wait is kept.
class PagingTerminal : public kvr::Terminal {
 public:
  explicit PagingTerminal(bool mouse) : mouse_(mouse) {}
  std::vector<Clock::time_point> waits;
  int idle_waits = 0;
  void Present(const kvr::VideoMemory& frame) override {
    row22_.clear();
    for (int c = 1; c <= kvr::kCols; ++c) row22_ += static_cast<char>(frame.at(22, c).ch);
  }
  void ReadInput(std::vector<kvr::InputEvent>& out, int timeout_ms) override {
    if (timeout_ms <= 0) return;
    auto shows = [this](const char* text) { return row22_.find(text) != std::string::npos; };
    uint8_t key = 0;
    if (entries_ == 0 && shows("Entrez le Lecteur")) {
      key = 13, entries_ = 1;
    } else if (entries_ == 1 && shows("Entrez le Chemin")) {
      key = 13, entries_ = 2;
    } else if (shows("Presser une touche") || shows("Fin du catalogue")) {
      key = 's';
    } else {
      ++idle_waits;
      std::this_thread::sleep_for(std::chrono::milliseconds(timeout_ms));
      return;
    }
    waits.push_back(Clock::now());
    kvr::InputEvent e;
    e.key = {key, 0};
    out.push_back(e);
  }
  void Beep() override {}
  bool HasMouse() const override { return mouse_; }

 private:
  bool mouse_;
  std::string row22_;
  int entries_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 10000;
  const std::string kind = argc > 2 ? argv[2] : "short";
  if (kind != "short" && kind != "lower" && kind != "long") return 2;
  const bool mouse = argc > 3 && std::string(argv[3]) == "mouse";
  const char* format = kind == "long"    ? "/thomson game %05d.bas"
                       : kind == "lower" ? "/n%05d.bas"
                                         : "/N%05d.BAS";
  namespace fs = std::filesystem;
  std::string pattern = (fs::temp_directory_path() / "kvr-bench-XXXXXX").string();
  if (!mkdtemp(pattern.data())) return 1;
  const fs::path folder = pattern;
  for (int i = kind == "lower" ? 0 : 1; i <= count; ++i) {
    char name[40];
    std::snprintf(name, sizeof name, format, i);
    if (i == 0) std::snprintf(name, sizeof name, "/README.TXT");
    const int fd = ::open((folder.string() + name).c_str(), O_CREAT | O_WRONLY, 0644);
    if (fd < 0 || ::write(fd, "10 PRINT", 8) != 8) return 1;
    ::close(fd);
  }

  long before_kb = 0, after_kb = 0;
  double first_ms, mean_us, median_us, max_us, total_ms;
  size_t pages;
  int idle_waits;
  {
    PagingTerminal term(mouse);
    kvr::FloppyDrive floppy;
    kvr::Dos dos({{'C', folder}});
    kvr::Pc pc(term, floppy, dos, mouse);
    kvr::Volume vol(floppy);
    kvr::State s(pc, vol);
    if (mouse) s.mouse.MouseReset();
    // The PC, its screen and the program's tables are built, the benchmark's own record of the
    // waits is allocated: what grows from here is the listing.
    term.waits.reserve(static_cast<size_t>(count) / 10 + 8);
    before_kb = PeakKb();
    const auto start = Clock::now();
    kvr::SelectPcFile(s, "???", 1);
    const auto end = Clock::now();
    after_kb = PeakKb();  // before the figures below allocate anything
    // waits[0], [1]: the entry lines; waits[2]: the first page prompt; the last: the end.
    std::vector<double> page_us;
    for (size_t i = 3; i < term.waits.size(); ++i)
      page_us.push_back(
          std::chrono::duration<double, std::micro>(term.waits[i] - term.waits[i - 1]).count());
    first_ms = std::chrono::duration<double, std::milli>(term.waits[2] - term.waits[1]).count();
    pages = page_us.size() + 1;
    std::vector<double> sorted = page_us;
    std::sort(sorted.begin(), sorted.end());
    mean_us = 0;
    for (double v : page_us) mean_us += v;
    mean_us = page_us.empty() ? 0 : mean_us / page_us.size();
    median_us = sorted.empty() ? 0 : sorted[sorted.size() / 2];
    max_us = sorted.empty() ? 0 : sorted.back();
    total_ms = std::chrono::duration<double, std::milli>(end - start).count();
    idle_waits = term.idle_waits;
  }
  std::printf(
      "%d %s names%s, %zu pages: first page %.2f ms, later pages mean %.1f us, median %.1f us, "
      "max %.1f us; whole listing %.1f ms; %d idle waits; peak RSS %ld KB (%ld KB before "
      "listing)\n",
      count, kind.c_str(), mouse ? " with the mouse" : "", pages, first_ms, mean_us, median_us,
      max_us, total_ms, idle_waits, after_kb, before_kb);
  std::error_code ec;
  fs::remove_all(folder, ec);
  return 0;
}
