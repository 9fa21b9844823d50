#include "transcode/dialects.h"

#include <array>

#include "transcode/keywords.h"

namespace kvr {

namespace {

// Tokens 80h-F8h and, after FFh, 80h-C0h; "" where the dialect has no keyword.
using Statements = std::array<std::string_view, 0xF8 - 0x80 + 1>;
using Functions = std::array<std::string_view, 0xC0 - 0x80 + 1>;

constexpr Statements Basic128Statements() {
  Statements s{};
  for (int b = 0x80; b <= 0xF8; ++b) s[b - 0x80] = Keyword(b);
  s[0xEC - 0x80] = "DENSITY";
  return s;
}

constexpr Statements kBasic128Statements = Basic128Statements();

// BASIC 1.0 on the TO7: the shared statements up to ECh and functions up to FFh B2h, four
// statements its own.
constexpr Statements To7Statements() {
  Statements s{};
  for (int b = 0x80; b <= 0xEC; ++b) s[b - 0x80] = Keyword(b);
  s[0xAF - 0x80] = "WHILE";
  s[0xB0 - 0x80] = "WEND";
  s[0xE9 - 0x80] = "DRAW";
  s[0xEC - 0x80] = "DENSITY";
  return s;
}

constexpr Functions To7Functions() {
  Functions f{};
  for (int b = 0x80; b <= 0xB2; ++b) f[b - 0x80] = Keyword(PrefixedTokenEntry(b));
  return f;
}

constexpr Statements kTo7Statements = To7Statements();
constexpr Functions kTo7Functions = To7Functions();

constexpr Statements Mo5Statements() {
  Statements s = kTo7Statements;
  s[0x86 - 0x80] = "";  // LET
  s[0x95 - 0x80] = "";  // DEFDBL
  s[0x97 - 0x80] = "TUNE";
  s[0xA7 - 0x80] = "";  // UNMASK
  s[0xAF - 0x80] = "DOS";
  s[0xB0 - 0x80] = "";
  s[0xEC - 0x80] = "SEARCH";
  s[0xED - 0x80] = "DENSITY";
  return s;
}

constexpr Functions Mo5Functions() {
  Functions f = kTo7Functions;
  f[0x92 - 0x80] = "";  // CSNG
  f[0x93 - 0x80] = "";  // CDBL
  f[0x96 - 0x80] = "";  // OCT$
  return f;
}

constexpr Statements kMo5Statements = Mo5Statements();
constexpr Functions kMo5Functions = Mo5Functions();

}  // namespace

std::string_view DialectName(Dialect d) {
  switch (d) {
    case Dialect::kBasic512:
      return "512";
    case Dialect::kBasic128:
      return "128";
    case Dialect::kBasic10To7:
      return "1.0-to7";
    case Dialect::kBasic10Mo5:
      return "1.0-mo5";
  }
  return "";
}

std::optional<Dialect> ParseDialect(std::string_view name) {
  for (Dialect d : kDialects)
    if (name == DialectName(d)) return d;
  return std::nullopt;
}

std::string_view StatementKeyword(Dialect d, uint8_t b) {
  if (b < 0x80 || b > 0xF8) return "";
  switch (d) {
    case Dialect::kBasic512:
      return Keyword(b);
    case Dialect::kBasic128:
      return kBasic128Statements[b - 0x80];
    case Dialect::kBasic10To7:
      return kTo7Statements[b - 0x80];
    case Dialect::kBasic10Mo5:
      return kMo5Statements[b - 0x80];
  }
  return "";
}

std::string_view FunctionKeyword(Dialect d, uint8_t f) {
  if (f < 0x80 || f > 0xC0) return "";
  switch (d) {
    case Dialect::kBasic512:
    case Dialect::kBasic128:
      return Keyword(PrefixedTokenEntry(f));
    case Dialect::kBasic10To7:
      return kTo7Functions[f - 0x80];
    case Dialect::kBasic10Mo5:
      return kMo5Functions[f - 0x80];
  }
  return "";
}

LineLink LinkOf(Dialect d) {
  return d == Dialect::kBasic512 || d == Dialect::kBasic128 ? LineLink::kRecordSize
                                                            : LineLink::kNextAddress;
}

uint16_t ProgramStart(Dialect d) {
  return d == Dialect::kBasic10To7 ? 0x65F5 : 0x25A4;
}

uint16_t LengthWord(Dialect d, size_t body) {
  return static_cast<uint16_t>(LinkOf(d) == LineLink::kRecordSize ? body + 1 : body);
}

bool DataRunsToLineEnd(Dialect d) {
  return d == Dialect::kBasic10Mo5;
}

}  // namespace kvr
