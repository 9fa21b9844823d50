// Paths typed by users or read from THOMSON disks go through the DOS layer: whatever they
// hold, no service may read, create, change or remove anything outside the mounted folder,
// and no file being written is left under a temporary name once it is closed or dropped.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "core/error.h"
#include "fuzz_support.h"
#include "pc/dos.h"

namespace fs = std::filesystem;
using kvr::fuzz::Check;

namespace {

// The tree of each run, made and checked with raw system calls (see ForEachEntry): a run
// resets it and lists it after every operation.
struct Tree {
  kvr::fuzz::SessionFolder folder;
  fs::path top = folder.path();
  kvr::fuzz::Fd top_fd = kvr::fuzz::OpenFolder(AT_FDCWD, top.c_str());
  Tree() {
    Check(top_fd.ok() && mkdirat(top_fd.get(), "outside", 0777) == 0);
    Write(top_fd.get(), "outside/SECRET.TXT", "outside");
    Write(top_fd.get(), "SECRET.TXT", "outside");
  }
  static void Write(int at, const char* name, std::string_view s) {
    const kvr::fuzz::Fd f(openat(at, name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    Check(f.ok() && write(f.get(), s.data(), s.size()) == static_cast<ssize_t>(s.size()));
  }
  // The drive's folder as every run starts with it.
  void Reset() const {
    const int at = top_fd.get();
    {
      const kvr::fuzz::Fd c = kvr::fuzz::OpenFolder(at, "c");
      if (c.ok()) Check(kvr::fuzz::RemoveContents(c.get()));
    }
    if (mkdirat(at, "c", 0777) != 0) Check(errno == EEXIST);
    for (const char* d : {"c/GAMES", "c/GAMES/TO8", "c/long folder name"})
      Check(mkdirat(at, d, 0777) == 0);
    Write(at, "c/GAME.BAS", "inside");
    Write(at, "c/readme.txt", "inside");
    Write(at, "c/GAMES/TO8/X.BAS", "inside");
    Check(symlinkat((top / "outside").c_str(), at, "c/OUT") == 0);
    Check(symlinkat((top / "outside/SECRET.TXT").c_str(), at, "c/LINK.TXT") == 0);
    Check(symlinkat((top / "c/GAME.BAS").c_str(), at, "c/IN.LNK") == 0);
  }
  bool OutsideUntouched() const {
    size_t n = 0, m = 0;
    const kvr::fuzz::Fd outside = kvr::fuzz::OpenFolder(top_fd.get(), "outside");
    const auto count = [](size_t& k) {
      return [&k](std::string_view, unsigned char) { return ++k, true; };
    };
    if (!outside.ok() || !kvr::fuzz::ForEachEntry(top_fd.get(), count(n)) ||
        !kvr::fuzz::ForEachEntry(outside.get(), count(m)))
      return false;
    const kvr::fuzz::Fd f(openat(outside.get(), "SECRET.TXT", O_RDONLY | O_CLOEXEC));
    char buf[16];
    const ssize_t got = f.ok() ? read(f.get(), buf, sizeof buf) : -1;
    return n == 3 && m == 1 && std::string_view(buf, got > 0 ? got : 0) == "outside";
  }
  // Links are not followed: what lies outside is OutsideUntouched's.
  static bool NoTemporaryName(int fd) {
    return kvr::fuzz::ForEachEntry(fd, [fd](std::string_view name, unsigned char type) {
      if (name.starts_with('.') && name.find(".kvr-") != std::string_view::npos) return false;
      if (type != DT_DIR) return true;
      const kvr::fuzz::Fd sub = kvr::fuzz::OpenFolder(fd, std::string(name).c_str());
      return sub.ok() && NoTemporaryName(sub.get());
    });
  }
  bool NoTemporaryName() const {
    const kvr::fuzz::Fd c = kvr::fuzz::OpenFolder(top_fd.get(), "c");
    return c.ok() && NoTemporaryName(c.get());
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
