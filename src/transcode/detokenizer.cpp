#include "transcode/detokenizer.h"

#include <algorithm>
#include <string_view>

#include "transcode/record_walk.h"

namespace kvr {

namespace {

// Menu item 4's line: the table's words, every other byte as it is, the colon before the
// apostrophe dropped.
struct MenuLine {
  std::string text;
  int unknown_keywords = 0;
  void Number(uint16_t n) { text = std::to_string(n) + ' '; }
  void Byte(uint8_t b, bool) { text += static_cast<char>(b); }
  void Keyword(std::string_view keyword) {
    if (keyword.empty()) {
      ++unknown_keywords;
      return;
    }
    if (keyword == "'" && text.back() == ':') text.pop_back();
    text += keyword;
  }
};

}  // namespace

Record DecodeRecord(std::span<const uint8_t> bytes, Dialect dialect) {
  MenuLine line;
  const detail::RecordFrame f = detail::WalkRecord(bytes, dialect, line);
  Record r;
  r.status = f.status;
  r.size = f.size;
  r.number = f.number;
  r.unknown_keywords = line.unknown_keywords;
  if (f.status == RecordStatus::kLine || f.status == RecordStatus::kBadTerminator)
    r.text = ExpandAccents(line.text);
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
