// Typed paths and host names come from outside: every name the DOS layer makes must be a
// valid, unique 8.3 name, and normalising a path must never leave the root of the drive.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "pc/dos_names.h"

using namespace kvr::dosname;

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view all(reinterpret_cast<const char*>(data), size);

  // As a path, against a current directory of two levels.
  const std::vector<std::string> cwd = {"GAMES", "TO8"};
  const DrivePath dp = SplitDrive(all.substr(0, all.find('\0')));
  Check(dp.drive >= -1 && dp.drive < 26);
  for (bool file : {false, true}) {
    Normalized n = Normalize(dp.rest, cwd, file);
    if (n.error != PathError::kNone) continue;
    Check(!file || !n.parts.empty());
    for (const auto& p : n.parts) Check(Canonical(p).value_or("") == p);
  }
  if (auto c = Canonical(all)) Check(Canonical(*c).value_or("") == *c);
  if (auto t = ParsePattern(all)) {
    Matches(*t, "GAME.BAS");
    Matches(*t, "..");
  }

  // As a folder of host names, one a line.
  std::vector<std::string> host;
  std::set<std::string> distinct;
  size_t start = 0;
  for (size_t i = 0; i <= all.size(); ++i) {
    if (i == all.size() || all[i] == '\n') {
      std::string name(all.substr(start, i - start));
      if (!name.empty() && name.find('/') == std::string::npos &&
          name.find('\0') == std::string::npos && distinct.insert(name).second)
        host.push_back(name);
      start = i + 1;
    }
  }
  const std::vector<std::string> dos = DosNames(host);
  Check(dos.size() == host.size());
  std::set<std::string> seen;
  for (size_t i = 0; i < dos.size(); ++i) {
    if (dos[i].empty()) {
      Check(host[i][0] == '.');
      continue;
    }
    Check(Canonical(dos[i]).value_or("") == dos[i]);
    Check(seen.insert(dos[i]).second);
  }
  // The table does not depend on the order the folder lists its names in.
  std::vector<std::string> reversed(host.rbegin(), host.rend());
  const std::vector<std::string> again = DosNames(reversed);
  for (size_t i = 0; i < dos.size(); ++i) Check(again[dos.size() - 1 - i] == dos[i]);
  // Asked in another order than the passes met them, each name keeps its DOS name.
  FolderNames names;
  do {
    for (const auto& h : host) names.Add(h);
  } while (names.EndPass());
  for (size_t i = dos.size(); i-- > 0;)
    Check(names.DosNameOf(host[i], static_cast<uint32_t>(i * 7 + 1)) == dos[i]);
  return 0;
}
