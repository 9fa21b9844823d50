#pragma once
// Module TO-WRITE: the copy of a PC file onto the THOMSON disk, with its own block requests.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos.h"
#include "shell/state.h"

namespace kvr {

// The block's 2048 bytes, read into TransferBuffer; empty after three failed attempts.
std::vector<uint8_t> FetchBlock(State& s, int block);
// Writes data to the block's eight sectors through TransferBuffer. Returns the attempts left
// over (3, 2 or 1), 0 after three failed attempts.
int StoreBlock(State& s, int block, std::span<const uint8_t, 2048> data);

// The THOMSON file types the user chooses from, keys 1 to 6 (7 abandons).
struct FileType {
  std::u8string_view line;  // as shown on the type screen
  uint8_t type;             // DirEntry byte 11
  uint8_t flag;             // DirEntry byte 12
};
inline constexpr std::array<FileType, 7> kFileTypes = {{
    {u8"Programme Basic codé en BASIC                (1) ", 0, 0x00},
    {u8"Programme Basic codé en ASCII                (2) ", 0, 0xFF},
    {u8"Fichiers  De données BASIC EX:'.DAT'         (3) ", 1, 0xFF},
    {u8"Programme en Langage Machine (ou image MAP)  (4) ", 2, 0x00},
    {u8"Fichier de TEXTE           EX:'.ASC'         (5) ", 3, 0xFF},
    {u8"Fichiers PARAGRAPHE  '.PAR'                  (6) ", 10, 0x00},
    {u8" ...............  ABANDON .................  (7) ", 0, 0x00},
}};

// The characters that follow the first "." of a PC name, at most 3 (without a ".", its first
// 3 characters): empty when the file has no extension.
std::string ExtensionOf(std::string_view pc_name);

using ThomsonName = std::array<uint8_t, 11>;
// The 8 + 3 name of a PC file name: drive and folders dropped, each part blank-filled and
// cut, letters a-z upper-cased. GAME.bas gives "GAME    BAS".
ThomsonName ThomsonNameOf(std::string_view pc_name);

// The directory entry written for a new file; the date goes day, month, year of the century.
DirEntry MakeDirEntry(const ThomsonName& name, const FileType& type, uint8_t first_block,
                      uint8_t last_bytes, const DosDate& date);

// Offsets in the system-track image (2048 or 4096 bytes from track 20, sector 1).
inline constexpr size_t kImageFat = 257;  // + block
inline constexpr size_t kImageDirectory = 512;
inline constexpr size_t kSlotSize = 32;

// Where the new entry goes.
struct SlotChoice {
  size_t pos;               // offset in the image; the image size when there is no room
  bool existing = false;    // a file of that name holds the slot
  bool end_marker = false;  // the slot is the directory's end marker
};
// Searches the directory up to its end marker (a slot whose first byte is FFh) for the name
// (compared with a-z upper-cased), keeping the first deleted slot met.
SlotChoice ChooseSlot(std::span<const uint8_t> image, const ThomsonName& name);

// Frees the chain that starts at `first` in the image's Fat. Raises 205 for block 40 in the
// chain, 206 for a value of 160-191 or 201-255 (a block met twice reads FFh by then).
void FreeChain(std::span<uint8_t> image, uint8_t first);

}  // namespace kvr
