#pragma once
// One walk over a line record for the two listings (menu item 4's and the machine's): the
// framing, the quote state and the token lookups, with what each content byte stands for
// handed to a sink. Internal to kvr_basic.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "transcode/detokenizer.h"
#include "transcode/dialects.h"

namespace kvr::detail {

struct RecordFrame {
  RecordStatus status = RecordStatus::kCutShort;
  size_t size = 0;
  std::optional<uint16_t> number;
};

// Sink: Number(n) once the line number is read; Byte(b, in_string) for a byte that stands for
// itself (a quote is handed over before the state switches); Keyword(word) for a token, "" when
// it names no keyword.
template <class Sink>
RecordFrame WalkRecord(std::span<const uint8_t> bytes, Dialect dialect, Sink& sink) {
  RecordFrame r;
  size_t pos = 0;
  auto next = [&](uint8_t& b) {
    if (pos >= bytes.size()) return false;
    b = bytes[pos++];
    return true;
  };
  auto next_word = [&](uint16_t& w) {
    uint8_t hi = 0, lo = 0;
    if (!next(hi) || !next(lo)) return false;
    w = static_cast<uint16_t>(hi << 8 | lo);
    return true;
  };
  uint16_t link = 0, number = 0;
  if (!next_word(link)) return r;
  if (link == 0) {
    r.status = RecordStatus::kEnd;
    r.size = pos;
    return r;
  }
  if (!next_word(number)) return r;
  r.number = number;
  sink.Number(number);

  bool in_string = false;
  // One content byte; false when it ends the record (only as a BASIC 1.0 terminator).
  auto decode = [&](uint8_t b, bool terminates) {
    if (b == 0x00) return !terminates;
    if (in_string || b < 0x80) {
      sink.Byte(b, in_string);
      if (b == '"') in_string = !in_string;
    } else {
      sink.Keyword(StatementKeyword(dialect, b));  // FFh outside a string never comes here
    }
    return true;
  };

  if (LinkOf(dialect) == LineLink::kRecordSize) {
    const int16_t length = static_cast<int16_t>(link);
    // p counts record bytes as L does: the content starts at the sixth byte of the record.
    for (int p = 6; p <= length; ++p) {
      uint8_t b = 0;
      if (!next(b)) return r;
      if (b == 0xFF && !in_string) {
        uint8_t f = 0;
        if (!next(f)) return r;
        ++p;
        sink.Keyword(FunctionKeyword(dialect, f));
      } else {
        decode(b, false);
      }
    }
    uint8_t terminator = 0;
    if (!next(terminator)) return r;
    r.status = terminator == 0x00 ? RecordStatus::kLine : RecordStatus::kBadTerminator;
  } else {
    for (;;) {
      uint8_t b = 0;
      if (!next(b)) return r;
      if (b == 0xFF && !in_string) {
        uint8_t f = 0;
        if (!next(f)) return r;
        sink.Keyword(FunctionKeyword(dialect, f));
        if (f == 0x00) break;  // the prefix had nothing after it but the terminator
      } else if (!decode(b, true)) {
        break;
      }
    }
    r.status = RecordStatus::kLine;
  }
  r.size = pos;
  return r;
}

}  // namespace kvr::detail
