// Paths typed by users or read from THOMSON disks go through the DOS layer: whatever they
// hold, no service may read, create, change or remove anything outside the mounted folder,
// and no file being written is left under a temporary name once it is closed or dropped.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "core/error.h"
#include "fuzz_support.h"
#include "pc/dos.h"

namespace fs = std::filesystem;
using kvr::fuzz::Check;

namespace {

void Write(const fs::path& p, std::string_view s) {
  std::ofstream(p, std::ios::binary) << s;
}

struct Tree {
  kvr::fuzz::SessionFolder folder;
  fs::path top = folder.path();
  Tree() {
    fs::create_directories(top / "outside");
    Write(top / "outside/SECRET.TXT", "outside");
    Write(top / "SECRET.TXT", "outside");
  }
  // The drive's folder as every run starts with it.
  void Reset() const {
    std::error_code ec;
    fs::remove_all(top / "c", ec);
    fs::create_directories(top / "c/GAMES/TO8");
    fs::create_directories(top / "c/long folder name");
    Write(top / "c/GAME.BAS", "inside");
    Write(top / "c/readme.txt", "inside");
    Write(top / "c/GAMES/TO8/X.BAS", "inside");
    fs::create_directory_symlink(top / "outside", top / "c/OUT");
    fs::create_symlink(top / "outside/SECRET.TXT", top / "c/LINK.TXT");
    fs::create_symlink(top / "c/GAME.BAS", top / "c/IN.LNK");
  }
  bool OutsideUntouched() const {
    size_t n = 0;
    for (auto it = fs::directory_iterator(top); it != fs::directory_iterator(); ++it) ++n;
    size_t m = 0;
    for (auto it = fs::directory_iterator(top / "outside"); it != fs::directory_iterator(); ++it)
      ++m;
    std::ifstream in(top / "outside/SECRET.TXT", std::ios::binary);
    std::string s(std::istreambuf_iterator<char>(in), {});
    return n == 3 && m == 1 && s == "outside";
  }
  bool NoTemporaryName() const {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(top / "c", ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
      if (const std::string name = it->path().filename().string();
          name.starts_with('.') && name.find(".kvr-") != std::string::npos)
        return false;
    return !ec;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const Tree tree;
  tree.Reset();
  kvr::Dos dos({{'C', tree.top / "c"}});
  std::array<uint8_t, 43> dta{};
  dos.SetDta(dta);
  // Operations, each a byte of opcode and a path up to the next newline.
  std::string_view in(reinterpret_cast<const char*>(data), size);
  while (!in.empty()) {
    const uint8_t op = static_cast<uint8_t>(in[0]);
    in.remove_prefix(1);
    const size_t end = in.find('\n');
    const std::string_view path = in.substr(0, end);
    in.remove_prefix(end == std::string_view::npos ? in.size() : end + 1);
    try {
      switch (op % 8) {
        case 0:
          dos.ChangeDirectory(path);
          break;
        case 1: {
          kvr::DosFile f = dos.OpenRead(path);
          uint8_t buf[16];
          const size_t n = f.Read(buf);
          Check(std::string_view(reinterpret_cast<char*>(buf), n) != "outside");
          break;
        }
        case 2: {
          kvr::DosFile f = dos.Create(path);
          f.Write(std::span<const uint8_t>(data, size > 8 ? 8 : size));
          if (op & 8) f.Discard();
          break;
        }
        case 3:
          dos.OpenReadWrite(path).Write(std::span<const uint8_t>(data, 1));
          break;
        case 4:
          dos.Delete(path);
          break;
        case 5: {
          const size_t bar = path.find('|');
          dos.Rename(path.substr(0, bar),
                     bar == std::string_view::npos ? "" : path.substr(bar + 1));
          break;
        }
        case 6:
          for (bool f = dos.FindFirst(path, 0x10); f; f = dos.FindNext()) {
            Check(dta[30] != 0);
          }
          break;
        case 7:
          dos.SelectDrive(static_cast<uint8_t>(path.empty() ? 0 : path[0]));
          break;
      }
    } catch (const kvr::NumberedError&) {
    }
    Check(tree.NoTemporaryName());
  }
  Check(tree.OutsideUntouched());
  return 0;
}
