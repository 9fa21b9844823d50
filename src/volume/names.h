#pragma once
// A THOMSON name as text, one rendering for each use: the screens show the 8 + 3 bytes as they
// are, the command line escapes what is not printable, JSON decodes code page 437, and the copy
// to a PC folder follows its own naming rule. Pure functions over names and entries.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "volume/layout.h"
#include "volume/system_track.h"

namespace kvr {

// The name and the extension without their trailing blanks, joined by "." ("NAME" alone when
// the extension is blank): the name patterns match and the PC name is made from.
std::string EntryName(const ThomsonName& name);
inline std::string EntryName(const DirEntry& entry) {
  return EntryName(entry.name());
}

// The screens' form: the 8 name bytes, ".", the 3 extension bytes, blanks kept.
std::string ScreenName(const DirEntry& entry);

// Disk bytes fit for one line of the command line's text: printable ASCII as it is, "\" as
// "\\", any other byte as "\xHH".
std::string Printable(std::string_view bytes);
// EntryName so.
std::string Printable(const ThomsonName& name);

// Disk bytes as a JSON string: ASCII as it is (control codes escaped by the writer), the
// bytes above 7Fh as the code page 437 letters the catalogue screen shows for them.
std::string JsonText(std::string_view bytes);

// A field without its padding: blanks, and any other bytes in `pads`.
std::string_view Trimmed(std::string_view field, std::string_view pads = " ");

// Bytes a PC file name may not hold: a THOMSON name with any of them is renamed "FICH" + its
// catalogue index. The slash is listed twice.
inline constexpr std::array<uint8_t, 32> ForbiddenChars = {
    0x3E, 0x3C, 0x2F, 0x5C, 0x7C, 0x60, 0x27, 0x5D, 0x5B, 0x7D, 0x7B, 0x7E, 0xE6, 0x9C, 0x2A, 0x24,
    0x23, 0x40, 0x5E, 0x3D, 0x26, 0x2C, 0x82, 0x87, 0x85, 0x25, 0xF8, 0x21, 0x2F, 0x3B, 0x2D, 0x5F};

// Upper-cases the 8 name bytes of entry i, or renames it "FICH" + i when it holds a forbidden
// byte. The extension is left as it is.
void MakeDosName(DirEntry& entry, int i);

// The PC file an entry goes to: the destination as given, immediately followed by EntryName.
// Raises 64 when EntryName is not one DOS file name, so that a THOMSON name or extension can
// name no other folder than the destination.
std::string PcFileName(std::string_view destination, const DirEntry& entry);

// The name of the host file that copy creates: the DOS name of PcFileName in its canonical
// form (letters a-z upper-cased), as UTF-8, as DOS names the files it creates. Raises 64 as
// PcFileName does.
std::string PcHostName(const DirEntry& entry);

}  // namespace kvr
