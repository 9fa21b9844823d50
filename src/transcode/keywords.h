#pragma once
// The THOMSON BASIC keyword table and the token mapping that names its entries.

#include <array>
#include <cstdint>
#include <string_view>

namespace kvr {

inline constexpr int kFirstKeyword = 128;
inline constexpr int kLastKeyword = 313;

// Entries 128-313, in token order. Entry 141 is the apostrophe, 236 a second "*"; only TAB(,
// SPC(, MIN( and MAX( carry their parenthesis.
// clang-format off
inline constexpr std::array<std::string_view, kLastKeyword - kFirstKeyword + 1> KeywordTable = {
    // 80h-ACh
    "END", "FOR", "NEXT", "DATA", "DIM", "READ", "LET", "GO",
    "RUN", "IF", "RESTORE", "RETURN", "REM", "'", "STOP", "ELSE",
    "TRON", "TROFF", "DEFSTR", "DEFINT", "DEFSNG", "DEFDBL", "ON", "WAIT",
    "ERROR", "RESUME", "AUTO", "DELETE", "LOCATE", "CLS", "CONSOLE", "PSET",
    "MOTOR", "SKIPF", "EXEC", "BEEP", "COLOR", "LINE", "BOX", "UNMASK",
    "ATTRB", "DEF", "POKE", "PRINT", "CONT",
    // ADh-E2h
    "LIST", "CLEAR", "INTERVAL", "KEY", "NEW", "SAVE", "LOAD", "MERGE",
    "OPEN", "CLOSE", "INPEN", "PEN", "PLAY", "TAB(", "TO", "SUB",
    "FN", "SPC(", "USING", "USR", "ERL", "ERR", "OFF", "THEN",
    "NOT", "STEP", "+", "-", "*", "/", "^", "AND",
    "OR", "XOR", "EQV", "IMP", "MOD", "@", ">", "=",
    "<", "DSKINI", "DSKO$", "KILL", "NAME", "FIELD", "LSET", "RSET",
    "PUT", "GET", "VERIFY", "DEVICE", "DIR", "FILES",
    // E3h-F8h
    "WRITE", "UNLOAD", "BACKUP", "COPY", "CIRCLE", "PAINT", "RESET", "RENUM",
    "SWAP", "*", "WINDOW", "PATTERN", "DO", "LOOP", "EXIT", "INMOUSE",
    "MOUSE", "CHAIN", "COMMON", "SEARCH", "FWD", "TURTLE",
    // FFh 80h-FFh AFh
    "SGN", "INT", "ABS", "FRE", "SQR", "LOG", "EXP", "COS",
    "SIN", "TAN", "PEEK", "LEN", "STR$", "VAL", "ASC", "CHR$",
    "EOF", "CINT", "CSNG", "CDBL", "FIX", "HEX$", "OCT$", "STICK",
    "STRIG", "GR$", "LEFT$", "RIGHT$", "MID$", "INSTR", "VARPTR", "RND",
    "INKEY$", "INPUT", "CSRLIN", "POINT", "SCREEN", "POS", "PTRIG", "DSKF",
    "CVI", "CVS", "CVD", "MKI$", "MKS$", "MKD$", "LOC", "LOF",
    // FFh B0h-FFh C0h
    "SPACE$", "STRING$", "DSKI$", "FKEY$", "MIN(", "MAX(", "ATN", "CRUNCH$",
    "MTRIG", "EVAL", "PALETTE", "BANK", "HEAD", "ROT", "SHOW", "ZOOM",
    "TRACE",
};
// clang-format on

// Pre: kFirstKeyword <= index <= kLastKeyword.
constexpr std::string_view Keyword(int index) {
  return KeywordTable[index - kFirstKeyword];
}

// The entry a one-byte token names, or 0 for F9h-FEh (FFh is the prefix of a two-byte token).
constexpr int SingleTokenEntry(uint8_t b) {
  return b >= 0x80 && b <= 0xF8 ? b : 0;
}

// The entry the pair FFh f names, or 0 when f is outside 80h-C0h.
constexpr int PrefixedTokenEntry(uint8_t f) {
  return f >= 0x80 && f <= 0xC0 ? f + 121 : 0;
}

}  // namespace kvr
