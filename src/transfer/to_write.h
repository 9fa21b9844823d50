#pragma once
// Module TO-WRITE: the copy of a PC file onto the THOMSON disk. The screen asks and reports;
// the volume reads the system track, chooses the slot and writes.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "screen/state.h"
#include "volume/layout.h"  // kCopyKinds

namespace kvr {

// The THOMSON file types the user chooses from, keys 1 to 6 (7 abandons).
struct FileType {
  std::u8string_view line;  // as shown on the type screen
  uint8_t type;             // DirEntry byte 11
  uint8_t flag;             // DirEntry byte 12
};
inline constexpr std::array<FileType, 7> kFileTypes = {{
    {u8"Programme Basic codé en BASIC                (1) ", kCopyKinds[0].type, kCopyKinds[0].flag},
    {u8"Programme Basic codé en ASCII                (2) ", kCopyKinds[1].type, kCopyKinds[1].flag},
    {u8"Fichiers  De données BASIC EX:'.DAT'         (3) ", kCopyKinds[2].type, kCopyKinds[2].flag},
    {u8"Programme en Langage Machine (ou image MAP)  (4) ", kCopyKinds[3].type, kCopyKinds[3].flag},
    {u8"Fichier de TEXTE           EX:'.ASC'         (5) ", kCopyKinds[4].type, kCopyKinds[4].flag},
    {u8"Fichiers PARAGRAPHE  '.PAR'                  (6) ", kCopyKinds[5].type, kCopyKinds[5].flag},
    {u8" ...............  ABANDON .................  (7) ", 0, 0x00},
}};

// The characters that follow the first "." of a PC name, at most 3 (without a ".", its first
// 3 characters): empty when the file has no extension.
std::string ExtensionOf(std::string_view pc_name);

}  // namespace kvr
