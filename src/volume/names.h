#pragma once
// How THOMSON directory entries are named on the PC: the rule the copy to a PC folder follows,
// shared by every way of taking files off a disk. Pure functions over entries.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "volume/layout.h"

namespace kvr {

// Bytes a PC file name may not hold: a THOMSON name with any of them is renamed "FICH" + its
// catalogue index. The slash is listed twice.
inline constexpr std::array<uint8_t, 32> ForbiddenChars = {
    0x3E, 0x3C, 0x2F, 0x5C, 0x7C, 0x60, 0x27, 0x5D, 0x5B, 0x7D, 0x7B, 0x7E, 0xE6, 0x9C, 0x2A, 0x24,
    0x23, 0x40, 0x5E, 0x3D, 0x26, 0x2C, 0x82, 0x87, 0x85, 0x25, 0xF8, 0x21, 0x2F, 0x3B, 0x2D, 0x5F};

// Upper-cases the 8 name bytes of entry i, or renames it "FICH" + i when it holds a forbidden
// byte. The extension is left as it is.
void MakeDosName(DirEntry& entry, int i);

// The name and the extension of an entry without their trailing blanks, joined by "." ("NAME"
// alone when the extension is blank).
std::string EntryName(const DirEntry& entry);

// The PC file an entry goes to: the destination as given, immediately followed by EntryName.
// Raises 64 when EntryName is not one DOS file name, so that a THOMSON name or extension can
// name no other folder than the destination.
std::string PcFileName(std::string_view destination, const DirEntry& entry);

// The name of the host file that copy creates: the DOS name of PcFileName in its canonical
// form (letters a-z upper-cased), as UTF-8, as DOS names the files it creates. Raises 64 as
// PcFileName does.
std::string PcHostName(const DirEntry& entry);

}  // namespace kvr
