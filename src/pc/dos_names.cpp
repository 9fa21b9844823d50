/*
 * Maps host file names to 8.3 DOS names, turns find patterns into 11-byte templates and resolves
 * paths by their text alone. FolderNames is fed a folder in passes: Add sorts names by kind and
 * gathers hashes and stems, and EndPass decides whether another pass is needed. After the last
 * pass Resolve settles clashes, if there were any, and Assign numbers the aliases. DosNameOf
 * answers from what those steps leave behind, so it must wait until EndPass has returned false.
 * KindOf and Normalize both rest on Canonical for what counts as a DOS name.
 */
#include "pc/dos_names.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <numeric>

#include "core/cp437.h"

namespace kvr::dosname {
namespace {

char UpperAscii(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

std::string UpperAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = UpperAscii(c);
  return out;
}

bool IsAscii(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<uint8_t>(c) < 0x80; });
}

// One code point of a host name as an alias character: '\0' when it is dropped.
char AliasChar(char32_t u) {
  if (u == ' ' || u == '.') return '\0';
  // The range test must come before the cast: U+0141 cut to one byte would be 0x41 and pass for
  // 'A'.
  if (u >= 0x80 || IsRefused(static_cast<uint8_t>(u))) return '_';
  return UpperAscii(static_cast<char>(u));
}

// Decodes UTF-8 leniently: a byte that starts no valid sequence is one code point of its own.
std::u32string CodePoints(std::string_view s) {
  std::u32string out;
  size_t i = 0;
  while (i < s.size()) {
    auto b = static_cast<unsigned char>(s[i]);
    size_t len = b < 0x80             ? 1
                 : (b & 0xE0) == 0xC0 ? 2
                 : (b & 0xF0) == 0xE0 ? 3
                 : (b & 0xF8) == 0xF0 ? 4
                                      : 0;
    bool ok = len != 0 && i + len <= s.size();
    // The lead byte gives its payload bits and each following byte adds six: C3 A9 starts as 3 and
    // ends as 3 * 64 + 0x29 = 0xE9.
    char32_t u = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
    for (size_t k = 1; ok && k < len; ++k) {
      auto c = static_cast<unsigned char>(s[i + k]);
      ok = (c & 0xC0) == 0x80;
      u = (u << 6) | (c & 0x3F);
    }
    if (!ok) {
      out += static_cast<char32_t>(0xFFFD);
      ++i;
    } else {
      out += u;
      i += len;
    }
  }
  return out;
}

// The base (all of it) and extension (up to 3) an alias is made from.
std::pair<std::string, std::string> AliasParts(std::string_view host) {
  std::u32string u = CodePoints(host);
  // The last dot splits the name and AliasChar drops the earlier ones: "archive.tar.gz" gives the
  // base ARCHIVETAR and the extension GZ. With no dot, dot is npos and the whole name is base.
  size_t dot = u.rfind(U'.');
  if (dot == 0) dot = std::u32string::npos;
  std::string base, ext;
  for (size_t i = 0; i < std::min(dot, u.size()); ++i)
    if (char c = AliasChar(u[i])) base += c;
  if (dot != std::u32string::npos)
    for (size_t i = dot + 1; i < u.size() && ext.size() < 3; ++i)
      if (char c = AliasChar(u[i])) ext += c;
  if (base.empty()) return {std::string(1, '_'), ext};
  return {base, ext};
}

// A well-mixed 64-bit hash of a name (FNV-1a, then a finaliser): the same on every run, so
// aliases stay the same from one run to the next.
uint64_t NameHash(std::string_view s) {
  uint64_t h = 0xcbf29ce484222325ull;
  // Unsigned bytes keep the result the same whether char is signed or not. Assign orders names by
  // this value, so changing the arithmetic can renumber aliases.
  for (unsigned char c : s) {
    h ^= c;
    h *= 0x100000001b3ull;
  }
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdull;
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ull;
  return h ^ (h >> 33);
}

