#include "transcode/tokenizer.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "core/cp437.h"
#include "transcode/detokenizer.h"
#include "transcode/g2.h"
#include "transcode/protection.h"

namespace kvr {

namespace {

constexpr char Upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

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
    std::vector<Token> all;
    auto add = [&](std::string_view w, uint8_t b0, uint8_t b1, uint8_t size) {
      if (!w.empty()) all.push_back({w, {b0, b1}, size});
    };
    for (int b = 0x80; b <= 0xF8; ++b)
      add(StatementKeyword(d, static_cast<uint8_t>(b)), static_cast<uint8_t>(b), 0, 1);
    for (int f = 0x80; f <= 0xC0; ++f)
      add(FunctionKeyword(d, static_cast<uint8_t>(f)), 0xFF, static_cast<uint8_t>(f), 2);
    // By their first two characters, then longest first; among words of one length the lower
    // token first (so "*" is C9h, never the second "*" at ECh of BASIC 512). A one-character
    // word shares its first character with no longer one.
    for (const Token& t : all) {
      if (t.word.size() > 1) {
        words_.push_back(t);
      } else {
        singles_.push_back(t);
        if (single_[Index(t.word[0])] == 0) single_[Index(t.word[0])] = singles_.size();
      }
    }
    std::stable_sort(words_.begin(), words_.end(), [](const Token& a, const Token& b) {
      const size_t ka = Pair(a.word[0], a.word[1]), kb = Pair(b.word[0], b.word[1]);
      return ka != kb ? ka < kb : a.word.size() > b.word.size();
    });
    size_t at = 0;
    for (size_t key = 0; key < kPairs; ++key) {
      first_of_[key] = static_cast<uint16_t>(at);
      while (at < words_.size() && Pair(words_[at].word[0], words_[at].word[1]) == key) ++at;
    }
    first_of_[kPairs] = static_cast<uint16_t>(at);
    print_ = Find("PRINT");
  }

  // The keyword that starts `text`, in either case, if any.
  const Token* Match(std::string_view text) const {
    if (text.size() >= 2) {
      const size_t key = Pair(Upper(text[0]), Upper(text[1]));
      for (size_t k = first_of_[key]; k < first_of_[key + 1]; ++k) {
        const std::string_view w = words_[k].word;
        if (w.size() > text.size()) continue;
        size_t j = 2;
        while (j < w.size() && Upper(text[j]) == w[j]) ++j;
        if (j == w.size()) return &words_[k];
      }
    }
    const size_t s = single_[Index(text[0])];
    return s ? &singles_[s - 1] : nullptr;
  }
  const Token& print() const { return *print_; }

 private:
  // Characters 20h-5Fh (text upper-cased), 64 of them; any other gives the last slot, which no
  // keyword uses.
  static constexpr size_t Index(char c) {
    const auto u = static_cast<uint8_t>(c);
    return u >= 0x20 && u < 0x60 ? u - 0x20u : 63u;
  }
  static constexpr size_t Pair(char a, char b) { return Index(a) * 64 + Index(b); }
  static constexpr size_t kPairs = 64 * 64;

  const Token* Find(std::string_view word) const {
    const Token* t = Match(word);
    return t && t->word == word ? t : nullptr;
  }

  std::vector<Token> words_;    // two characters or more, grouped by their first two
  std::vector<Token> singles_;  // one character
  std::array<uint16_t, kPairs + 1> first_of_{};
  std::array<size_t, 64> single_{};  // 1-based in singles_, 0 for none
  const Token* print_ = nullptr;
};

