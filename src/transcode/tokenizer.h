#pragma once
// Listing to tokenized THOMSON BASIC: the inverse of the detokenizer, pure functions over bytes.
//
// A listing holds one program line per text line: the line number, one blank, the statement
// text; lines end with LF or CR LF; blank lines are skipped. What comes back through
// Detokenize is the listing in its normal form: keywords and names upper-cased outside strings,
// comments and DATA items, "?" written PRINT, one blank after the line number, CR LF.
//
// The rules of the machine's own tokenizer followed here, and where they come from:
// - A keyword is recognised anywhere outside a string, a comment (REM, ') or DATA items, also
//   inside a name ("TOTAL" is TO and TAL): the token scheme is a plain search and replace
//   (pulkomandy's "BASIC internals": BOXF is BOX and F, GOTO is GO and TO); the longest keyword
//   wins, which on these tables is also the first one in table order, as a Microsoft BASIC
//   scans it (LOCATE before LOC, INTERVAL before INT, DEFSTR before DEF).
// - After REM and ' the rest of the line, after DATA the rest of the statement (to a ":" outside
//   quotes), are kept as typed (Microsoft BASIC; moto-tools keeps strings as typed too).
// - "?" stands for PRINT (the BASIC 1.0 reference: "? - Alias to PRINT"). Its listing may join
//   the letters before it into another keyword when read again (EX? lists as EXPRINT, which is
//   EXP and RINT), as on the machine.
// - Letters outside those parts are upper-cased (moto-tools upper-cases them before tokenizing).
// - Blanks are stored as typed, after keywords too: the listing shows the stored spacing.
// - ' is stored as ":" and its token: the listing drops a colon before the apostrophe.
// - Accented letters (and the degree sign) are stored as the three-character sequences that
//   ExpandAccents turns back into them; other characters above 7Fh can only sit in a string,
//   where the detokenizer copies them (elsewhere they would list as keywords).
// - The file: FFh, the number of bytes that follow (records and end word: moto-tools writes
//   it so, pulkomandy calls it the file size), the records, the end word 0000h.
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

namespace kvr {

inline constexpr unsigned kLargestLineNumber = 63999;
inline constexpr size_t kLargestRecord = 255;

enum class TextEncoding { kCp437, kUtf8 };

struct TokenizeOptions {
  Dialect dialect = Dialect::kBasic128;
  TextEncoding encoding = TextEncoding::kCp437;  // UTF-8: a leading byte order mark is dropped
  bool protect = false;                          // write the protected form (first byte FEh)
  // Where the first record sits, for the dialects that chain records by address; nullopt: the
  // dialect's ProgramStart.
  std::optional<uint16_t> program_start;
};

enum class LineFault {
  kNoLineNumber,
  kLineNumberTooLarge,  // above kLargestLineNumber
  kNotIncreasing,       // not above the previous line's number
  kRecordTooLong,       // the record would exceed kLargestRecord bytes
  kProgramTooLarge,     // the file would exceed what its 16-bit words can say
  kBadCharacter,        // not valid text, 00h, or a character the machine cannot hold there
};

struct LineError {
  size_t text_line = 0;  // 1-based, in the listing
  LineFault fault = LineFault::kNoLineNumber;
  std::string Describe() const;  // "line 12: line number above 63999", in English
};

struct Tokenized {
  std::vector<uint8_t> file;       // empty when there is an error
  std::optional<LineError> error;  // the first line that could not be tokenized
};

Tokenized Tokenize(std::string_view listing, const TokenizeOptions& options = {});

}  // namespace kvr
