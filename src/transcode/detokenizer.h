#pragma once
// Tokenized THOMSON BASIC to listing lines: pure functions over bytes, apart from files and screen.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kvr {

// First byte of a tokenized program file.
inline constexpr uint8_t kProgramMark = 0xFF;
// Bytes before the first line record: the mark and the program length.
inline constexpr size_t kProgramHeaderBytes = 3;
// A record takes at most L + 1 bytes, and L is at most 7FFFh.
inline constexpr size_t kMaxRecordBytes = 0x8000;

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
// least kMaxRecordBytes of it, so that a short span means the file ends there.
Record DecodeRecord(std::span<const uint8_t> bytes);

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
Listing Detokenize(std::span<const uint8_t> file);

}  // namespace kvr
