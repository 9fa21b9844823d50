#include "transcode/detokenizer.h"

#include <algorithm>
#include <string_view>

namespace kvr {

namespace {

// Reads bytes from the front of a span; every read says whether the byte was there.
class Cursor {
 public:
  explicit Cursor(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  bool Next(uint8_t& b) {
    if (pos_ >= bytes_.size()) return false;
    b = bytes_[pos_++];
    return true;
  }
  bool NextWord(uint16_t& w) {
    uint8_t hi = 0, lo = 0;
    if (!Next(hi) || !Next(lo)) return false;
    w = static_cast<uint16_t>(hi << 8 | lo);
    return true;
  }
  size_t pos() const { return pos_; }

 private:
  std::span<const uint8_t> bytes_;
  size_t pos_ = 0;
};

}  // namespace

Record DecodeRecord(std::span<const uint8_t> bytes, Dialect dialect) {
  Record r;
  Cursor in(bytes);
  uint16_t link = 0, number = 0;
  if (!in.NextWord(link)) return r;
  if (link == 0) {
    r.status = RecordStatus::kEnd;
    r.size = in.pos();
    return r;
  }
  if (!in.NextWord(number)) return r;
  r.number = number;

  std::string text = std::to_string(number) + ' ';
  auto append_keyword = [&](std::string_view keyword) {
    if (keyword.empty()) {
      ++r.unknown_keywords;
      return;
    }
    if (keyword == "'" && text.back() == ':') text.pop_back();
    text += keyword;
  };
  bool in_string = false;
  // One content byte; false when it ends the record (only as a BASIC 1.0 terminator).
  auto decode = [&](uint8_t b, bool terminates) {
    if (b == 0x00) return !terminates;
    if (in_string || b < 0x80) {
      text += static_cast<char>(b);
      if (b == '"') in_string = !in_string;
    } else {
      append_keyword(StatementKeyword(dialect, b));  // FFh outside a string never comes here
    }
    return true;
  };

  if (LinkOf(dialect) == LineLink::kRecordSize) {
    const int16_t length = static_cast<int16_t>(link);
    // p counts record bytes as L does: the content starts at the sixth byte of the record.
    for (int p = 6; p <= length; ++p) {
      uint8_t b = 0;
      if (!in.Next(b)) return r;
      if (b == 0xFF && !in_string) {
        uint8_t f = 0;
        if (!in.Next(f)) return r;
        ++p;
        append_keyword(FunctionKeyword(dialect, f));
      } else {
        decode(b, false);
      }
    }
    uint8_t terminator = 0;
    if (!in.Next(terminator)) return r;
    r.status = terminator == 0x00 ? RecordStatus::kLine : RecordStatus::kBadTerminator;
  } else {
    for (;;) {
      uint8_t b = 0;
      if (!in.Next(b)) return r;
      if (b == 0xFF && !in_string) {
        uint8_t f = 0;
        if (!in.Next(f)) return r;
        append_keyword(FunctionKeyword(dialect, f));
        if (f == 0x00) break;  // the prefix had nothing after it but the terminator
      } else if (!decode(b, true)) {
        break;
      }
    }
    r.status = RecordStatus::kLine;
  }
  r.size = in.pos();
  r.text = ExpandAccents(text);
  return r;
}

// One pass from left to right: no replacement letter is 16h, so what a replacement writes is
// never looked at again, as when the text is rewritten in place position by position.
std::string ExpandAccents(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == kAccentEscape && i + 1 < text.size()) {
      if (text[i + 1] == '0') {
        out += kDegreeSign;
        i += 2;
        continue;
      }
      if (i + 2 < text.size()) {
        bool replaced = false;
        for (size_t k = 0; k < kAccentLetters.size(); ++k) {
          if (text[i + 1] == kAccentPairs[2 * k] && text[i + 2] == kAccentPairs[2 * k + 1]) {
            out += kAccentLetters[k];
            i += 3;
            replaced = true;
            break;
          }
        }
        if (replaced) continue;
      }
    }
    out += c;
    ++i;
  }
  return out;
}

Listing Detokenize(std::span<const uint8_t> file, Dialect dialect) {
  Listing out;
  if (file.empty() || file[0] != kProgramMark) return out;
  size_t pos = std::min(kProgramHeaderBytes, file.size());
  for (;;) {
    Record r = DecodeRecord(file.subspan(pos), dialect);
    out.unknown_keywords += r.unknown_keywords;
    switch (r.status) {
      case RecordStatus::kEnd:
        out.outcome = Outcome::kFinished;
        return out;
      case RecordStatus::kCutShort:
        out.outcome = Outcome::kCutShort;
        return out;
      case RecordStatus::kBadTerminator:
      case RecordStatus::kLine:
        out.bytes += r.text;
        out.bytes += "\r\n";
        ++out.lines;
        if (r.status == RecordStatus::kBadTerminator) {
          out.outcome = Outcome::kBadTerminator;
          return out;
        }
        pos += r.size;
        break;
    }
  }
}

}  // namespace kvr