ShortName Short(std::string_view s) {
  // The NUL fill lets whole arrays be compared. A full name of 12 characters, such as
  // "ABCDE~10.TXT", has no terminator, which is why TextOf bounds its search.
  ShortName n{};
  std::copy_n(s.begin(), std::min(s.size(), n.size()), n.begin());
  return n;
}

// What an alias is made from: up to six characters of the base, and the extension.
ShortName Stem(std::string_view host) {
  auto [base, ext] = AliasParts(host);
  // Six characters leave room for "~" and one digit within eight; Assign cuts further for longer
  // numbers. With its extension a stem has at most 10 characters, so Short loses nothing.
  std::string stem = base.substr(0, 6);
  if (!ext.empty()) stem.append(".").append(ext);
  return Short(stem);
}

std::string_view TextOf(const ShortName& n) {
  return {n.data(), strnlen(n.data(), n.size())};
}

// Open addressing over indices into tables of short names; a slot holds index + 1, 0 is free.
class IndexSet {
 public:
  explicit IndexSet(size_t count) {
    // A power of two lets a mask stand for the remainder, and twice count leaves a free slot to
    // end each probe, provided no more than count names go in. For 20 names the capacity grows 16,
    // 32, 64.
    size_t capacity = 16;
    while (capacity < 2 * count) capacity <<= 1;
    slots_.assign(capacity, 0);
  }
  template <typename NameAt>
  bool Contains(const ShortName& name, const NameAt& name_at) const {
    for (size_t i = NameHash(TextOf(name));; ++i) {
      const uint32_t v = slots_[i & (slots_.size() - 1)];
      if (v == 0) return false;
      // The stored name decides, not the hash, so name_at must give the same name for an index as
      // when it was inserted.
      if (name_at(v - 1) == name) return true;
    }
  }
  void Insert(const ShortName& name, uint32_t index) {
    for (size_t i = NameHash(TextOf(name));; ++i) {
      uint32_t& v = slots_[i & (slots_.size() - 1)];
      if (v == 0) {
        v = index + 1;
        return;
      }
    }
  }

 private:
  std::vector<uint32_t> slots_;
};

// Whether a DOS name could be an alias: its base ends in "~" and digits.
bool AliasShaped(std::string_view name) {
  const std::string_view base = name.substr(0, name.find('.'));
  const size_t tilde = base.rfind('~');
  if (tilde == std::string_view::npos || tilde + 1 == base.size()) return false;
  return std::all_of(base.begin() + static_cast<std::ptrdiff_t>(tilde) + 1, base.end(),
                     [](char c) { return c >= '0' && c <= '9'; });
}

// The 11-byte form of a name as the directory holds it: base and extension padded with blanks.
Template FcbForm(std::string_view name) {
  Template t;
  t.fill(' ');
  if (name == "." || name == "..") {
    std::copy(name.begin(), name.end(), t.begin());
    return t;
  }
  size_t dot = name.find('.');
  std::string_view base = name.substr(0, dot);
  std::string_view ext = dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
  std::copy_n(base.begin(), std::min<size_t>(base.size(), 8), t.begin());
  std::copy_n(ext.begin(), std::min<size_t>(ext.size(), 3), t.begin() + 8);
  return t;
}

// One part of a pattern into its field of the template; false on a refused character.
bool FillField(std::string_view part, char* field, size_t width) {
  size_t i = 0;
  for (char c : part) {
    if (c == '*') {
      // A star fills the rest of the field and ends the part: "A*B" as a base gives 'A' and seven
      // '?', and what follows the star is not looked at.
      std::fill(field + i, field + width, '?');
      return true;
    }
    if (c != '?' && IsRefused(static_cast<uint8_t>(c))) return false;
    if (i < width) field[i++] = UpperAscii(c);
  }
  return true;
}

}  // namespace

