#include "volume/names.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "core/cp437.h"
#include "core/error.h"
#include "pc/dos_names.h"

namespace kvr {

std::string_view Trimmed(std::string_view field, std::string_view pads) {
  return field.substr(0, field.find_last_not_of(pads) + 1);
}

std::string EntryName(const ThomsonName& name) {
  const std::string_view bytes(reinterpret_cast<const char*>(name.data()), name.size());
  std::string file(Trimmed(bytes.substr(0, 8)));
  if (std::string_view ext = Trimmed(bytes.substr(8, 3)); !ext.empty()) {
    file += '.';
    file += ext;
  }
  return file;
}

std::string ScreenName(const DirEntry& entry) {
  std::string text(entry.base());
  text += '.';
  text += entry.extension();
  return text;
}

std::string Printable(std::string_view bytes) {
  std::string text;
  for (char ch : bytes) {
    const auto b = static_cast<uint8_t>(ch);
    if (b == '\\') {
      text += "\\\\";
    } else if (b >= 0x20 && b < 0x7F) {
      text += ch;
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", b);
      text += hex;
    }
  }
  return text;
}

std::string Printable(const ThomsonName& name) {
  return Printable(EntryName(name));
}

std::string JsonText(std::string_view bytes) {
  std::string text;
  for (char ch : bytes) {
    const auto b = static_cast<uint8_t>(ch);
    if (b < 0x80)
      text += ch;
    else
      text += cp437::Glyph(b);
  }
  return text;
}

void MakeDosName(DirEntry& entry, int i) {
  ThomsonName name = entry.name();
  for (int k = 0; k < 8; ++k)
    if (name[k] >= 'a' && name[k] <= 'z') name[k] = static_cast<uint8_t>(name[k] - 'a' + 'A');
  const bool forbidden = std::any_of(name.begin(), name.begin() + 8, [](uint8_t b) {
    return std::find(ForbiddenChars.begin(), ForbiddenChars.end(), b) != ForbiddenChars.end();
  });
  if (forbidden) {
    std::string fich = "FICH" + std::to_string(i);
    fich.resize(8, ' ');
    std::copy_n(fich.begin(), 8, name.begin());
  }
  entry.Rename(name);
}

std::string PcFileName(std::string_view destination, const DirEntry& entry) {
  const std::string file = EntryName(entry);
  if (!dosname::Canonical(file)) Raise(kBadFileName);
  return std::string(destination) + file;
}

std::string PcHostName(const DirEntry& entry) {
  const std::optional<std::string> name = dosname::Canonical(EntryName(entry));
  if (!name) Raise(kBadFileName);
  return dosname::HostNameOf(*name);
}

}  // namespace kvr
