#pragma once
// The launcher sets up the emulated PC (the disk in drive A:, the folders behind the DOS
// drives) before the system starts; the system itself reads no arguments.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kvr {

struct LaunchOptions {
  std::vector<std::filesystem::path> disks;      // the first in drive A:, the others at hand (F12)
  std::map<char, std::filesystem::path> mounts;  // C-Z; C: is the current folder by default
  bool mouse = true;
  bool help = false;
  bool version = false;
};

struct LaunchResult {
  LaunchOptions options;
  std::string error;  // one line; empty when the arguments are good
};

// Parses and checks the arguments (not argv[0]).
LaunchResult ParseLaunchOptions(const std::vector<std::string>& args);
std::string HelpText();
std::string VersionText();

}  // namespace kvr
