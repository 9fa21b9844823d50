#pragma once
// DOS names and paths as pure functions: the 8.3 name rule, the short aliases of host names,
// the find-first pattern, and the lexical normalisation of a path against a current
// directory. Names are code page 437 bytes; host names are UTF-8.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kvr::dosname {

// Control codes, the blank and "*+,/:;<=>?[\]| : characters no DOS name may hold.
bool IsRefused(uint8_t c);

// The canonical form of a DOS name (ASCII letters upper-cased, "NAME." written "NAME"), or
// nothing when it is not an 8.3 name DOS accepts. "." and ".." are not names.
std::optional<std::string> Canonical(std::string_view name);

// The host name a DOS name is given when the system creates it: the canonical name as UTF-8.
std::string HostNameOf(std::string_view canonical);

// The names under which DOS sees the entries of one host folder, one per host name ("" for an
// entry DOS does not see: a name starting with "."). Names that are DOS names already appear
// upper-cased; every other one gets an alias NAME~N.EXT, unique in the folder. Aliases are
// numbered in the byte order of the host names, so the same folder always gives the same
// table whatever order its names come in.
std::vector<std::string> DosNames(std::span<const std::string> host_names);

// The 11-byte template of a find-first pattern ("????????.BAS", "*.*"), blanks padding each
// part; nothing when the pattern holds a character DOS refuses.
using Template = std::array<char, 11>;
std::optional<Template> ParsePattern(std::string_view pattern);
// Whether a canonical name (or "." / "..") matches: '?' takes any byte, blanks included.
bool Matches(const Template& pattern, std::string_view name);

// A DOS path split into its optional drive (0 for A:) and the rest.
struct DrivePath {
  int drive = -1;  // -1: the current drive
  std::string_view rest;
};
// Pre: path is already cut at its NUL.
DrivePath SplitDrive(std::string_view path);

enum class PathError {
  kNone,
  kBadName,  // the last component, a file name, is not one DOS accepts
  kBadPath,  // a folder of the path is not a name DOS accepts, or the path is empty or malformed
};

struct Normalized {
  PathError error = PathError::kNone;
  std::vector<std::string> parts;  // canonical names from the root of the drive
};

// Resolves "." and ".." (".." at the root stays there) and "\" or "/" separators in rest,
// relative to cwd unless rest starts with a separator. With last_is_file the last component
// must be a name (it is the file); without it the path names a folder and "\" alone is the root.
Normalized Normalize(std::string_view rest, std::span<const std::string> cwd, bool last_is_file);

}  // namespace kvr::dosname
