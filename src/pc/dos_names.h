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

// A DOS name of up to 12 characters, NUL-padded.
using ShortName = std::array<char, 12>;

// The names under which DOS sees the entries of one host folder. Host names that are DOS names
// in upper case are seen as they are; those that are DOS names in another case are seen
// upper-cased, unless another entry has the same upper-case name: the lowest in byte order
// (the upper-case one, when there is one) keeps it. Every other name (long, several dots,
// non-ASCII, refused characters) and every loser of such a clash gets an alias NAME~N.EXT,
// unique in the folder and never a name another entry is seen under. Names starting with "."
// are not seen at all.
//
// The rule is learnt from the names in passes instead of keeping them: feed every host name
// of the folder to Add, in the same order at every pass, then call EndPass; repeat while it
// returns true. One pass, unless names in another case stand beside upper-case ones (two) or
// clash with one another (three). Aliases sharing a stem are numbered in the order of a hash
// of their host names, so a set of names always gives the same aliases, whatever order the
// folder lists them in. Held: nothing for an upper-case DOS name (bar those shaped like an
// alias, NAME~N), 8 bytes for one in another case until the passes end, about 28 bytes (up to
// twice that, by the growth of a vector) for a name that needs an alias.
class FolderNames {
 public:
  void Add(std::string_view host);
  bool EndPass();
  // After the last pass: the DOS name of a host name of the folder, "" when DOS does not see
  // it (a name starting with ".", an alias-needing name the passes did not meet, or no alias
  // left). ordinal is its place among the names of a pass (0 the first): names met in the
  // same order cost constant time each.
  std::string DosNameOf(std::string_view host, uint32_t ordinal);
  // Whether the DOS name of a host name depends on the other names of its folder: not for an
  // upper-case DOS name, nor for a hidden one, which DosNameOf answers without any pass.
  static bool NeedsPasses(std::string_view host);
  // The bytes the rule holds now.
  size_t HeldBytes() const;

 private:
  struct Entry {
    uint64_t hash;  // of the host name
    uint32_t ordinal;
    ShortName alias;  // its stem (base and extension) until the aliases are given
  };
  struct Member {
    std::string host;
    uint32_t ordinal;
  };
  enum class Kind { kHidden, kUpper, kCased, kAlias };
  static Kind KindOf(std::string_view host);
  void Assign();
  void Resolve();
  const Entry* Find(uint64_t hash, uint32_t ordinal);

  int pass_ = 1;
  bool done_ = false;
  uint32_t ordinal_ = 0;
  uint32_t upper_count_ = 0;
  std::vector<uint64_t> cased_;      // hashes of the upper-cased names that need upper-casing
  std::vector<uint64_t> hit_;        // those of them an upper-case name has too
  std::vector<uint64_t> contested_;  // hashes of the clashing upper-case names
  std::vector<Member> members_;      // the names of the clashes
  std::vector<std::string> losers_;  // sorted: names that lost their clash
  std::vector<ShortName> reserved_;  // seen names shaped like an alias
  std::vector<Entry> entries_;       // names that need an alias, by ordinal once given
  std::vector<uint32_t> by_hash_;    // indices into entries_ by hash
  size_t cursor_ = 0;
};

// The DOS names of a whole folder at once, one per host name ("" for one DOS does not see).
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
