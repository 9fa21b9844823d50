#include "transcode/dialects.h"

#include <array>

#include "transcode/keywords.h"

namespace kvr {

namespace {

// Tokens 80h-F8h and, after FFh, 80h-C0h; "" where the dialect has no keyword.
using Statements = std::array<std::string_view, 0xF8 - 0x80 + 1>;
using Functions = std::array<std::string_view, 0xC0 - 0x80 + 1>;

// clang-format off
constexpr Statements kTo7Statements = {
    // 80h
    "END", "FOR", "NEXT", "DATA", "DIM", "READ", "LET", "GO",
    "RUN", "IF", "RESTORE", "RETURN", "REM", "'", "STOP", "ELSE",
    // 90h
    "TRON", "TROFF", "DEFSTR", "DEFINT", "DEFSNG", "DEFDBL", "ON", "WAIT",
    "ERROR", "RESUME", "AUTO", "DELETE", "LOCATE", "CLS", "CONSOLE", "PSET",
    // A0h
    "MOTOR", "SKIPF", "EXEC", "BEEP", "COLOR", "LINE", "BOX", "UNMASK",
    "ATTRB", "DEF", "POKE", "PRINT", "CONT", "LIST", "CLEAR", "WHILE",
    // B0h
    "WHEN", "NEW", "SAVE", "LOAD", "MERGE", "OPEN", "CLOSE", "INPEN",
    "PEN", "PLAY", "TAB(", "TO", "SUB", "FN", "SPC(", "USING",
    // C0h
    "USR", "ERL", "ERR", "OFF", "THEN", "NOT", "STEP", "+",
    "-", "*", "/", "^", "AND", "OR", "XOR", "EQV",
    // D0h
    "IMP", "MOD", "@", ">", "=", "<", "DSKINI", "DSKO$",
    "KILL", "NAME", "FIELD", "LSET", "RSET", "PUT", "GET", "VERIFY",
    // E0h
    "DEVICE", "DIR", "FILES", "WRITE", "UNLOAD", "BACKUP", "COPY", "CIRCLE",
    "PAINT", "DRAW", "RENUM", "SWAP", "DENSITY",
};

constexpr Functions kTo7Functions = {
    // FFh 80h
    "SGN", "INT", "ABS", "FRE", "SQR", "LOG", "EXP", "COS",
    "SIN", "TAN", "PEEK", "LEN", "STR$", "VAL", "ASC", "CHR$",
    // FFh 90h
    "EOF", "CINT", "CSNG", "CDBL", "FIX", "HEX$", "OCT$", "STICK",
    "STRIG", "GR$", "LEFT$", "RIGHT$", "MID$", "INSTR", "VARPTR", "RND",
    // FFh A0h
    "INKEY$", "INPUT", "CSRLIN", "POINT", "SCREEN", "POS", "PTRIG", "DSKF",
    "CVI", "CVS", "CVD", "MKI$", "MKS$", "MKD$", "LOC", "LOF",
    // FFh B0h
    "SPACE$", "STRING$", "DSKI$",
};
// clang-format on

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
  for (Dialect d : {Dialect::kBasic128, Dialect::kBasic10To7, Dialect::kBasic10Mo5})
    if (name == DialectName(d)) return d;
  return std::nullopt;
}

std::string_view StatementKeyword(Dialect d, uint8_t b) {
  if (b < 0x80 || b > 0xF8) return "";
  switch (d) {
    case Dialect::kBasic128:
      return Keyword(b);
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
  return d == Dialect::kBasic128 ? LineLink::kRecordSize : LineLink::kNextAddress;
}

uint16_t ProgramStart(Dialect) {
  return 0x25A4;
}

}  // namespace kvr