bool IsRefused(uint8_t c) {
  if (c <= 0x20 || c == 0x7F) return true;
  // The dot is not in the list, so Canonical tests for it separately. Bytes from 0x80 up are
  // accepted.
  constexpr std::string_view kRefused = "\"*+,/:;<=>?[\\]|";
  return kRefused.find(static_cast<char>(c)) != std::string_view::npos;
}

std::optional<std::string> Canonical(std::string_view name) {
  size_t dot = name.find('.');
  std::string_view base = name.substr(0, dot);
  std::string_view ext = dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
  if (base.empty() || base.size() > 8 || ext.size() > 3) return std::nullopt;
  // The split is at the first dot, so a second one is left in ext and "A.B.C" fails on it. "." and
  // ".." have already failed for their empty base.
  for (std::string_view part : {base, ext})
    for (char c : part)
      if (c == '.' || IsRefused(static_cast<uint8_t>(c))) return std::nullopt;
  std::string out = UpperAscii(base);
  if (!ext.empty()) out.append(".").append(UpperAscii(ext));
  return out;
}

std::string HostNameOf(std::string_view canonical) {
  return cp437::ToUtf8(canonical);
}

FolderNames::Kind FolderNames::KindOf(std::string_view host) {
  if (host.empty() || host[0] == '.') return Kind::kHidden;
  // Canonical accepts high bytes and would take UTF-8 for code page 437 text, so non-ASCII names
  // must leave before it is asked.
  if (!IsAscii(host)) return Kind::kAlias;
  const auto c = Canonical(host);
  if (!c) return Kind::kAlias;
  if (*c == host) return Kind::kUpper;
  // Only letter case may differ for kCased: "readme.txt" qualifies, but "README." does not, since
  // its canonical form has lost the dot.
  return *c == UpperAscii(host) ? Kind::kCased : Kind::kAlias;
}

bool FolderNames::NeedsPasses(std::string_view host) {
  const Kind kind = KindOf(host);
  return kind == Kind::kCased || kind == Kind::kAlias;
}

void FolderNames::Add(std::string_view host) {
  // Counted before the filter, hidden names included, so that it equals the place the caller later
  // gives to DosNameOf.
  const uint32_t ordinal = ordinal_++;
  const Kind kind = KindOf(host);
  if (kind == Kind::kHidden || done_) return;
  if (pass_ == 1) {
    if (kind == Kind::kUpper) {
      ++upper_count_;
      // Assign must not hand out a name that is already seen. Aliases end their base in "~" and
      // digits, so names of that shape are the ones worth keeping.
      if (AliasShaped(host)) reserved_.push_back(Short(host));
    } else if (kind == Kind::kCased) {
      const std::string upper = UpperAscii(host);
      cased_.push_back(NameHash(upper));
      if (AliasShaped(upper)) reserved_.push_back(Short(upper));
    } else {
      entries_.push_back({NameHash(host), ordinal, Stem(host)});
    }
  } else if (pass_ == 2) {
    if (kind != Kind::kUpper) return;
    const uint64_t h = NameHash(host);
    if (std::binary_search(cased_.begin(), cased_.end(), h)) hit_.push_back(h);
  } else if (kind != Kind::kAlias) {
    // Both kinds are hashed in upper case, so README.TXT and readme.txt meet at one contested
    // hash. The full names are kept because hashes can neither order them nor rule out a chance
    // collision.
    const uint64_t h = kind == Kind::kUpper ? NameHash(host) : NameHash(UpperAscii(host));
    if (std::binary_search(contested_.begin(), contested_.end(), h))
      members_.push_back({std::string(host), ordinal});
  }
}

