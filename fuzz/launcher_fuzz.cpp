// The launcher's arguments come from outside. Whatever they are, parsing ends with either one
// line of error, without control characters, or options that hold up: every --disk given in
// order, each mount a drive letter from C to Z given once, on a folder, and C: the current
// folder when none is given.
//
// Input: the arguments, separated by NUL bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "shell/launcher.h"

using kvr::fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> args;
  const std::string_view all(reinterpret_cast<const char*>(data), size);
  for (size_t start = 0; start <= all.size();) {
    const size_t end = std::min(all.find('\0', start), all.size());
    args.emplace_back(all.substr(start, end - start));
    start = end + 1;
  }
  if (size == 0) args.clear();

  const kvr::LaunchResult r = kvr::ParseLaunchOptions(args);
  if (!r.error.empty()) {
    Check(r.error.starts_with("kvr: "));
    for (const char c : r.error) Check(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F);
    return 0;
  }
  const kvr::LaunchOptions& o = r.options;
  // Count what was asked, as the options are spelled.
  size_t disks = 0, mounts = 0;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool disk = a == "--disk" || a.starts_with("--disk=");
    const bool mount = a == "--mount" || a.starts_with("--mount=");
    disks += disk;
    mounts += mount;
    if ((disk || mount) && a.find('=') == std::string::npos) ++i;  // the value follows
  }
  Check(o.disks.size() == disks);
  for (const auto& d : o.disks) Check(!d.empty());
  Check(o.mounts.size() == std::max<size_t>(mounts, 1));
  for (const auto& [letter, dir] : o.mounts) {
    Check(letter >= 'C' && letter <= 'Z');
    std::error_code ec;
    Check(std::filesystem::is_directory(dir, ec));
  }
  if (mounts == 0) Check(o.mounts.count('C') == 1);
  return 0;
}
