#include "shell/launcher.h"

#include <cctype>
#include <string>
#include <string_view>
#include <system_error>

namespace kvr {
namespace {

// An argument as the error line shows it: its control characters escaped, so that the line
// stays one line and cannot drive the terminal.
std::string Shown(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7F) {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += ch;
    }
  }
  return out;
}

}  // namespace

LaunchResult ParseLaunchOptions(const std::vector<std::string>& args) {
  LaunchResult r;
  auto fail = [&r](std::string msg) {
    r.error = std::move(msg);
    return r;
  };
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&](const std::string& name) -> std::optional<std::string> {
      if (a.size() > name.size() && a.compare(0, name.size() + 1, name + "=") == 0)
        return a.substr(name.size() + 1);
      if (a == name && i + 1 < args.size()) return args[++i];
      return std::nullopt;
    };
    if (a == "--help" || a == "-h") {
      r.options.help = true;
    } else if (a == "--version") {
      r.options.version = true;
    } else if (a == "--no-mouse") {
      r.options.mouse = false;
    } else if (a == "--disk" || a.rfind("--disk=", 0) == 0) {
      auto v = value("--disk");
      if (!v || v->empty()) return fail("kvr: --disk needs the path of a .fd or .sap image");
      r.options.disks.push_back(*v);
    } else if (a == "--mount" || a.rfind("--mount=", 0) == 0) {
      auto v = value("--mount");
      if (!v || v->size() < 3 || (*v)[1] != '=')
        return fail("kvr: --mount needs X=DIR, for a drive letter X from C to Z");
      char letter = static_cast<char>(std::toupper(static_cast<unsigned char>((*v)[0])));
      if (letter < 'C' || letter > 'Z')
        return fail("kvr: --mount: drive " + Shown(v->substr(0, 1)) + ": is not one of C: to Z:");
      if (r.options.mounts.count(letter))
        return fail(std::string("kvr: --mount: drive ") + letter + ": is mounted twice");
      std::filesystem::path dir = v->substr(2);
      std::error_code ec;
      if (!std::filesystem::is_directory(dir, ec))
        return fail("kvr: --mount: " + Shown(dir.string()) + " is not a folder");
      r.options.mounts[letter] = dir;
    } else {
      return fail("kvr: unknown option " + Shown(a) + " (see kvr --help)");
    }
  }
  if (r.options.mounts.empty()) r.options.mounts['C'] = std::filesystem::current_path();
  return r;
}

std::string HelpText() {
  return "Usage: kvr [--disk PATH]... [--mount X=DIR]... [--no-mouse] [--help] [--version]\n"
         "\n"
         "Reads and writes THOMSON disks from a PC screen of 80x25 characters.\n"
         "The options set up the emulated PC before the program starts:\n"
         "\n"
         "  --disk PATH     the THOMSON disk in drive A:, a .fd or .sap image file. The\n"
         "                  image is replaced whole when an action that wrote the disk\n"
         "                  ends; a path that does not exist is a blank disk, created\n"
         "                  then. Without --disk the drive is empty.\n"
         "                  Given several times, the disks are at hand in that order\n"
         "                  (a two-face .fd is two disks, face 0 then face 1): F12\n"
         "                  puts the next one in A: (after the last, the drive is\n"
         "                  empty, then the first comes back) and row 25 shows for two\n"
         "                  seconds which one is in, e.g. \"A: games.fd face 1 (2/3)\".\n"
         "                  Example: kvr --disk games.fd\n"
         "                  Example: kvr --disk games.fd --disk work.sap\n"
         "  --mount X=DIR   the folder DIR as DOS drive X:, for X from C to Z; may be\n"
         "                  given several times. Without it, C: is the current folder.\n"
         "                  Example: kvr --mount C=$HOME/thomson --mount D=/tmp\n"
         "  --no-mouse      run without a mouse driver, from the keyboard only.\n"
         "                  Example: kvr --no-mouse --disk games.sap\n"
         "  --help          show this text and exit.\n"
         "  --version       show the version and exit.\n"
         "\n"
         "The terminal must be at least 80 columns by 25 rows, with a UTF-8 locale.\n"
         "Ctrl-C stops the program at once and gives the terminal back.\n";
}

std::string VersionText() {
  return "kvr 1.2\n";
}

}  // namespace kvr