bool FolderNames::EndPass() {
  if (done_) return false;
  ordinal_ = 0;
  if (pass_ == 1) {
    std::sort(cased_.begin(), cased_.end());
    // Only an upper-case name can clash with a single name in another case.
    if (upper_count_ > 0 && !cased_.empty()) {
      pass_ = 2;
      return true;
    }
  }
  // Reached from pass 1 when no second is needed, or from pass 2. Equal neighbours in the sorted
  // cased_ are names such as "a.txt" and "A.txt", which share one upper-case form.
  if (pass_ <= 2) {
    for (size_t i = 1; i < cased_.size(); ++i)
      if (cased_[i] == cased_[i - 1]) contested_.push_back(cased_[i]);
    contested_.insert(contested_.end(), hit_.begin(), hit_.end());
    std::sort(contested_.begin(), contested_.end());
    contested_.erase(std::unique(contested_.begin(), contested_.end()), contested_.end());
    contested_.shrink_to_fit();
    // Swapping with an empty vector gives back the storage, which clear would keep and HeldBytes
    // would go on counting.
    std::vector<uint64_t>().swap(cased_);
    std::vector<uint64_t>().swap(hit_);
    if (!contested_.empty()) {
      pass_ = 3;
      return true;
    }
  } else {
    Resolve();
  }
  Assign();
  done_ = true;
  return false;
}

void FolderNames::Resolve() {
  std::vector<std::pair<std::string, size_t>> forms;
  forms.reserve(members_.size());
  for (size_t i = 0; i < members_.size(); ++i) forms.emplace_back(UpperAscii(members_[i].host), i);
  // Within a clash the lowest name in byte order keeps the name: the upper-case one sorts first.
  std::sort(forms.begin(), forms.end(), [&](const auto& a, const auto& b) {
    return a.first != b.first ? a.first < b.first
                              : members_[a.second].host < members_[b.second].host;
  });
  // The first of each group has no equal before it and keeps its name: of README.TXT, Readme.txt
  // and readme.txt, the last two become losers. Names that share a hash by chance differ in form
  // and are passed over.
  for (size_t i = 1; i < forms.size(); ++i) {
    if (forms[i].first != forms[i - 1].first) continue;
    const Member& m = members_[forms[i].second];
    losers_.push_back(m.host);
    entries_.push_back({NameHash(m.host), m.ordinal, Stem(m.host)});
  }
  std::sort(losers_.begin(), losers_.end());
  std::vector<Member>().swap(members_);
}

void FolderNames::Assign() {
  // Stems in a fixed order, and within a stem the hash of the host names: the aliases depend
  // on the set of names only. Aliases of different stems may still meet ("ABCDE~10" comes
  // from both ABCDEF and ABCDEG), hence one set of the names given so far.
  std::sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) {
    if (a.alias != b.alias) return a.alias < b.alias;
    return a.hash != b.hash ? a.hash < b.hash : a.ordinal < b.ordinal;
  });
  const size_t n = entries_.size();
  // Indices below n are entries and the rest reserved names: with n = 5, index 7 is reserved_[2].
  auto name_at = [&](uint32_t i) -> const ShortName& {
    return i < n ? entries_[i].alias : reserved_[i - n];
  };
  {
    IndexSet taken(n + reserved_.size());
    for (size_t i = 0; i < reserved_.size(); ++i)
      taken.Insert(reserved_[i], static_cast<uint32_t>(n + i));
    for (size_t first = 0; first < n;) {
      // This must be a copy: base and suffix are views into it while the loop below overwrites the
      // stems in entries_ with aliases.
      const ShortName stem = entries_[first].alias;
      size_t last = first;
      while (last < n && entries_[last].alias == stem) ++last;
      const std::string_view stem_text = TextOf(stem);
      const size_t dot = stem_text.find('.');
      const std::string_view base = stem_text.substr(0, dot);
      const std::string_view suffix =
          dot == std::string_view::npos ? std::string_view() : stem_text.substr(dot);
      int number = 0;
      for (size_t i = first; i < last; ++i) {
        ShortName alias{};
        bool found = false;
        // number runs on across the entries of a stem, so numbers already tried are not tried
        // again. The limit keeps tail to 7 characters, leaving one for the base. ARCHIV.GZ goes
        // from ARCHIV~9.GZ to ARCHI~10.GZ.
        while (!found && ++number <= 999999) {
          char tail[9];
          const auto tail_size =
              static_cast<size_t>(std::snprintf(tail, sizeof tail, "~%d", number));
          std::string text(base.substr(0, 8 - tail_size));
          text.append(tail, tail_size).append(suffix);
          alias = Short(text);
          found = !taken.Contains(alias, name_at);
        }
        // No short name left: DOS does not see the entry.
        entries_[i].alias = found ? alias : ShortName{};
        if (found) taken.Insert(alias, static_cast<uint32_t>(i));
      }
      first = last;
    }
  }
  std::vector<ShortName>().swap(reserved_);
  std::sort(entries_.begin(), entries_.end(),
            [](const Entry& a, const Entry& b) { return a.ordinal < b.ordinal; });
  // Sorting indices by hash leaves entries_ itself in ordinal order, which the cursor in Find
  // relies on.
  by_hash_.resize(n);
  std::iota(by_hash_.begin(), by_hash_.end(), 0u);
  std::sort(by_hash_.begin(), by_hash_.end(), [&](uint32_t a, uint32_t b) {
    return entries_[a].hash != entries_[b].hash ? entries_[a].hash < entries_[b].hash : a < b;
  });
}

