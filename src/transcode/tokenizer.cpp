#include "transcode/tokenizer.h"

#include <algorithm>
#include <array>

#include "core/cp437.h"
#include "transcode/detokenizer.h"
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
  static const std::array<KeywordIndex, 3> indexes = {KeywordIndex(Dialect::kBasic128),
                                                      KeywordIndex(Dialect::kBasic10To7),
                                                      KeywordIndex(Dialect::kBasic10Mo5)};
  return indexes[static_cast<size_t>(d)];
}

// The accent sequence's two letters for a code page 437 byte, or nullptr.
const char* AccentPairOf(uint8_t c) {
  static constexpr char kDegreePair[] = {'0', 0};
  if (c == static_cast<uint8_t>(kDegreeSign)) return kDegreePair;
  const size_t k = kAccentLetters.find(static_cast<char>(c));
  return k == std::string_view::npos ? nullptr : kAccentPairs.data() + 2 * k;
}

// One UTF-8 line as code page 437 bytes; false when it is not valid UTF-8 or holds a character
// code page 437 has no code above 7Fh for.
bool Utf8ToCp437(std::string_view in, std::string& out) {
  out.clear();
  for (size_t i = 0; i < in.size();) {
    const auto lead = static_cast<uint8_t>(in[i]);
    if (lead < 0x80) {
      out += static_cast<char>(lead);
      ++i;
      continue;
    }
    size_t n = 0;
    char32_t u = 0;
    if ((lead & 0xE0) == 0xC0) {
      n = 1, u = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
      n = 2, u = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
      n = 3, u = lead & 0x07;
    } else {
      return false;
    }
    for (size_t k = 1; k <= n; ++k) {
      if (i + k >= in.size()) return false;
      const auto c = static_cast<uint8_t>(in[i + k]);
      if ((c & 0xC0) != 0x80) return false;
      u = u << 6 | (c & 0x3F);
    }
    static constexpr char32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
    if (u < kLeast[n] || u > 0x10FFFF || (u >= 0xD800 && u <= 0xDFFF)) return false;
    const std::optional<uint8_t> c = cp437::FromCodePoint(u);
    if (!c || *c < 0x80) return false;
    out += static_cast<char>(*c);
    i += n + 1;
  }
  return true;
}

constexpr uint8_t ToUpper(uint8_t c) {
  return c >= 'a' && c <= 'z' ? static_cast<uint8_t>(c - 'a' + 'A') : c;
}

// The content bytes of one statement text (code page 437); false on a character the record
// cannot hold.
bool TokenizeContent(std::string_view text, const KeywordIndex& index, std::string& upper,
                     std::vector<uint8_t>& out) {
  upper.resize(text.size());
  std::transform(text.begin(), text.end(), upper.begin(),
                 [](char c) { return static_cast<char>(ToUpper(static_cast<uint8_t>(c))); });
  enum class Part { kStatement, kData, kComment } part = Part::kStatement;
  // Switched by every quote stored, as the detokenizer does, comments and DATA included.
  bool in_string = false;
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<uint8_t>(text[i]);
    if (c == 0x00) return false;
    if (c >= 0x80) {
      if (const char* pair = AccentPairOf(c)) {
        out.push_back(kAccentEscape);
        out.push_back(static_cast<uint8_t>(pair[0]));
        if (pair[1] != 0) out.push_back(static_cast<uint8_t>(pair[1]));
      } else if (in_string) {
        out.push_back(c);
      } else {
        return false;  // would be listed as a keyword
      }
      ++i;
      continue;
    }
    if (c == '"') in_string = !in_string;
    if (in_string || c == '"' || part == Part::kComment) {
      out.push_back(c);
      ++i;
      continue;
    }
    if (part == Part::kData) {
      if (c == ':') part = Part::kStatement;
      out.push_back(c);
      ++i;
      continue;
    }
    const Token* t = c == '?' ? &index.print() : index.Match(std::string_view(upper).substr(i));
    if (t == nullptr) {
      out.push_back(ToUpper(c));
      ++i;
      continue;
    }
    if (t->word == "'") out.push_back(':');  // the listing drops it again
    out.insert(out.end(), t->bytes, t->bytes + t->size);
    if (t->word == "REM" || t->word == "'") part = Part::kComment;
    if (t->word == "DATA") part = Part::kData;
    i += c == '?' ? 1 : t->word.size();
  }
  return true;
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
    case LineFault::kBadCharacter:
      why = "a character that cannot be stored there";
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
  auto fail = [&](LineFault fault) {
    result.error = LineError{text_line, fault};
    return result;
  };

  for (size_t pos = 0; pos < listing.size();) {
    const size_t eol = std::min(listing.find('\n', pos), listing.size());
    std::string_view line = listing.substr(pos, eol - pos);
    pos = eol + 1;
    ++text_line;
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (options.encoding == TextEncoding::kUtf8) {
      if (!Utf8ToCp437(line, converted)) return fail(LineFault::kBadCharacter);
      line = converted;
    }
    size_t i = line.find_first_not_of(' ');
    if (i == std::string_view::npos) continue;  // a blank line

    if (line[i] < '0' || line[i] > '9') return fail(LineFault::kNoLineNumber);
    long number = 0;
    for (; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i)
      number = std::min<long>(number * 10 + (line[i] - '0'), kLargestLineNumber + 1);
    if (number > static_cast<long>(kLargestLineNumber)) return fail(LineFault::kLineNumberTooLarge);
    if (number <= previous) return fail(LineFault::kNotIncreasing);
    previous = number;
    if (i < line.size() && line[i] == ' ') ++i;

    content.clear();
    if (!TokenizeContent(line.substr(i), index, upper, content))
      return fail(LineFault::kBadCharacter);
    const size_t record = content.size() + 5;
    if (record > kLargestRecord) return fail(LineFault::kRecordTooLong);
    // The header word counts the records and the end word; addresses must stay 16-bit too.
    const size_t body = file.size() - kProgramHeaderBytes + record + 2;
    if (body > 0xFFFF || (by_address && start + body - 2 > 0xFFFF))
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
  PutWord(file, 1, static_cast<uint16_t>(file.size() - kProgramHeaderBytes));
  result.file = options.protect ? Protect(file) : std::move(file);
  return result;
}

}  // namespace kvr
