// Listing to program and back: the tokenizer and the detokenizer undo each other.

#include <gtest/gtest.h>

#include "program.h"
#include "transcode/detokenizer.h"
#include "transcode/dialects.h"
#include "transcode/tokenizer.h"

namespace kvr {
namespace {

using test::Bytes;
using test::Chars;
using test::Escaped;
using test::Program;
using test::operator+;

constexpr Dialect kDialects[] = {Dialect::kBasic128, Dialect::kBasic10To7, Dialect::kBasic10Mo5};

std::string Hex(const Bytes& b) {
  return Escaped(std::string(b.begin(), b.end()));
}

std::string ListingOf(const Bytes& program, Dialect d = Dialect::kBasic128) {
  const Listing l = Detokenize(program, d);
  EXPECT_EQ(l.outcome, Outcome::kFinished);
  return l.bytes;
}

Bytes ProgramOf(const std::string& listing, Dialect d = Dialect::kBasic128) {
  TokenizeOptions o;
  o.dialect = d;
  const Tokenized t = Tokenize(listing, o);
  EXPECT_FALSE(t.error) << t.error->Describe();
  return t.file;
}

// Every keyword of the dialect alone on a line and inside a statement, in the listing's form.
std::string EveryKeyword(Dialect d) {
  std::string listing;
  int n = 0;
  auto add = [&](std::string_view k) {
    if (k.empty()) return;
    listing += std::to_string(n += 10) + " " + std::string(k) + "\r\n";
    listing += std::to_string(n += 10) + " A=1:" + std::string(k) + " X\r\n";
  };
  for (int b = 0x80; b <= 0xF8; ++b) add(StatementKeyword(d, static_cast<uint8_t>(b)));
  for (int f = 0x80; f <= 0xC0; ++f) add(FunctionKeyword(d, static_cast<uint8_t>(f)));
  return listing;
}

TEST(RoundTrip, EveryKeywordOfEveryDialect) {
  for (Dialect d : kDialects) {
    const std::string listing = EveryKeyword(d);
    const Bytes program = ProgramOf(listing, d);
    EXPECT_EQ(Escaped(ListingOf(program, d)), Escaped(listing)) << DialectName(d);
    EXPECT_EQ(Hex(ProgramOf(ListingOf(program, d), d)), Hex(program)) << DialectName(d);
  }
}

// Each keyword alone becomes its own token, but for BASIC 128's second "*".
TEST(RoundTrip, EveryKeywordIsItsOwnToken) {
  for (Dialect d : kDialects) {
    auto check = [&](std::string_view k, const Bytes& token) {
      if (k.empty()) return;
      const Bytes p = ProgramOf("10 " + std::string(k), d);
      Bytes want = k == "'" ? Bytes{':'} + token : token;
      if (d == Dialect::kBasic128 && token == Bytes{0xEC}) want = {0xC9};
      EXPECT_EQ(Hex(Bytes(p.begin() + 7, p.end() - 3)), Hex(want)) << DialectName(d) << " " << k;
    };
    for (int b = 0x80; b <= 0xF8; ++b)
      check(StatementKeyword(d, static_cast<uint8_t>(b)), {static_cast<uint8_t>(b)});
    for (int f = 0x80; f <= 0xC0; ++f)
      check(FunctionKeyword(d, static_cast<uint8_t>(f)), {0xFF, static_cast<uint8_t>(f)});
  }
}

// Programs of the other tests, in the form the machine writes them.
TEST(RoundTrip, ProgramsAsTheMachineWritesThem) {
  const std::string e = "\x16";
  const std::vector<Bytes> contents = {
      {0xAB, ' ', 'A'},
      {0x9D, ':', 0xAB, ' ', '"', 'B', 'o', 'n', 'j', 'o', 'u', 'r', '"', ':', 0x87, 0xBB, '1'},
      {0x81, ' ', 'I', 0xD4, '1', ' ', 0xBB, ' ', '1', '0', ' ', 0xC6, ' ', '2', ':', 0x82, 'I'},
      Chars("A$") + Bytes{0xD4, 0xFF, 0x9A, '(', 'B', '$', ',', '3', ')', 0xC7, 0xFF, 0x8F, '(',
                          '6', '5', ')'},
      {0x89, ' ', 'A', 0xD3, 'B', ' ', 0xC4, ' ', 0xAB, ' ', '"', '*', '"', ' ', 0x8F, ' ', '5'},
      {0xAB, 0xBA, '5', ')', ';', 0xFF, 0xB4, '1', ',', '2', ')'},
      {0x8C, ' ', 'r', 'e', 'm', 'a', 'r', 'q', 'u', 'e'},
      Chars("\xAB\"Caf" + e + "Be " + e + "Aa " + e + "Kc" + e + "Ci" + e + "Hu" + e + "Co" + e +
            "0\""),
      {0xAB, '"', 0xC9, 0xAB, '"', 0xC9},  // bytes above 7Fh inside a string
      {0x9D, ':', 0x8D, 'c', 'o', 'm'},
      Chars("\"" + e + "BE" + e + "Ai" + e + "#\""),  // escapes that form no sequence
      {0x8C, ' ', 'c', 'r', 0x16, 'C', 'm', 'e', ' ', '"', 0xC9},
      {0x83, ' ', 'a', ',', '"', 'b', ':', '"', ':', 0xAB, ' ', 'A'},
      {':', 0x8D, ' ', 'c', 'o', 'm', 'p', 't', 'e'},
      {' ', 0x89, ' ', ' ', 'A', 0xC5},
      {},
  };
  std::vector<test::ProgramLine> lines;
  uint16_t n = 0;
  for (const Bytes& c : contents) lines.push_back({n += 10, c});
  lines.push_back({kLargestLineNumber, {0x80}});
  const Bytes program = Program(lines);
  const std::string listing = ListingOf(program);
  EXPECT_EQ(Hex(ProgramOf(listing)), Hex(program));
  EXPECT_EQ(Escaped(ListingOf(ProgramOf(listing))), Escaped(listing));
}

// Stored programs that cannot come back byte for byte, and what the listing turns them into.
TEST(RoundTrip, StoredFormsThatDoNotComeBack) {
  struct Case {
    const char* why;
    Bytes stored;
    Bytes back;
  } cases[] = {
      {"ECh is a second \"*\"; the tokenizer writes the first", {'2', 0xEC, '3'}, {'2', 0xC9, '3'}},
      {"bytes F9h-FEh name no keyword: the listing drops them", {'A', 0xF9, 'B'}, {'A', 'B'}},
      {"FFh C1h names no keyword", {'A', 0xFF, 0xC1, 'B'}, {'A', 'B'}},
      {"a keyword stored as plain letters is tokenized", {'T', 'O', 'N'}, {0xBB, 'N'}},
      {"lower case stored outside a string is upper-cased", {'a', 0xD4, '1'}, {'A', 0xD4, '1'}},
      {"an accented letter stored as one byte becomes its sequence",
       {'"', 0x82, '"'},
       {'"', 0x16, 'B', 'e', '"'}},
      {"an apostrophe stored without its colon gets one", {'A', 0x8D, 'x'}, {'A', ':', 0x8D, 'x'}},
      {"a 00h inside a line lists as nothing", {'A', 0x00, 'B'}, {'A', 'B'}},
  };
  for (const auto& c : cases) {
    const Bytes back = ProgramOf(ListingOf(Program({{10, c.stored}})));
    EXPECT_EQ(Hex(back), Hex(Program({{10, c.back}}))) << c.why;
  }
  // "?" is stored as PRINT, which can join the letters before it into another keyword when the
  // listing is read again, as on the machine.
  EXPECT_EQ(ListingOf(ProgramOf("10 EX?")), "10 EXPRINT\r\n");
  EXPECT_EQ(Hex(ProgramOf("10 EXPRINT")), Hex(Program({{10, {0xFF, 0x86, 'R', 0xFF, 0x81}}})));
  // Line numbers above the largest the machine accepts are listed, but not tokenized again.
  const Tokenized t = Tokenize(ListingOf(Program({{65535, {0x80}}})));
  ASSERT_TRUE(t.error);
  EXPECT_EQ(t.error->fault, LineFault::kLineNumberTooLarge);
}

// BASIC 1.0 chains its records by address: the listing walks them by their terminators.
TEST(RoundTrip, Basic10RecordsAreChainedByAddress) {
  for (Dialect d : {Dialect::kBasic10To7, Dialect::kBasic10Mo5}) {
    const Bytes p = ProgramOf("10 PRINT A\r\n20 END\r\n", d);
    const Bytes want = {0xFF, 0x00, 0x10,                               //
                        0x25, 0xAC, 0x00, 0x0A, 0xAB, ' ',  'A', 0x00,  // next at 25A4h + 8
                        0x25, 0xB2, 0x00, 0x14, 0x80, 0x00,             // then + 6
                        0x00, 0x00};
    EXPECT_EQ(Hex(p), Hex(want)) << DialectName(d);
    EXPECT_EQ(ListingOf(p, d), "10 PRINT A\r\n20 END\r\n");
  }
  TokenizeOptions at;
  at.dialect = Dialect::kBasic10Mo5;
  at.program_start = 0xFFF0;
  const Tokenized t = Tokenize("10 PRINT A\r\n20 PRINT B\r\n", at);
  ASSERT_TRUE(t.error);
  EXPECT_EQ(t.error->text_line, 2u) << "the second record would end past FFFFh";
  EXPECT_EQ(t.error->fault, LineFault::kProgramTooLarge);
}

}  // namespace
}  // namespace kvr
