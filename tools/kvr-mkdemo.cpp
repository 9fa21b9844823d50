// Builds the demo disk of `make run`: DIR/demo.fd, a blank image formatted by the system's own
// formatter run headlessly, with the one key its prompt waits for.

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "platform/dos.h"
#include "platform/error.h"
#include "platform/floppy.h"
#include "platform/pc.h"
#include "platform/scripted_terminal.h"
#include "shell/kvr1.h"
#include "shell/state.h"
#include "thomson/thomson.h"

int main(int argc, char** argv) {
  using namespace kvr;
  if (argc != 2) {
    std::fprintf(stderr, "usage: kvr-mkdemo DIR  (writes DIR/demo.fd)\n");
    return 2;
  }
  const std::filesystem::path image = std::filesystem::path(argv[1]) / "demo.fd";
  try {
    std::filesystem::create_directories(argv[1]);
    // A fresh disk every time: the formatter writes every track anyway.
    std::filesystem::remove(image);
    auto drive = FloppyDrive::Open(image);
    ScriptedTerminal terminal(false);
    terminal.Key(13);
    Dos dos;
    Pc pc(terminal, *drive, dos, false);
    State s(pc);
    StartUp(s);
    const std::optional<int> usable = FormatThomsonDisk(s);
    if (!usable || *usable != 79) {
      std::fprintf(stderr, "kvr-mkdemo: formatting %s gave %d usable tracks\n", image.c_str(),
                   usable.value_or(-1));
      return 1;
    }
  } catch (const NumberedError& e) {
    std::fprintf(stderr, "kvr-mkdemo: %s: error %d\n", image.c_str(), e.number());
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kvr-mkdemo: %s\n", e.what());
    return 1;
  }
  std::printf("kvr-mkdemo: wrote %s\n", image.c_str());
  return 0;
}