const FolderNames::Entry* FolderNames::Find(uint64_t hash, uint32_t ordinal) {
  if (cursor_ < entries_.size() && entries_[cursor_].ordinal == ordinal &&
      entries_[cursor_].hash == hash)
    return &entries_[cursor_++];
  // Not where the passes met it: the folder changed, or the names come in another order.
  auto it = std::lower_bound(by_hash_.begin(), by_hash_.end(), hash,
                             [&](uint32_t i, uint64_t h) { return entries_[i].hash < h; });
  auto end = it;
  while (end != by_hash_.end() && entries_[*end].hash == hash) ++end;
  // Names of one hash are told apart by their place; a single one needs no place.
  for (auto i = it; i != end; ++i)
    if (end - it == 1 || entries_[*i].ordinal == ordinal) {
      // The cursor moves just past the entry found, so names that follow in pass order take the
      // quick path again.
      cursor_ = *i + 1;
      return &entries_[*i];
    }
  return nullptr;
}

std::string FolderNames::DosNameOf(std::string_view host, uint32_t ordinal) {
  const Entry* e = nullptr;
  switch (KindOf(host)) {
    case Kind::kHidden:
      return {};
    case Kind::kUpper:
      return std::string(host);
    case Kind::kCased: {
      std::string upper = UpperAscii(host);
      // The contested hashes are a quick filter; losers_ holds the full names and decides. An
      // upper-case name needs no such search, since it sorts first in its clash and keeps its
      // name.
      if (contested_.empty() ||
          !std::binary_search(contested_.begin(), contested_.end(), NameHash(upper)) ||
          !std::binary_search(losers_.begin(), losers_.end(), host))
        return upper;
      e = Find(NameHash(host), ordinal);
      break;
    }
    case Kind::kAlias:
      e = Find(NameHash(host), ordinal);
      break;
  }
  // The result is also empty for an entry whose alias Assign left zeroed when the numbers ran out.
  if (!e) return {};
  return std::string(TextOf(e->alias));
}

size_t FolderNames::HeldBytes() const {
  size_t bytes = cased_.capacity() * sizeof(uint64_t) + hit_.capacity() * sizeof(uint64_t) +
                 contested_.capacity() * sizeof(uint64_t) + members_.capacity() * sizeof(Member) +
                 losers_.capacity() * sizeof(std::string) +
                 reserved_.capacity() * sizeof(ShortName) + entries_.capacity() * sizeof(Entry) +
                 by_hash_.capacity() * sizeof(uint32_t);
  // Text of up to 15 bytes is taken as held inside the string object, already counted above; a
  // longer one adds its own buffer.
  for (const Member& m : members_) bytes += m.host.capacity() > 15 ? m.host.capacity() : 0;
  for (const std::string& l : losers_) bytes += l.capacity() > 15 ? l.capacity() : 0;
  return bytes;
}

