// Host folder names come from outside. A tree of any names (files, folders, links inside and
// out of the mounted folder, dangling ones) is listed the way the selector lists it: find
// first and find next over each folder, entering the folders listed. Every scan ends, and
// lists each entry DOS may see exactly once, in the folder's order, under the DOS name the
// naming rule gives it (a valid 8.3 name, unique in its folder), with "." and ".." first in a
// subfolder and nowhere else; nothing outside the mounted folder is listed or read.
//
// Input: records, each a kind byte, an extra byte and a name up to the next "/" or NUL. The
// kind byte: bits 0-2 a file (0, 6), a folder (1, 7), a link to a file or a folder outside (2,
// 3), a link to an entry made before, which the extra byte picks (4), a dangling link (5);
// (kind >> 3) picks the folder made before that holds it.
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "fuzz_support.h"
#include "host/scripted_terminal.h"
#include "pc/dos.h"
#include "pc/dos_names.h"
#include "pc/floppy.h"
#include "pc/pc.h"
#include "pcfiles/readdir.h"
#include "screen/state.h"
#include "volume/volume.h"

namespace fs = std::filesystem;
using kvr::fuzz::Check;

namespace {

constexpr size_t kMaxEntries = 48;
constexpr int kMaxDepth = 4;
constexpr std::string_view kInside = "inside", kOutside = "outside";

bool Exists(int at, const std::string& p) {
  struct stat st;
  return fstatat(at, p.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

// A new file holding s; with must, the run stops when it cannot be made.
void Write(int at, const char* name, std::string_view s, bool must = true) {
  const kvr::fuzz::Fd f(openat(at, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  const bool ok = f.ok() && write(f.get(), s.data(), s.size()) == static_cast<ssize_t>(s.size());
  if (must) Check(ok);
}

struct Seen {
  std::string name;  // as the DTA gives it
  bool folder;
  fs::path real;  // the host entry, links followed (expected entries only)
};

// What DOS should list of a host folder, in its order: every entry that is, or links inside
// the root to, a file or a folder, under its DOS name. dir is canonical, so only a link needs
// resolving (raw calls, see ForEachEntry).
std::vector<Seen> Expected(const fs::path& dir, const fs::path& root) {
  std::vector<std::string> hosts;
  std::vector<unsigned char> types;
  std::vector<Seen> seen;
  if (dir != root) seen = {{".", true, {}}, {"..", true, {}}};
  const kvr::fuzz::Fd d(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  Check(d.ok() && kvr::fuzz::ForEachEntry(d.get(), [&](std::string_view n, unsigned char type) {
          hosts.emplace_back(n);
          types.push_back(type);
          return true;
        }));
  const std::vector<std::string> dos = kvr::dosname::DosNames(hosts);
  const std::string prefix = root.string() + "/";
  for (size_t i = 0; i < hosts.size(); ++i) {
    if (dos[i].empty()) continue;
    std::string real = dir.string() + "/" + hosts[i];
    unsigned char type = types[i];
    if (type == DT_LNK) {
      char resolved[PATH_MAX];
      struct stat st;
      if (!realpath(real.c_str(), resolved) || stat(resolved, &st) != 0) continue;
      real = resolved;
      type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
    }
    if (!real.starts_with(prefix) || (type != DT_DIR && type != DT_REG)) continue;
    seen.push_back({dos[i], type == DT_DIR, real});
  }
  return seen;
}

std::string NameInDta(const std::array<uint8_t, 43>& dta) {
  const auto* field = reinterpret_cast<const char*>(dta.data() + 30);
  const std::string_view all(field, 13);
  const size_t end = all.find('\0');
  Check(end != std::string_view::npos && end > 0);
  Check(all.find_first_not_of('\0', end) == std::string_view::npos);  // NULs to its end
  return std::string(all.substr(0, end));
}

// Lists the current folder as the selector does.
std::vector<Seen> List(kvr::State& s, std::string_view filter, size_t bound) {
  std::vector<Seen> got;
  kvr::SetDta(s);
  for (bool found = kvr::FindFirstEntry(s, filter); found; found = kvr::FindNextEntry(s)) {
    Check(got.size() < bound);
    got.push_back({NameInDta(s.Dta), (s.Dta[21] & 0x10) != 0, {}});
    std::fill_n(s.Dta.begin() + 30, 12, ' ');
  }
  return got;
}

// Lists the folder at dos_path (host: its host folder, links followed), then each folder it
// lists, down to kMaxDepth.
void Scan(kvr::State& s, kvr::Dos& dos, const fs::path& root, const std::string& dos_path,
          const fs::path& host, int depth) {
  kvr::ChangeDirectory(s, dos_path.empty() ? "\\" : dos_path);
  const std::vector<Seen> want = Expected(host, root);
  const size_t dots = host == root ? 0 : 2;
  const std::vector<Seen> got = List(s, "???", want.size() + 1);
  Check(got.size() == want.size());
  std::set<std::string> names;
  for (size_t i = 0; i < got.size(); ++i) {
    Check(got[i].name == want[i].name && got[i].folder == want[i].folder);
    if (i < dots) continue;
    Check(kvr::dosname::Canonical(got[i].name).value_or("") == got[i].name);
    Check(names.insert(got[i].name).second);
  }
  // With the program's other filter: the same, less what does not end in .BAS.
  std::vector<Seen> bas;
  for (const Seen& e : got)
    if (e.name.ends_with(".BAS")) bas.push_back(e);
  const std::vector<Seen> listed_bas = List(s, "bas", got.size() + 1);
  Check(listed_bas.size() == bas.size());
  for (size_t i = 0; i < bas.size(); ++i) Check(listed_bas[i].name == bas[i].name);

  for (size_t i = dots; i < got.size(); ++i) {
    const std::string path = dos_path + "\\" + got[i].name;
    if (!got[i].folder) {
      kvr::DosFile f = dos.OpenRead(path);
      uint8_t buf[16];
      const size_t n = f.Read(buf);
      Check(std::string_view(reinterpret_cast<const char*>(buf), n) == kInside);
    } else if (depth + 1 < kMaxDepth) {
      Scan(s, dos, root, path, want[i].real, depth + 1);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // What lies outside is made once: nothing here writes. The tree is made with raw calls
  // relative to the session folder (see ForEachEntry).
  static const kvr::fuzz::SessionFolder folder;
  static const kvr::fuzz::Fd top = [] {
    kvr::fuzz::Fd fd = kvr::fuzz::OpenFolder(AT_FDCWD, folder.path().c_str());
    Check(fd.ok() && mkdirat(fd.get(), "outside", 0777) == 0 &&
          mkdirat(fd.get(), "outside/dir", 0777) == 0);
    Write(fd.get(), "outside/SECRET.TXT", kOutside);
    Write(fd.get(), "outside/dir/SECRET.TXT", kOutside);
    return fd;
  }();
  const fs::path outside = folder / "outside", root = folder / "c";
  {
    const kvr::fuzz::Fd c = kvr::fuzz::OpenFolder(top.get(), "c");
    Check(!c.ok() || kvr::fuzz::RemoveContents(c.get()));
  }
  if (mkdirat(top.get(), "c", 0777) != 0) Check(errno == EEXIST);

  const std::string prefix = folder.path().string() + "/";
  const std::string to_secret = (outside / "SECRET.TXT").string();
  const std::string to_dir = (outside / "dir").string();
  const std::string to_nowhere = (folder / "nowhere").string();
  // Paths relative to the session folder.
  std::vector<std::string> folders = {"c"}, entries;
  std::string_view in(reinterpret_cast<const char*>(data), size);
  while (in.size() >= 2 && entries.size() < kMaxEntries) {
    const auto kind = static_cast<uint8_t>(in[0]), extra = static_cast<uint8_t>(in[1]);
    in.remove_prefix(2);
    const size_t end = std::min(in.find_first_of(std::string_view("/\0", 2)), in.size());
    const std::string name(in.substr(0, end));
    in.remove_prefix(std::min(end + 1, in.size()));
    if (name.empty() || name == "." || name == "..") continue;
    const std::string p = folders[(kind >> 3) % folders.size()] + "/" + name;
    const int at = top.get();
    switch ((kind & 7) % 6) {
      case 0:
        if (!Exists(at, p)) Write(at, p.c_str(), kInside, false);
        break;
      case 1:
        if (mkdirat(at, p.c_str(), 0777) == 0) folders.push_back(p);
        break;
      case 2:
        symlinkat(to_secret.c_str(), at, p.c_str());
        break;
      case 3:
        symlinkat(to_dir.c_str(), at, p.c_str());
        break;
      case 4:
        if (!entries.empty())
          symlinkat((prefix + entries[extra % entries.size()]).c_str(), at, p.c_str());
        break;
      case 5:
        symlinkat(to_nowhere.c_str(), at, p.c_str());
        break;
    }
    if (Exists(at, p)) entries.push_back(p);
  }

  kvr::ScriptedTerminal terminal(false);
  kvr::FloppyDrive drive;
  kvr::Dos dos({{'C', root}});
  kvr::Pc pc(terminal, drive, dos, false);
  kvr::Volume vol(drive);
  kvr::State s(pc, vol);
  const fs::path real_root = fs::canonical(root);
  Scan(s, dos, real_root, "", real_root, 0);
  return 0;
}
