#include "transcode/tokenizer.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "core/cp437.h"
#include "transcode/detokenizer.h"
#include "transcode/g2.h"
#include "transcode/protection.h"

namespace kvr {

namespace {

struct Token {
  std::string_view word;
  uint8_t bytes[2];
  uint8_t size;  // 1, or 2 for FFh and a function byte
};

// The keywords of one dialect by first character, longest first; among words of one length
// the lower token first (so "*" is C9h, never the second "*" at ECh of BASIC 128).
class KeywordIndex {
 public:
  explicit KeywordIndex(Dialect d) {
    auto add = [&](std::string_view w, uint8_t b0, uint8_t b1, uint8_t size) {
      if (w.empty()) return;
      buckets_[static_cast<uint8_t>(w[0])].push_back({w, {b0, b1}, size});
    };
    for (int b = 0x80; b <= 0xF8; ++b)
      add(StatementKeyword(d, static_cast<uint8_t>(b)), static_cast<uint8_t>(b), 0, 1);
    for (int f = 0x80; f <= 0xC0; ++f)
      add(FunctionKeyword(d, static_cast<uint8_t>(f)), 0xFF, static_cast<uint8_t>(f), 2);
    for (auto& bucket : buckets_)
      std::stable_sort(bucket.begin(), bucket.end(), [](const Token& a, const Token& b) {
        return a.word.size() > b.word.size();
      });
    print_ = Find("PRINT");
  }

  // The keyword that starts `upper` (text upper-cased), if any.
  const Token* Match(std::string_view upper) const {
    for (const Token& t : buckets_[static_cast<uint8_t>(upper[0])])
      if (upper.starts_with(t.word)) return &t;
    return nullptr;
  }
  const Token& print() const { return *print_; }

 private:
  const Token* Find(std::string_view word) const {
    const Token* t = Match(word);
    return t && t->word == word ? t : nullptr;
  }

  std::array<std::vector<Token>, 128> buckets_;
  const Token* print_ = nullptr;
};

const KeywordIndex& IndexOf(Dialect d) {
  // Immutable once built, on first use.
  static const std::array<KeywordIndex, 4> indexes = {
      KeywordIndex(Dialect::kBasic512), KeywordIndex(Dialect::kBasic128),
      KeywordIndex(Dialect::kBasic10To7), KeywordIndex(Dialect::kBasic10Mo5)};
  return indexes[static_cast<size_t>(d)];
}

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | c >> 6);
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | c >> 12);
    out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | c >> 18);
    out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

