#include "harness/harness.h"

#include "core/cp437.h"
#include "shell/kvr1.h"

namespace kvr::test {

Harness::Harness(HarnessOptions options)
    : term(options.mouse),
      floppy(options.floppy ? std::move(options.floppy) : std::make_unique<TestDrive>()),
      dos(std::make_unique<Dos>(options.mounts)),
      changer(options.disks.empty()
                  ? nullptr
                  : std::make_unique<DiskChanger>(*floppy, std::move(options.disks))),
      pc(changer ? Pc(term, *floppy, *dos, options.mouse, *changer)
                 : Pc(term, *floppy, *dos, options.mouse)),
      vol(*floppy),
      s(pc, vol) {}

void Harness::StartUp() {
  kvr::StartUp(s);
}

int Harness::RunProgram() {
  return RunSystem(s);
}

std::string Harness::Text(int row, int col, int len) const {
  std::string bytes;
  for (int c = col; c < col + len && c <= kCols; ++c) bytes += static_cast<char>(Char(row, c));
  std::string out;
  for (char b : bytes) out += cp437::Glyph(static_cast<uint8_t>(b));
  return out;
}

std::string Harness::Dump() const {
  std::string out;
  for (int r = 1; r <= kRows; ++r) out += Row(r) + "\n";
  return out;
}

}  // namespace kvr::test
