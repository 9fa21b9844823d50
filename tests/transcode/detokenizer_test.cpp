#include "transcode/detokenizer.h"

#include <gtest/gtest.h>

#include "core/cp437.h"
#include "program.h"

namespace kvr {
namespace {

using test::Bytes;
using test::Chars;
using test::Escaped;
using test::LineRecord;
using test::Program;
using test::operator+;

const Bytes kHeader = {0xFF, 0x00, 0x00};
const Bytes kEnd = {0x00, 0x00};

std::string Cp437(std::u8string_view text) {
  return cp437::FromUtf8(text);
}

struct Case {
  const char* name;
  Bytes file;
  std::string listing;
  Outcome outcome = Outcome::kFinished;
  int unknown_keywords = 0;
};

void Check(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    const Listing got = Detokenize(c.file);
    EXPECT_EQ(Escaped(got.bytes), Escaped(c.listing)) << c.name;
    EXPECT_EQ(got.outcome, c.outcome) << c.name;
    EXPECT_EQ(got.unknown_keywords, c.unknown_keywords) << c.name;
  }
}

// One line 10 with the given content.
Bytes Line10(const Bytes& content) {
  return Program({{10, content}});
}

TEST(Detokenize, Lines) {
  Check({
      {"header only", {0xFF, 0x12, 0x34, 0x00, 0x00}, ""},
      {"PRINT A", kHeader + Bytes{0x00, 0x08, 0x00, 0x0A, 0xAB, 0x20, 0x41, 0x00} + kEnd,
       "10 PRINT A\r\n"},
      {"colon dropped before the apostrophe", Line10({0xAB, ':', 0x8D, 'A'}), "10 PRINT'A\r\n"},
      {"colon kept before another keyword", Line10({'A', ':', 0xAB}), "10 A:PRINT\r\n"},
      {"colon and 8Dh kept inside a string", Line10({0xAB, '"', ':', 0x8D, '"'}),
       "10 PRINT\":\x8D\"\r\n"},
      {"line 65535", Program({{0xFFFF, {0x80}}}), "65535 END\r\n"},
      {"line 0", Program({{0, {0x80}}}), "0 END\r\n"},
      {"function token", Line10({'A', '=', 0xFF, 0x84, '(', '2', ')'}), "10 A=SQR(2)\r\n"},
      {"no space after TAB(", Line10({0xAB, 0xBA, '5', ')'}), "10 PRINTTAB(5)\r\n"},
      {"unknown pair", Line10({'A', 0xFF, 0xC1, 'B'}), "10 AB\r\n", Outcome::kFinished, 1},
      {"unknown byte", Line10({'A', 0xF9, 'B'}), "10 AB\r\n", Outcome::kFinished, 1},
      {"unknown bytes F9h-FEh", Line10({0xF9, 0xFA, 0xFB, 0xFC, 0xFD, 0xFE, 0xFF, 0x7F}), "10 \r\n",
       Outcome::kFinished, 7},
      {"C9h outside and inside a string", Line10({'2', 0xC9, '3', '"', 0xC9, '"', 0xC9}),
       "10 2*3\"\xC9\"*\r\n"},
      {"FFh inside a string is one byte", Line10({'"', 0xFF, 0x84, '"', 0xFF, 0x84}),
       "10 \"\xFF\x84\"SQR\r\n"},
      {"00h bytes give nothing", Line10({'A', 0x00, '"', 0x00, 'B', '"'}), "10 A\"B\"\r\n"},
      {"quote state starts outside on each line",
       Program({{10, {0xAB, '"', 'A'}}, {20, {'2', 0xC9, '2'}}}), "10 PRINT\"A\r\n20 2*2\r\n"},
      {"accents",
       Line10(Chars("A$=\"\x16"
                    "Bt\x16"
                    "Be\x16"
                    "0\"")),
       "10 A$=\"\x16"
       "Bt" +
           Cp437(u8"é°") + "\"\r\n"},
      {"accent escape at the end of the line",
       Line10(Chars("\"\x16"
                    "B")),
       "10 \"\x16"
       "B\r\n"},
      {"spacing is the stored spacing", Line10({' ', 0x89, ' ', ' ', 'A', 0xC5}),
       "10  IF  ANOT\r\n"},
  });
}

TEST(Detokenize, RecordsShorterThanTheirHeader) {
  // L below 6 leaves no room for content: the next byte is the terminator.
  Check({
      {"L = 5", kHeader + Bytes{0x00, 0x05, 0x00, 0x07, 0x00} + kEnd, "7 \r\n"},
      {"L = 1", kHeader + Bytes{0x00, 0x01, 0x00, 0x07, 0x00} + kEnd, "7 \r\n"},
      {"L negative", kHeader + Bytes{0x80, 0x00, 0x00, 0x07, 0x00} + kEnd, "7 \r\n"},
      {"L = FFFFh", kHeader + Bytes{0xFF, 0xFF, 0x00, 0x07, 0x00} + kEnd, "7 \r\n"},
      // L says the content ends at FFh: its second byte is the one after, here the 00h
      // terminator, and the next byte must then be 00h too.
      {"prefix as the last counted byte",
       kHeader + Bytes{0x00, 0x06, 0x00, 0x07, 0xFF, 0x84, 0x00} + kEnd, "7 SQR\r\n"},
  });
}

TEST(Detokenize, BadFiles) {
  const Bytes two_lines = Program({{10, {0x80}}, {20, {0x80}}});
  Bytes bad_second = two_lines;
  bad_second[3 + 6 + 5] = 0x01;  // terminator of line 20
  Bytes bad_first = two_lines;
  bad_first[3 + 5] = 0x3A;
  Check({
      {"empty file", {}, "", Outcome::kNotProgram},
      {"ASCII program", Chars("10 PRINT A\r\n"), "", Outcome::kNotProgram},
      {"protected program", {0xFE, 0x00, 0x00, 0x00, 0x00}, "", Outcome::kNotProgram},
      {"bad terminator after the first line", bad_second, "10 END\r\n20 END\r\n",
       Outcome::kBadTerminator},
      {"bad terminator on the first line", bad_first, "10 END\r\n", Outcome::kBadTerminator},
      {"no end-of-program word", kHeader + LineRecord(10, {0x80}), "10 END\r\n",
       Outcome::kCutShort},
      {"header cut", {0xFF, 0x00}, "", Outcome::kCutShort},
      {"mark alone", {0xFF}, "", Outcome::kCutShort},
  });
}

// Every cut of a valid program ends as cut short, with whole lines only, and never reads past
// the bytes it is given (the sanitizers watch the copy).
TEST(Detokenize, EveryCutKeepsTheWholeLinesBeforeIt) {
  const Bytes file = Program({{10, {0xAB, '"', 'A', '"', ':', 0x8D, 'B'}},
                              {20, {0xFF, 0x84, '(', '2', ')'}},
                              {30, {0x16, 'B', 'e', 0xF9}}});
  const Listing full = Detokenize(file);
  ASSERT_EQ(full.outcome, Outcome::kFinished);
  ASSERT_EQ(full.lines, 3);
  for (size_t n = 1; n < file.size(); ++n) {
    const Bytes cut(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(n));
    const Listing got = Detokenize(cut);
    EXPECT_EQ(got.outcome, Outcome::kCutShort) << n;
    EXPECT_EQ(full.bytes.compare(0, got.bytes.size(), got.bytes), 0) << n;
    EXPECT_TRUE(got.bytes.empty() || got.bytes.ends_with("\r\n")) << n;
    // Records of 12, 10 and 9 bytes after the 3-byte header.
    const int whole = (n >= 3 + 12) + (n >= 3 + 12 + 10) + (n >= 3 + 12 + 10 + 9);
    EXPECT_EQ(got.lines, whole) << n;
  }
}

TEST(ExpandAccents, Sequences) {
  const std::string e = "\x16";
  struct {
    std::string text;
    std::string want;
  } cases[] = {
      {e + "Be", Cp437(u8"é")},
      {e + "0", Cp437(u8"°")},
      {e + "0Ce", Cp437(u8"°") + "Ce"},
      {e + "aC", e + "aC"},  // "aC" straddles two pairs of the pair text
      {e + "eB", e + "eB"},
      {e + "BE", e + "BE"},            // capitals have no pair
      {"x" + e, "x" + e},              // escape last
      {"x" + e + "B", "x" + e + "B"},  // escape second to last
      {e + e + "Be", e + Cp437(u8"é")},
      {e + "Kc" + e + "Hu!", Cp437(u8"çü!")},
      {"Caf" + e + "Be " + e + "Ae", Cp437(u8"Café è")},
      {"", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Escaped(ExpandAccents(c.text)), Escaped(c.want)) << Escaped(c.text);

  const std::string_view pairs = "AaCaHaAeBeCeHeCiHiCoHoAuCuHuKc";
  const std::u8string_view letters = u8"àâäèéêëîïôöùûüç";
  const std::string cp437_letters = Cp437(letters);
  ASSERT_EQ(cp437_letters.size(), 15u);
  for (size_t k = 0; k < 15; ++k) {
    const std::string seq = e + std::string(pairs.substr(2 * k, 2));
    EXPECT_EQ(Escaped(ExpandAccents("<" + seq + ">")),
              Escaped("<" + cp437_letters.substr(k, 1) + ">"))
        << pairs.substr(2 * k, 2);
  }
}

// The pass as a rewrite in place, position by position, the text shrinking under it.
std::string ExpandInPlace(std::string text) {
  const std::string_view pairs = "AaCaHaAeBeCeHeCiHiCoHoAuCuHuKc";
  const std::string letters = cp437::FromUtf8(u8"àâäèéêëîïôöùûüç");
  const size_t n = text.size();
  for (size_t i = 0; i < n; ++i) {
    if (i >= text.size() || text[i] != '\x16') continue;
    if (i + 1 < text.size() && text[i + 1] == '0') {
      text.replace(i, 2, cp437::FromUtf8(u8"°"));
      continue;
    }
    if (i + 2 >= text.size()) continue;
    for (size_t k = 0; k < 15; ++k) {
      if (text.compare(i + 1, 2, pairs.substr(2 * k, 2)) == 0) {
        text.replace(i, 3, letters.substr(k, 1));
        break;
      }
    }
  }
  return text;
}

TEST(ExpandAccents, AgreesWithTheRewriteInPlace) {
  // Every text of up to five characters over an alphabet that forms pairs, non-pairs, the
  // degree sign and runs of escapes.
  const std::string alphabet =
      "\x16"
      "0BeaCK";
  std::vector<std::string> texts = {""};
  for (size_t len = 1, first = 0; len <= 5; ++len) {
    const size_t last = texts.size();
    for (size_t t = first; t < last; ++t)
      for (char c : alphabet) texts.push_back(texts[t] + c);
    first = last;
  }
  for (const auto& t : texts)
    ASSERT_EQ(Escaped(ExpandAccents(t)), Escaped(ExpandInPlace(t))) << Escaped(t);
}

}  // namespace
}  // namespace kvr
