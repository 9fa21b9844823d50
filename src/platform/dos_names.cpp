#include "platform/dos_names.h"

#include <algorithm>
#include <numeric>
#include <unordered_map>
#include <unordered_set>

#include "platform/cp437.h"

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
  constexpr std::string_view kRefused = "\"*+,/:;<=>?[\\]|";
  return kRefused.find(static_cast<char>(c)) != std::string_view::npos;
}

std::optional<std::string> Canonical(std::string_view name) {
  size_t dot = name.find('.');
  std::string_view base = name.substr(0, dot);
  std::string_view ext = dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
  if (base.empty() || base.size() > 8 || ext.size() > 3) return std::nullopt;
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

std::vector<std::string> DosNames(std::span<const std::string> host_names) {
  const size_t n = host_names.size();
  std::vector<size_t> order(n);
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(),
            [&](size_t a, size_t b) { return host_names[a] < host_names[b]; });

  std::vector<std::string> out(n);
  // Views of the names given out so far; out is never resized, so they stay valid.
  std::unordered_set<std::string_view> taken;
  taken.reserve(n);
  // Upper-case DOS names first, then those that only need upper-casing, so that a host
  // "README.TXT" keeps its name against a "readme.txt" beside it.
  for (int pass = 0; pass < 2; ++pass) {
    for (size_t i : order) {
      const std::string& h = host_names[i];
      if (!out[i].empty() || h.empty() || h[0] == '.' || !IsAscii(h)) continue;
      auto c = Canonical(h);
      if (!c || *c != (pass == 0 ? h : UpperAscii(h))) continue;
      if (taken.count(*c)) continue;
      out[i] = std::move(*c);
      taken.insert(out[i]);
    }
  }
  std::unordered_map<std::string, int> next_number;
  for (size_t i : order) {
    const std::string& h = host_names[i];
    if (!out[i].empty() || h.empty() || h[0] == '.') continue;
    auto [base, ext] = AliasParts(h);
    const std::string suffix = ext.empty() ? std::string() : std::string(".").append(ext);
    int& number = next_number[base.substr(0, 6) + suffix];
    for (;;) {
      ++number;
      if (number > 999999) break;  // no short name left: DOS does not see the entry
      const std::string tail = std::string("~").append(std::to_string(number));
      std::string alias = base.substr(0, 8 - tail.size()) + tail + suffix;
      if (!taken.count(alias)) {
        out[i] = std::move(alias);
        taken.insert(out[i]);
        break;
      }
    }
  }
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
  t.fill(' ');
  if (!FillField(base, t.data(), 8) || !FillField(ext, t.data() + 8, 3)) return std::nullopt;
  return t;
}

bool Matches(const Template& pattern, std::string_view name) {
  const Template form = FcbForm(name);
  for (size_t i = 0; i < form.size(); ++i)
    if (pattern[i] != '?' && pattern[i] != form[i]) return false;
  return true;
}

DrivePath SplitDrive(std::string_view path) {
  if (path.size() >= 2 && path[1] == ':') {
    char c = UpperAscii(path[0]);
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
