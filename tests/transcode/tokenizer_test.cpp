#include "transcode/tokenizer.h"

#include <gtest/gtest.h>

#include "core/cp437.h"
#include "program.h"
#include "transcode/detokenizer.h"
#include "transcode/protection.h"

namespace kvr {
namespace {

using test::Bytes;
using test::Chars;
using test::Escaped;
using test::operator+;

std::string Hex(const Bytes& b) {
  return Escaped(std::string(b.begin(), b.end()));
}

// The content bytes of line 10, the only line of the listing.
Bytes Content(const Tokenized& t) {
  if (t.error || t.file.size() < 3 + 5 + 2) return {};
  return Bytes(t.file.begin() + 3 + 4, t.file.end() - 3);
}

struct LineCase {
  const char* name;
  std::string text;  // after "10 "
  Bytes content;
};

TEST(Tokenize, StatementText) {
  const std::string e = "\x82";  // é in code page 437
  const LineCase cases[] = {
      {"keyword, blank, name", "PRINT A", {0xAB, ' ', 'A'}},
      {"keywords glued to names",
       "FORI=1TO10:NEXTI",
       {0x81, 'I', 0xD4, '1', 0xBB, '1', '0', ':', 0x82, 'I'}},
      {"keyword inside a name", "TOTAL=1", {0xBB, 'T', 'A', 'L', 0xD4, '1'}},
      {"GOTO and GOSUB are GO, TO and SUB",
       "GOTO 20:GOSUB9",
       {0x87, 0xBB, ' ', '2', '0', ':', 0x87, 0xBC, '9'}},
      {"lower case outside strings", "print a", {0xAB, ' ', 'A'}},
      {"? is PRINT", "?A;\"?\"", {0xAB, 'A', ';', '"', '?', '"'}},
      {"string kept as typed", "PRINT\"print REM:'x\"", Bytes{0xAB} + Chars("\"print REM:'x\"")},
      {"accent in a string", "A$=\"caf" + e + "\"",
       Bytes{'A', '$', 0xD4} + Chars("\"caf\x16"
                                     "Be\"")},
      {"degree sign", "PRINT\"20\xF8\"",
       Bytes{0xAB} + Chars("\"20\x16"
                           "0\"")},
      {"other code page 437 letters copied in a string", "PRINT\"\xC9\"", {0xAB, '"', 0xC9, '"'}},
      {"REM kept as typed", "REM print: ?x caf" + e,
       Bytes{0x8C} + Chars(" print: ?x caf\x16"
                           "Be")},
      {"apostrophe stored after a colon", "CLS'com", {0x9D, ':', 0x8D, 'c', 'o', 'm'}},
      {"apostrophe first", "'x", {':', 0x8D, 'x'}},
      {"DATA items kept to the colon", "DATA abc, print ,\"x:y\":print",
       Bytes{0x83} + Chars(" abc, print ,\"x:y\":") + Bytes{0xAB}},
      {"function tokens",
       "A=SQR(2)+LEFT$(B$,1)",
       {'A', 0xD4, 0xFF, 0x84, '(', '2', ')', 0xC7, 0xFF, 0x9A, '(', 'B', '$', ',', '1', ')'}},
      {"INPUT is a function entry", "INPUT A", {0xFF, 0xA1, ' ', 'A'}},
      {"longest keyword first",
       "LOCATE:INTERVAL:DEFSTR:ERROR:DEF",
       {0x9C, ':', 0xAF, ':', 0x92, ':', 0x98, ':', 0xA9}},
      {"the first of the two *", "2*3", {'2', 0xC9, '3'}},
      {"parenthesis in the keyword",
       "PRINTTAB(5);MIN(1,2);TAB",
       {0xAB, 0xBA, '5', ')', ';', 0xFF, 0xB4, '1', ',', '2', ')', ';', 'T', 'A', 'B'}},
      {"blanks as typed", " IF  A ", {' ', 0x89, ' ', ' ', 'A', ' '}},
      {"empty statement", "", {}},
  };
  for (const auto& c : cases) {
    const Tokenized t = Tokenize("10 " + c.text + "\r\n");
    ASSERT_FALSE(t.error) << c.name << ": " << t.error->Describe();
    EXPECT_EQ(Hex(Content(t)), Hex(c.content)) << c.name;
  }
}

TEST(Tokenize, FileLayout) {
  const Tokenized t = Tokenize("10 END\n\n  20 PRINT\r\n65 \n");
  ASSERT_FALSE(t.error);
  const Bytes want = {0xFF, 0x00, 0x13,                    // 19 bytes follow
                      0x00, 0x06, 0x00, 0x0A, 0x80, 0x00,  // L = 6
                      0x00, 0x06, 0x00, 0x14, 0xAB, 0x00,  // blank line and leading blanks skipped
                      0x00, 0x05, 0x00, 0x41, 0x00,        // no content
                      0x00, 0x00};
  EXPECT_EQ(Hex(t.file), Hex(want));
  EXPECT_EQ(Hex(Tokenize("10 END\n20 PRINT\n65").file), Hex(want)) << "no line end at the end";
  EXPECT_EQ(Hex(Tokenize("").file), Hex({0xFF, 0x00, 0x02, 0x00, 0x00}));
}

TEST(Tokenize, LineNumbers) {
  auto number_of = [](std::string_view text) {
    const Tokenized t = Tokenize(text);
    EXPECT_FALSE(t.error) << text;
    return t.file.size() > 6 ? t.file[5] << 8 | t.file[6] : -1;
  };
  EXPECT_EQ(number_of("0 A"), 0);
  EXPECT_EQ(number_of("63999 A"), 63999);
  EXPECT_EQ(number_of("0063999 A"), 63999);
  EXPECT_EQ(number_of("7PRINT"), 7);
}

TEST(Tokenize, Utf8) {
  TokenizeOptions utf8;
  utf8.encoding = TextEncoding::kUtf8;
  const Tokenized t =
      Tokenize(reinterpret_cast<const char*>(u8"10 REM été\n20 PRINT\"╔°\"\n"), utf8);
  ASSERT_FALSE(t.error) << t.error->Describe();
  const Tokenized same = Tokenize("10 REM \x82t\x82\n20 PRINT\"\xC9\xF8\"\n");
  EXPECT_EQ(Hex(t.file), Hex(same.file));
}

struct ErrorCase {
  const char* name;
  std::string listing;
  size_t line;
  LineFault fault;
  TextEncoding encoding = TextEncoding::kCp437;
};

TEST(Tokenize, LinesThatCannotBeTokenized) {
  const std::string longest = "10 " + std::string(kLargestRecord - 5, 'A');
  ASSERT_FALSE(Tokenize(longest).error) << "a record of exactly the largest size";
  std::string too_big;
  for (int n = 1; n <= 300; ++n) too_big += std::to_string(n) + " " + std::string(240, 'A') + "\n";
  const ErrorCase cases[] = {
      {"no line number", "10 A\nPRINT A\n", 2, LineFault::kNoLineNumber},
      {"sign before the number", "-1 A", 1, LineFault::kNoLineNumber},
      {"number above the largest", "10 A\r\n64000 B\r\n", 2, LineFault::kLineNumberTooLarge},
      {"number far above", "99999999999999999999 B", 1, LineFault::kLineNumberTooLarge},
      {"number going down", "20 A\n10 B", 2, LineFault::kNotIncreasing},
      {"number repeated", "10 A\n\n10 B", 3, LineFault::kNotIncreasing},
      {"record one byte too long", longest + "A", 1, LineFault::kRecordTooLong},
      // Records of 245 bytes: 267 of them and the end word fit in 65535 bytes.
      {"program beyond 64 KB", too_big, 268, LineFault::kProgramTooLarge},
      {"letter above 7Fh outside a string", "10 A\xC9", 1, LineFault::kBadCharacter},
      {"letter above 7Fh in a comment", "10 REM \xC9", 1, LineFault::kBadCharacter},
      {"NUL", std::string("10 A\0B", 6), 1, LineFault::kBadCharacter},
      {"bad UTF-8", "10 PRINT\"\xE9\"", 1, LineFault::kBadCharacter, TextEncoding::kUtf8},
      {"UTF-8 without a code page 437 letter", "10 PRINT\"\xE2\x82\xAC\"", 1,
       LineFault::kBadCharacter, TextEncoding::kUtf8},
      {"UTF-8 overlong", "10 PRINT\"\xC1\x81\"", 1, LineFault::kBadCharacter, TextEncoding::kUtf8},
  };
  for (const auto& c : cases) {
    TokenizeOptions o;
    o.encoding = c.encoding;
    const Tokenized t = Tokenize(c.listing, o);
    ASSERT_TRUE(t.error) << c.name;
    EXPECT_EQ(t.error->text_line, c.line) << c.name;
    EXPECT_EQ(t.error->fault, c.fault) << c.name << ": " << t.error->Describe();
    EXPECT_TRUE(t.file.empty()) << c.name << ": nothing is written";
  }
  EXPECT_EQ(Tokenize("10 A\n5 B").error->Describe(),
            "line 2: line number not above the previous one");
}

TEST(Tokenize, ProtectedOnRequest) {
  const std::string listing = "10 PRINT\"A\"\r\n20 GOTO10\r\n";
  TokenizeOptions o;
  o.protect = true;
  const Tokenized p = Tokenize(listing, o);
  const Tokenized plain = Tokenize(listing);
  ASSERT_FALSE(p.error);
  ASSERT_EQ(p.file.size(), plain.file.size());
  EXPECT_EQ(p.file[0], kProtectedMark);
  EXPECT_EQ(Hex(Unprotect(p.file)), Hex(plain.file));
  EXPECT_EQ(ListProgram(p.file).bytes, listing);
}

}  // namespace
}  // namespace kvr
