#pragma once
// The THOMSON BASIC dialects a program file may be written in: their keyword tables, the way
// their line records are chained, and the rules of their tokenizers that differ.
//
// What the tables rest on (each checked entry by entry against the ROM's own keyword table, as
// public dumps carry it: the BASIC ROMs of the TO8, TO9+, MO6 and PC128, the TO9's and the
// TO7/70 BASIC 128 cartridge's, the TO7 BASIC 1.0 cartridge's and the MO5's; imgtool's thomson
// tables are a second, imperfect peer):
// - BASIC 512 (TO8, TO8D, TO9+, MO6, PC128): the table of keywords.h, ECh included ("*").
// - BASIC 128 (TO7/70 cartridge, TO9): the same table but ECh, which is DENSITY.
// - BASIC 1.0 on the TO7: 80h-D5h as BASIC 512 but AFh WHILE and B0h WEND, the functions
//   FFh 80h-FFh A6h. On the MO5: the same, less LET, DEFDBL, UNMASK, CSNG, CDBL and OCT$, with
//   TUNE at 97h and DOS at AFh, nothing at B0h. The tokens past those (D6h-ECh, FFh A7h-FFh B2h)
//   belong to the disk BASIC, which is loaded from disk and in no ROM: they are imgtool's and
//   sporniket/moto-tools' (DSKINI... as BASIC 512; TO7: E9h DRAW, ECh DENSITY; MO5: ECh
//   SEARCH, EDh DENSITY); SKIPF (A1h) and DSKF (FFh A7h) are the ROMs' words (imgtool: SKIP,
//   DSKL).
// - Chaining: BASIC 128 and 512 start each record with its size; BASIC 1.0 with the memory
//   address of the next line, the program starting at 25A4h on the MO5 and at 65F5h on the TO7
//   (both read from memory after typing lines into each ROM run in an emulator; the TO7 BASIC
//   1.0 cartridge clears 6100h-65F4h and sets its program pointer to 65F5h). Whether the TO7's
//   disk BASIC moves it was found nowhere.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace kvr {

enum class Dialect { kBasic512, kBasic128, kBasic10To7, kBasic10Mo5 };
inline constexpr Dialect kDialects[] = {Dialect::kBasic512, Dialect::kBasic128,
                                        Dialect::kBasic10To7, Dialect::kBasic10Mo5};

// The names a command line uses: "512", "128", "1.0-to7", "1.0-mo5".
std::string_view DialectName(Dialect d);
std::optional<Dialect> ParseDialect(std::string_view name);

// The keyword a one-byte token (80h-F8h) names, or "" when the dialect has none there.
std::string_view StatementKeyword(Dialect d, uint8_t b);
// The keyword the pair FFh f names, or "".
std::string_view FunctionKeyword(Dialect d, uint8_t f);

enum class LineLink {
  kRecordSize,   // the record's size in bytes, these two bytes and the 00h included
  kNextAddress,  // the address of the next record in memory
};
LineLink LinkOf(Dialect d);
// Where the first record sits in memory, for kNextAddress.
uint16_t ProgramStart(Dialect d);

// The file's length word for `body` bytes after the 3-byte header (records and end word). BASIC
// 128 and 512 write one more: all 73 undamaged real BASIC 128/512 files of a survey of public
// TO8/TO9 disk collections hold body + 1. BASIC 1.0 writes body: real MO5 files saved by the
// machine hold it.
uint16_t LengthWord(Dialect d, size_t body);

// Whether DATA keeps the rest of its line as typed (the MO5's tokenizer, run in an emulator,
// tokenizes nothing after DATA, a ":" included), rather than the rest of its statement (the
// TO7's BASIC 1.0 and BASIC 128, run the same way, take up keywords again after a ":").
bool DataRunsToLineEnd(Dialect d);

}  // namespace kvr
