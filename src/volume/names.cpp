#include "volume/names.h"

#include <algorithm>
#include <optional>

#include "pc/dos_names.h"
#include "core/error.h"

namespace kvr {
namespace {

std::string_view Field(const DirEntry& e, int offset, int size) {
  std::string_view f(reinterpret_cast<const char*>(e.data()) + offset, size);
  return f.substr(0, f.find_last_not_of(' ') + 1);
}

}  // namespace

void MakeDosName(DirEntry& entry, int i) {
  for (int k = 0; k < 8; ++k)
    if (entry[k] >= 'a' && entry[k] <= 'z') entry[k] = static_cast<uint8_t>(entry[k] - 'a' + 'A');
  const bool forbidden = std::any_of(entry.begin(), entry.begin() + 8, [](uint8_t b) {
    return std::find(ForbiddenChars.begin(), ForbiddenChars.end(), b) != ForbiddenChars.end();
  });
  if (!forbidden) return;
  std::string name = "FICH" + std::to_string(i);
  name.resize(8, ' ');
  std::copy_n(name.begin(), 8, entry.begin());
}

std::string EntryName(const DirEntry& entry) {
  std::string file(Field(entry, 0, 8));
  if (std::string_view ext = Field(entry, 8, 3); !ext.empty()) {
    file += '.';
    file += ext;
  }
  return file;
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
