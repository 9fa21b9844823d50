#pragma once
// The THOMSON BASIC dialects a program file may be written in: their keyword tables and the way
// their line records are chained.
//
// What the tables rest on:
// - BASIC 128 (TO7/70, TO8, TO9, MO6): the table of keywords.h.
// - BASIC 1.0 on the TO7 and on the MO5 (a reduced TO7 BASIC: no double precision, 12 KB of
//   ROM instead of 16): MAME imgtool's thomson module (tables thombas7 and thombas5), entry by
//   entry, and the MO5 table of sporniket/moto-tools (lst2bas), which agrees on every token it
//   lists. Two words differ from imgtool's: A1h is SKIPF and FFh A7h is DSKF (imgtool: SKIP,
//   DSKL), as in BASIC 128 at the same tokens and in moto-tools; imgtool writes SKIP and DSKL
//   for BASIC 128 too. The MO5 lacks LET, DEFDBL, UNMASK, CSNG, CDBL and OCT$ (imgtool;
//   moto-tools lists CSNG, CDBL and OCT$ but not CVD and MKD$, which imgtool has), and has TUNE
//   at 97h, DOS at AFh, SEARCH at ECh and DENSITY at EDh.
// - Chaining (pulkomandy's "BASIC internals" notes; moto-tools; imgtool's filter, which falls
//   back on the 00h terminator when the first word "seems wrong"): BASIC 128 starts each record
//   with its size; BASIC 1.0 with the memory address of the next line, the MO5's program
//   starting at 25A4h (moto-tools). The TO7's start address was found nowhere: 25A4h is
//   written there too, an assumption.

#include <cstdint>
#include <optional>
#include <string_view>

namespace kvr {

enum class Dialect { kBasic128, kBasic10To7, kBasic10Mo5 };

// The names a command line uses: "128", "1.0-to7", "1.0-mo5".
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

}  // namespace kvr