std::vector<std::string> DosNames(std::span<const std::string> host_names) {
  FolderNames names;
  do {
    for (const std::string& h : host_names) names.Add(h);
  } while (names.EndPass());
  std::vector<std::string> out;
  out.reserve(host_names.size());
  for (size_t i = 0; i < host_names.size(); ++i)
    out.push_back(names.DosNameOf(host_names[i], static_cast<uint32_t>(i)));
  return out;
}

std::optional<Template> ParsePattern(std::string_view pattern) {
  if (pattern.empty()) return std::nullopt;
  size_t dot = pattern.find('.');
  std::string_view base = pattern.substr(0, dot);
  std::string_view ext =
      dot == std::string_view::npos ? std::string_view() : pattern.substr(dot + 1);
  if (ext.find('.') != std::string_view::npos) return std::nullopt;
  Template t;
  // Without a dot the extension stays blank, so "*" matches names that have none, while "*.*"
  // gives eleven '?'.
  t.fill(' ');
  if (!FillField(base, t.data(), 8) || !FillField(ext, t.data() + 8, 3)) return std::nullopt;
  return t;
}

bool Matches(const Template& pattern, std::string_view name) {
  const Template form = FcbForm(name);
  // Bytes are compared exactly, so name must already be in upper case. "A?.TXT" matches "A.TXT"
  // because the '?' meets a padding blank.
  for (size_t i = 0; i < form.size(); ++i)
    if (pattern[i] != '?' && pattern[i] != form[i]) return false;
  return true;
}

DrivePath SplitDrive(std::string_view path) {
  if (path.size() >= 2 && path[1] == ':') {
    char c = UpperAscii(path[0]);
    // "b:GAME" gives drive 1 and "GAME". With anything but a letter before it, the colon stays in
    // rest, where Canonical refuses it. rest is a view, so the text of path must outlive it.
    if (c >= 'A' && c <= 'Z') return {c - 'A', path.substr(2)};
  }
  return {-1, path};
}

Normalized Normalize(std::string_view rest, std::span<const std::string> cwd, bool last_is_file) {
  Normalized r;
  auto is_sep = [](char c) { return c == '\\' || c == '/'; };
  const bool absolute = !rest.empty() && is_sep(rest[0]);
  if (absolute) {
    rest.remove_prefix(1);
  } else {
    // cwd is copied unchecked and must already be canonical. ".." can then remove its parts: from
    // A\B, "..\C" gives A and C.
    r.parts.assign(cwd.begin(), cwd.end());
  }
  const PathError last_error = last_is_file ? PathError::kBadName : PathError::kBadPath;
  if (rest.empty()) {
    // "\" alone is the root; an empty path names nothing.
    if (last_is_file || !absolute) r.error = last_error;
    return r;
  }
  for (;;) {
    size_t sep = std::find_if(rest.begin(), rest.end(), is_sep) - rest.begin();
    std::string_view part = rest.substr(0, sep);
    const bool last = sep == rest.size();
    if (last && last_is_file && (part == "." || part == "..")) {
      r.error = PathError::kBadName;
      return r;
    }
    if (part == "..") {
      if (!r.parts.empty()) r.parts.pop_back();
    } else if (part != ".") {
      auto name = Canonical(part);
      if (!name) {
        // Empty parts fail too: a doubled separator gives kBadPath, and a trailing one, as in
        // "A\", makes an empty last part that gives last_error. parts keeps what was gathered so
        // far, so callers must look at error first.
        r.error = last ? last_error : PathError::kBadPath;
        return r;
      }
      r.parts.push_back(std::move(*name));
    }
    if (last) return r;
    rest.remove_prefix(sep + 1);
  }
}

}  // namespace kvr::dosname