constexpr bool IsLetter(uint8_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

constexpr bool IsDigit(uint8_t c) {
  return c >= '0' && c <= '9';
}

constexpr uint8_t ToUpper(uint8_t c) {
  return c >= 'a' && c <= 'z' ? static_cast<uint8_t>(c - 'a' + 'A') : c;
}

constexpr int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The code point of the UTF-8 sequence at in[i], its length in n; false when it is not UTF-8.
bool DecodeUtf8(std::string_view in, size_t i, char32_t& u, size_t& n) {
  const auto lead = static_cast<uint8_t>(in[i]);
  size_t more = 0;
  if ((lead & 0xE0) == 0xC0) {
    more = 1, u = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    more = 2, u = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    more = 3, u = lead & 0x07;
  } else {
    return false;
  }
  for (size_t k = 1; k <= more; ++k) {
    if (i + k >= in.size()) return false;
    const auto c = static_cast<uint8_t>(in[i + k]);
    if ((c & 0xC0) != 0x80) return false;
    u = u << 6 | (c & 0x3F);
  }
  static constexpr char32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
  if (u < kLeast[more] || u > 0x10FFFF || (u >= 0xD800 && u <= 0xDFFF)) return false;
  n = more + 1;
  return true;
}

// One code page 437 line as UTF-8.
void Cp437ToUtf8(std::string_view in, std::string& out) {
  out.clear();
  for (const char c : in) {
    if (static_cast<uint8_t>(c) < 0x80)
      out += c;
    else
      out += cp437::Glyph(static_cast<uint8_t>(c));
  }
}

// The byte that the escape \xHH at text[i] stands for, or nullopt when the text there stands for
// itself: the listing escapes a printable byte only as the code after 16h.
std::optional<uint8_t> EscapedByte(std::string_view text, size_t i,
                                   const std::vector<uint8_t>& stored) {
  if (i + 3 >= text.size() || text[i + 1] != 'x') return std::nullopt;
  const int hi = HexValue(text[i + 2]), lo = HexValue(text[i + 3]);
  if (hi < 0 || lo < 0) return std::nullopt;
  const auto b = static_cast<uint8_t>(hi << 4 | lo);
  const bool after_g2 = !stored.empty() && stored.back() == kG2Escape;
  if (b >= 0x20 && b < 0x7F && !after_g2) return std::nullopt;
  return b;
}

struct ContentFault {
  LineFault fault = LineFault::kBadCharacter;
  char32_t character = 0;
};

// The content bytes of one statement text (UTF-8); the fault when it holds what the record
// cannot.
std::optional<ContentFault> TokenizeContent(std::string_view text, const KeywordIndex& index,
                                            Dialect dialect, std::string& upper,
                                            std::vector<uint8_t>& out) {
  upper.resize(text.size());
  std::transform(text.begin(), text.end(), upper.begin(),
                 [](char c) { return static_cast<char>(ToUpper(static_cast<uint8_t>(c))); });
  const bool data_to_line_end = DataRunsToLineEnd(dialect);
  enum class Part { kStatement, kData, kComment } part = Part::kStatement;
  // Switched by every quote stored, as the detokenizer does, comments and DATA included.
  bool in_string = false;
  // A name is going on: after a letter stored as such, and the digits that follow it.
  bool in_name = false;
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<uint8_t>(text[i]);
    if (c == 0x00) return ContentFault{LineFault::kBadCharacter, 0};
    if (c == '\\' && i + 1 < text.size()) {
      if (text[i + 1] == '\\') {
        out.push_back('\\');
        in_name = false;
        i += 2;
        continue;
      }
      if (const std::optional<uint8_t> b = EscapedByte(text, i, out)) {
        if (*b == 0x00) return ContentFault{LineFault::kBadCharacter, 0};
        // Outside a string such a byte is a token, which the listing shows as its word.
        if (*b >= 0x80 && !in_string) return ContentFault{LineFault::kTokenEscape, 0};
        out.push_back(*b);
        // As the same byte typed, but that it starts no keyword.
        if (*b == '"') in_string = !in_string;
        if (*b == ':' && part == Part::kData && !in_string && !data_to_line_end)
          part = Part::kStatement;
        in_name = IsLetter(*b) || (in_name && IsDigit(*b));
        i += 4;
        continue;
      }
    }
    if (c >= 0x80) {
      char32_t u = 0;
      size_t n = 0;
      if (!DecodeUtf8(text, i, u, n)) return ContentFault{LineFault::kNotUtf8, 0};
      const std::optional<G2Bytes> g2 = G2Of(u);
      if (!g2) return ContentFault{LineFault::kBadCharacter, u};
      out.push_back(kG2Escape);
      out.insert(out.end(), g2->bytes, g2->bytes + g2->size);
      in_name = IsLetter(g2->bytes[g2->size - 1]);
      i += n;
      continue;
    }
    if (c == '"') in_string = !in_string;
    if (in_string || c == '"' || part == Part::kComment) {
      out.push_back(c);
      in_name = false;
      ++i;
      continue;
    }
    if (part == Part::kData) {
      if (c == ':' && !data_to_line_end) part = Part::kStatement;
      out.push_back(c);
      in_name = false;
      ++i;
      continue;
    }
    if (IsDigit(c) || (in_name && IsLetter(c))) {
      out.push_back(ToUpper(c));
      ++i;
      continue;
    }
    const Token* t = c == '?' ? &index.print() : index.Match(std::string_view(upper).substr(i));
    if (t == nullptr) {
      out.push_back(ToUpper(c));
      in_name = IsLetter(c);
      ++i;
      continue;
    }
    if (t->word == "'" || t->word == "ELSE") out.push_back(':');  // the listing hides it
    out.insert(out.end(), t->bytes, t->bytes + t->size);
    in_name = false;
    if (t->word == "REM" || t->word == "'") part = Part::kComment;
    if (t->word == "DATA") part = Part::kData;
    i += c == '?' ? 1 : t->word.size();
  }
  return std::nullopt;
}

void PutWord(std::vector<uint8_t>& out, size_t at, uint16_t w) {
  out[at] = static_cast<uint8_t>(w >> 8);
  out[at + 1] = static_cast<uint8_t>(w);
}

}  // namespace

