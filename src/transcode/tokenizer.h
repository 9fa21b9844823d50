#pragma once
// Listing to tokenized THOMSON BASIC: the inverse of the detokenizer, pure functions over bytes.
//
// A listing holds one program line per text line: the line number, one blank, the statement
// text; lines end with CR (as the machine saves a listing as text), LF or CR LF; blank lines are
// skipped. It is read as listing.h writes it, \xHH and \\ escapes and G2 characters included, so
// that what ListText shows comes back as the same bytes.
//
// The rules of the machine's own tokenizer followed here, and where they come from: the BASIC
// 1.0 of the TO7 and of the MO5 and the BASIC 128 of the TO7/70, each ROM run in an emulator
// with lines typed in and the program read back from memory. No BASIC 512 ROM could be run; its
// tokenizing code in the TO8 ROM that stores "?", ' and ELSE (and folds a-z) is BASIC 128's,
// instruction for instruction but for its addresses, which is taken to hold for the rest.
// - A keyword is looked for where a name cannot be going on: not after a letter, nor after a
//   digit that follows a letter (LTOP, PREMDIR, A1TO, C1ON are stored as letters), but after a
//   number, "$", "." or any other character (1TO2, B$TO, A.TO have the TO token). A keyword at
//   the start of a name is still one: TOTAL is TO and TAL, ONE is ON and E. Keywords that do
//   not start with a letter (the operators, ') are looked for everywhere. Among the keywords
//   that start at one place the longest wins (LOCATE before LOC, INTERVAL before INT).
// - After REM and ' the rest of the line is kept as typed; after DATA the rest of the statement
//   (to a ":" outside quotes), or of the line on the MO5 (DataRunsToLineEnd).
// - "?" is stored as PRINT.
// - Letters outside those parts are upper-cased (the ROMs fold a-z before the keyword search).
// - Blanks are stored as typed, after keywords too: the listing shows the stored spacing.
// - ELSE and ' are stored after a colon the tokenizer adds, a typed colon before them or not
//   (3Ah 3Ah 8Fh for ":ELSE"): the ROMs store ":" and the token without looking back.
// - Accented letters and the G2 symbols are stored as 16h and their G2 code(s) (g2.h), inside
//   strings as well; a character that has none is refused.
// - The file: FFh, the length word (LengthWord), the records, the end word 0000h.
// Limits that no THOMSON document found states, taken from the family the machine's BASIC
// belongs to (Microsoft BASIC for the 6809): line numbers 0 to 63999; a record of at most 255
// bytes (the one-byte input line of that BASIC). Also the 16-bit header: at most 65535 bytes.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "transcode/dialects.h"
#include "transcode/listing.h"

namespace kvr {

inline constexpr unsigned kLargestLineNumber = 63999;
inline constexpr size_t kLargestRecord = 255;
// No listing of a program is longer: each of at most 65535 stored bytes lists as at most the
// longest keyword's 8 characters (an escape takes 4, a record's header and line end fewer).
inline constexpr size_t kLargestListing = size_t{8} << 16;

struct TokenizeOptions {
  Dialect dialect = Dialect::kBasic512;
  TextEncoding encoding = TextEncoding::kCp437;  // UTF-8: a leading byte order mark is dropped
  bool protect = false;                          // write the protected form (first byte FEh)
  // Where the first record sits, for the dialects that chain records by address; nullopt: the
  // dialect's ProgramStart.
  std::optional<uint16_t> program_start;
  // Lines without a number before the first numbered line are skipped rather than refused.
  bool skip_unnumbered = false;
};

enum class LineFault {
  kNoLineNumber,
  kLineNumberTooLarge,  // above kLargestLineNumber
  kNotIncreasing,       // not above the previous line's number
  kRecordTooLong,       // the record would exceed kLargestRecord bytes
  kProgramTooLarge,     // the file would exceed what its 16-bit words can say
  kNotUtf8,             // a byte sequence that is not UTF-8
  kTokenEscape,         // \xHH above 7Fh outside a string
  kBadCharacter,        // 00h, or a character the machine has no code for
};

struct LineError {
  size_t text_line = 0;  // 1-based, in the listing
  LineFault fault = LineFault::kNoLineNumber;
  char32_t character = 0;        // kBadCharacter: the character
  std::string Describe() const;  // "line 12: line number above 63999", in English
};

struct Tokenized {
  std::vector<uint8_t> file;       // empty when there is an error
  std::optional<LineError> error;  // the first line that could not be tokenized
  size_t skipped_lines = 0;        // with skip_unnumbered
};

Tokenized Tokenize(std::string_view listing, const TokenizeOptions& options = {});

}  // namespace kvr
