#pragma once
// Tokenized THOMSON BASIC to listing lines: pure functions over bytes, apart from files and screen.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "transcode/dialects.h"

namespace kvr {

// First byte of a tokenized program file.
inline constexpr uint8_t kProgramMark = 0xFF;
// Bytes before the first line record: the mark and the program length.
inline constexpr size_t kProgramHeaderBytes = 3;
// A record takes at most L + 1 bytes, and L is at most 7FFFh.
inline constexpr size_t kMaxRecordBytes = 0x8000;

// An accented letter is stored as kAccentEscape, an accent letter and a base letter. Pair k is
// characters 2k and 2k + 1 of kAccentPairs; its letter is kAccentLetters[k]
// ("àâäèéêëîïôöùûüç" in code page 437). kAccentEscape and "0" stand for the degree sign.
inline constexpr char kAccentEscape = 0x16;
inline constexpr std::string_view kAccentPairs = "AaCaHaAeBeCeHeCiHiCoHoAuCuHuKc";
inline constexpr std::string_view kAccentLetters =
    "\x85\x83\x84\x8A\x82\x88\x89\x8C\x8B\x93\x94\x97\x96\x81\x87";
inline constexpr char kDegreeSign = '\xF8';

enum class RecordStatus {
  kLine,           // a whole line and its 00h terminator
  kEnd,            // the end-of-program word, L = 0
  kBadTerminator,  // a whole line whose terminator is not 00h
  kCutShort,       // the bytes ran out inside the record
};

struct Record {
  RecordStatus status = RecordStatus::kCutShort;
  size_t size = 0;                 // bytes taken, unless kCutShort
  std::optional<uint16_t> number;  // the line number, once it was read
  std::string text;  // kLine, kBadTerminator: the listing line (code page 437), without CR LF
  int unknown_keywords = 0;  // token bytes that name no keyword, dropped from the text
};

// Decodes the record at the start of `bytes`. Pre: `bytes` holds the rest of the file, or at
// least kMaxRecordBytes of it, so that a short span means the file ends there. BASIC 128 records
// are walked by their size; BASIC 1.0 ones, whose first word is an address, run to their 00h
// terminator (so a BASIC 1.0 record is never kBadTerminator and may exceed kMaxRecordBytes).
Record DecodeRecord(std::span<const uint8_t> bytes, Dialect dialect = Dialect::kBasic512);

// Replaces the THOMSON accent sequences (16h, accent letter, base letter; 16h "0" for the degree
// sign) by their code page 437 letters.
std::string ExpandAccents(std::string_view text);

enum class Outcome {
  kFinished,       // the end-of-program word was reached
  kNotProgram,     // empty file, or a first byte other than FFh
  kBadTerminator,  // the listing ends with the line whose terminator was wrong
  kCutShort,       // the file ends before the end-of-program word
};

struct Listing {
  Outcome outcome = Outcome::kNotProgram;
  std::string bytes;  // the listing lines, each ended by CR LF
  int lines = 0;
  int unknown_keywords = 0;
};

// The whole file at once.
Listing Detokenize(std::span<const uint8_t> file, Dialect dialect = Dialect::kBasic512);

}  // namespace kvr