std::string LineError::Describe() const {
  std::string why;
  switch (fault) {
    case LineFault::kNoLineNumber:
      why = "no line number";
      break;
    case LineFault::kLineNumberTooLarge:
      why = "line number above " + std::to_string(kLargestLineNumber);
      break;
    case LineFault::kNotIncreasing:
      why = "line number not above the previous one";
      break;
    case LineFault::kRecordTooLong:
      why = "line longer than " + std::to_string(kLargestRecord) + " bytes once tokenized";
      break;
    case LineFault::kProgramTooLarge:
      why = "program larger than a BASIC file can hold";
      break;
    case LineFault::kNotUtf8:
      why = "bytes that are not UTF-8";
      break;
    case LineFault::kTokenEscape:
      why = "an escape above \\x7F outside a string, where the byte would be a keyword";
      break;
    case LineFault::kBadCharacter:
      if (character == 0) {
        why = "a 00h byte, which would end the line record";
      } else {
        char code[16];
        std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(character));
        std::string glyph;
        AppendUtf8(glyph, character);
        why = glyph + " (" + code + "), which THOMSON BASIC has no code for";
      }
      break;
  }
  return "line " + std::to_string(text_line) + ": " + why;
}

Tokenized Tokenize(std::string_view listing, const TokenizeOptions& options) {
  // Editors that save UTF-8 with a byte order mark: it is no character of the listing.
  if (options.encoding == TextEncoding::kUtf8 && listing.starts_with("\xEF\xBB\xBF"))
    listing.remove_prefix(3);
  Tokenized result;
  const KeywordIndex& index = IndexOf(options.dialect);
  const bool by_address = LinkOf(options.dialect) == LineLink::kNextAddress;
  const size_t start = options.program_start.value_or(ProgramStart(options.dialect));

  std::vector<uint8_t> file = {kProgramMark, 0, 0};
  std::string converted, upper;
  std::vector<uint8_t> content;
  long previous = -1;
  size_t text_line = 0;
  auto fail = [&](LineFault fault, char32_t character = 0) {
    result.error = LineError{text_line, fault, character};
    return result;
  };

  for (size_t pos = 0; pos < listing.size();) {
    // CR, LF and CR LF all end a line: the machine saves its listings with CR.
    const size_t eol = std::min(listing.find_first_of("\r\n", pos), listing.size());
    std::string_view line = listing.substr(pos, eol - pos);
    pos = eol + (listing.substr(eol).starts_with("\r\n") ? 2 : 1);
    ++text_line;
    if (options.encoding == TextEncoding::kCp437) {
      Cp437ToUtf8(line, converted);
      line = converted;
    }
    size_t i = line.find_first_not_of(' ');
    if (i == std::string_view::npos) continue;  // a blank line

    if (line[i] < '0' || line[i] > '9') {
      if (options.skip_unnumbered && previous < 0) {
        ++result.skipped_lines;
        continue;
      }
      return fail(LineFault::kNoLineNumber);
    }
    long number = 0;
    for (; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i)
      number = std::min<long>(number * 10 + (line[i] - '0'), kLargestLineNumber + 1);
    if (number > static_cast<long>(kLargestLineNumber)) return fail(LineFault::kLineNumberTooLarge);
    if (number <= previous) return fail(LineFault::kNotIncreasing);
    previous = number;
    if (i < line.size() && line[i] == ' ') ++i;

    content.clear();
    if (const std::optional<ContentFault> f =
            TokenizeContent(line.substr(i), index, options.dialect, upper, content))
      return fail(f->fault, f->character);
    const size_t record = content.size() + 5;
    if (record > kLargestRecord) return fail(LineFault::kRecordTooLong);
    // The length word counts the records and the end word (and one more for BASIC 128 and
    // 512); addresses must stay 16-bit too.
    const size_t body = file.size() - kProgramHeaderBytes + record + 2;
    if (LengthWord(options.dialect, body) < body || (by_address && start + body - 2 > 0xFFFF))
      return fail(LineFault::kProgramTooLarge);

    const size_t at = file.size();
    file.resize(at + 4);
    const size_t next = start + (at + record - kProgramHeaderBytes);
    PutWord(file, at, static_cast<uint16_t>(by_address ? next : record));
    PutWord(file, at + 2, static_cast<uint16_t>(number));
    file.insert(file.end(), content.begin(), content.end());
    file.push_back(0x00);
  }
  file.push_back(0x00);
  file.push_back(0x00);
  PutWord(file, 1, LengthWord(options.dialect, file.size() - kProgramHeaderBytes));
  result.file = options.protect ? Protect(file) : std::move(file);
  return result;
}

}  // namespace kvr
