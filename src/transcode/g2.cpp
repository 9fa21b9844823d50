#include "transcode/g2.h"

#include <array>

namespace kvr {

namespace {

struct Symbol {
  uint8_t code;
  char32_t c;
};

// 24h and 26h show "$" and "#", which the keyboard types as themselves.
constexpr std::array<Symbol, 17> kSymbols = {{
    {0x23, U'£'},
    {0x24, U'$'},
    {0x26, U'#'},
    {0x27, U'§'},
    {0x2C, U'←'},
    {0x2D, U'↑'},
    {0x2E, U'→'},
    {0x2F, U'↓'},
    {0x30, U'°'},
    {0x31, U'±'},
    {0x38, U'÷'},
    {0x3C, U'¼'},
    {0x3D, U'½'},
    {0x3E, U'¾'},
    {0x6A, U'Œ'},
    {0x7A, U'œ'},
    {0x7B, U'ß'},
}};

struct Accented {
  char32_t c;
  uint8_t diacritic;
  char letter;
};

// The Latin-1 letters that decompose into a letter and one of the five diacritics (41h grave,
// 42h acute, 43h circumflex, 48h diaeresis, 4Bh cedilla).
constexpr std::array<Accented, 45> kLetters = {{
    {0xC0, 0x41, 'A'}, {0xC1, 0x42, 'A'}, {0xC2, 0x43, 'A'}, {0xC4, 0x48, 'A'}, {0xC7, 0x4B, 'C'},
    {0xC8, 0x41, 'E'}, {0xC9, 0x42, 'E'}, {0xCA, 0x43, 'E'}, {0xCB, 0x48, 'E'}, {0xCC, 0x41, 'I'},
    {0xCD, 0x42, 'I'}, {0xCE, 0x43, 'I'}, {0xCF, 0x48, 'I'}, {0xD2, 0x41, 'O'}, {0xD3, 0x42, 'O'},
    {0xD4, 0x43, 'O'}, {0xD6, 0x48, 'O'}, {0xD9, 0x41, 'U'}, {0xDA, 0x42, 'U'}, {0xDB, 0x43, 'U'},
    {0xDC, 0x48, 'U'}, {0xDD, 0x42, 'Y'}, {0xE0, 0x41, 'a'}, {0xE1, 0x42, 'a'}, {0xE2, 0x43, 'a'},
    {0xE4, 0x48, 'a'}, {0xE7, 0x4B, 'c'}, {0xE8, 0x41, 'e'}, {0xE9, 0x42, 'e'}, {0xEA, 0x43, 'e'},
    {0xEB, 0x48, 'e'}, {0xEC, 0x41, 'i'}, {0xED, 0x42, 'i'}, {0xEE, 0x43, 'i'}, {0xEF, 0x48, 'i'},
    {0xF2, 0x41, 'o'}, {0xF3, 0x42, 'o'}, {0xF4, 0x43, 'o'}, {0xF6, 0x48, 'o'}, {0xF9, 0x41, 'u'},
    {0xFA, 0x42, 'u'}, {0xFB, 0x43, 'u'}, {0xFC, 0x48, 'u'}, {0xFD, 0x42, 'y'}, {0xFF, 0x48, 'y'},
}};

}  // namespace

char32_t G2Symbol(uint8_t code) {
  for (const Symbol& s : kSymbols)
    if (s.code == code) return s.c;
  return 0;
}

char32_t G2Letter(uint8_t diacritic, uint8_t letter) {
  for (const Accented& a : kLetters)
    if (a.diacritic == diacritic && static_cast<uint8_t>(a.letter) == letter) return a.c;
  return 0;
}

std::optional<G2Bytes> G2Of(char32_t c) {
  if (c < 0x80) return std::nullopt;
  // Latin-1 through a table made once (the tokenizer asks for every accented letter).
  static const std::array<G2Bytes, 0x100> kLatin1 = [] {
    std::array<G2Bytes, 0x100> t{};
    for (const Symbol& s : kSymbols)
      if (s.c < 0x100) t[s.c] = G2Bytes{1, {s.code, 0}};
    for (const Accented& a : kLetters)
      t[a.c] = G2Bytes{2, {a.diacritic, static_cast<uint8_t>(a.letter)}};
    return t;
  }();
  if (c < 0x100) {
    if (kLatin1[c].size == 0) return std::nullopt;
    return kLatin1[c];
  }
  for (const Symbol& s : kSymbols)
    if (s.c == c) return G2Bytes{1, {s.code, 0}};
  return std::nullopt;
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

}  // namespace kvr