const KeywordIndex& IndexOf(Dialect d) {
  // Immutable once built, on first use.
  static const std::array<KeywordIndex, 4> indexes = {
      KeywordIndex(Dialect::kBasic512), KeywordIndex(Dialect::kBasic128),
      KeywordIndex(Dialect::kBasic10To7), KeywordIndex(Dialect::kBasic10Mo5)};
  return indexes[static_cast<size_t>(d)];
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
// `stored` to `end` are the line's bytes so far.
std::optional<uint8_t> EscapedByte(std::string_view text, size_t i, const uint8_t* stored,
                                   const uint8_t* end) {
  if (i + 3 >= text.size() || text[i + 1] != 'x') return std::nullopt;
  const int hi = HexValue(text[i + 2]), lo = HexValue(text[i + 3]);
  if (hi < 0 || lo < 0) return std::nullopt;
  const auto b = static_cast<uint8_t>(hi << 4 | lo);
  const bool after_g2 = end > stored && end[-1] == kG2Escape;
  if (b >= 0x20 && b < 0x7F && !after_g2) return std::nullopt;
  return b;
}

struct ContentFault {
  LineFault fault = LineFault::kBadCharacter;
  char32_t character = 0;
};

// The content bytes of one statement text (UTF-8), appended to `out`, where they start at
// `from`; the fault when it holds what the record cannot.
std::optional<ContentFault> TokenizeContent(std::string_view text, const KeywordIndex& index,
                                            Dialect dialect, std::vector<uint8_t>& out,
                                            size_t from) {
  const bool data_to_line_end = DataRunsToLineEnd(dialect);
  enum class Part { kStatement, kData, kComment } part = Part::kStatement;
  // Switched by every quote stored, as the detokenizer does, comments and DATA included.
  bool in_string = false;
  // A name is going on: after a letter stored as such, and the digits that follow it.
  bool in_name = false;
  // Written through a pointer into room for the most a text can take (two bytes a character,
  // for ' and its colon), trimmed at the end.
  const size_t base = out.size();
  out.resize(base + 2 * text.size());
  uint8_t* w = out.data() + base;
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<uint8_t>(text[i]);
    if (c == 0x00) return ContentFault{LineFault::kBadCharacter, 0};
    if (c == '\\' && i + 1 < text.size()) {
      if (text[i + 1] == '\\') {
        *w++ = '\\';
        in_name = false;
        i += 2;
        continue;
      }
      if (const std::optional<uint8_t> b = EscapedByte(text, i, out.data() + from, w)) {
        if (*b == 0x00) return ContentFault{LineFault::kBadCharacter, 0};
        // Outside a string such a byte is a token, which the listing shows as its word.
        if (*b >= 0x80 && !in_string) return ContentFault{LineFault::kTokenEscape, 0};
        *w++ = *b;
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
      *w++ = kG2Escape;
      w = std::copy(g2->bytes, g2->bytes + g2->size, w);
      in_name = IsLetter(g2->bytes[g2->size - 1]);
      i += n;
      continue;
    }
    if ((in_string || part == Part::kComment) && c != '"') {
      // A run of bytes that stand for themselves, copied at once.
      size_t j = i;
      while (j < text.size()) {
        const auto d = static_cast<uint8_t>(text[j]);
        if (d == 0x00 || d == '"' || d == '\\' || d >= 0x80) break;
        ++j;
      }
      if (j > i) {
        w = std::copy(text.begin() + i, text.begin() + j, w);
        in_name = false;
        i = j;
        continue;
      }
    }
    if (c == '"') in_string = !in_string;
    if (in_string || c == '"' || part == Part::kComment) {
      *w++ = c;
      in_name = false;
      ++i;
      continue;
    }
    if (part == Part::kData) {
      if (c == ':' && !data_to_line_end) part = Part::kStatement;
      *w++ = c;
      in_name = false;
      ++i;
      continue;
    }
    if (IsDigit(c) || (in_name && IsLetter(c))) {
      // The rest of a name or number, at once.
      size_t j = i;
      while (j < text.size()) {
        const auto d = static_cast<uint8_t>(text[j]);
        if (!IsDigit(d) && !(in_name && IsLetter(d))) break;
        *w++ = ToUpper(d);
        ++j;
      }
      i = j;
      continue;
    }
    const Token* t = c == '?' ? &index.print() : index.Match(text.substr(i));
    if (t == nullptr) {
      *w++ = ToUpper(c);
      in_name = IsLetter(c);
      ++i;
      continue;
    }
    if (t->word == "'" || t->word == "ELSE") *w++ = ':';  // the listing hides it
    w = std::copy(t->bytes, t->bytes + t->size, w);
    in_name = false;
    if (t->word == "REM" || t->word == "'") part = Part::kComment;
    if (t->word == "DATA") part = Part::kData;
    i += c == '?' ? 1 : t->word.size();
  }
  out.resize(static_cast<size_t>(w - out.data()));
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
  file.reserve(std::min(listing.size(), size_t{0x10000}) + kProgramHeaderBytes);
  std::string converted;
  long previous = -1;
  size_t text_line = 0;
  auto fail = [&](LineFault fault, char32_t character = 0) {
    result.error = LineError{text_line, fault, character};
    return result;
  };

  for (size_t pos = 0; pos < listing.size();) {
    // CR, LF and CR LF all end a line: the machine saves its listings with CR.
    const char* from = listing.data() + pos;
    const size_t left = listing.size() - pos;
    const auto* lf = static_cast<const char*>(std::memchr(from, '\n', left));
    const size_t to_lf = lf ? static_cast<size_t>(lf - from) : left;
    const auto* cr = static_cast<const char*>(std::memchr(from, '\r', to_lf));
    const size_t eol = pos + (cr ? static_cast<size_t>(cr - from) : to_lf);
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

    // The content goes straight after its record's header, filled in once its size is known.
    const size_t at = file.size();
    file.resize(at + 4);
    if (const std::optional<ContentFault> f =
            TokenizeContent(line.substr(i), index, options.dialect, file, at + 4))
      return fail(f->fault, f->character);
    const size_t record = file.size() - at + 1;
    if (record > kLargestRecord) return fail(LineFault::kRecordTooLong);
    // The length word counts the records and the end word (and one more for BASIC 128 and
    // 512); addresses must stay 16-bit too.
    const size_t body = at - kProgramHeaderBytes + record + 2;
    if (LengthWord(options.dialect, body) < body || (by_address && start + body - 2 > 0xFFFF))
      return fail(LineFault::kProgramTooLarge);

    const size_t next = start + (at + record - kProgramHeaderBytes);
    PutWord(file, at, static_cast<uint16_t>(by_address ? next : record));
    PutWord(file, at + 2, static_cast<uint16_t>(number));
    file.push_back(0x00);
  }
  file.push_back(0x00);
  file.push_back(0x00);
  PutWord(file, 1, LengthWord(options.dialect, file.size() - kProgramHeaderBytes));
  result.file = options.protect ? Protect(file) : std::move(file);
  return result;
}

}  // namespace kvr
