// Listing to program and back: the tokenizer and the machine's listing undo each other.

#include <gtest/gtest.h>

#include "program.h"
#include "transcode/dialects.h"
#include "transcode/listing.h"
#include "transcode/tokenizer.h"

namespace kvr {
namespace {

using test::Bytes;
using test::Chars;
using test::Escaped;
using test::operator+;

std::string Hex(const Bytes& b) {
  return Escaped(std::string(b.begin(), b.end()));
}

// A BASIC 512 program as the machine saves it.
Bytes MachineProgram(const std::vector<test::ProgramLine>& lines) {
  return test::Program(lines, 1);
}

std::string ListingOf(const Bytes& program, Dialect d = Dialect::kBasic512) {
  ListOptions o;
  o.dialect = d;
  const Listing l = ListText(program, o);
  EXPECT_EQ(l.outcome, Outcome::kFinished);
  return l.bytes;
}

Bytes ProgramOf(const std::string& listing, Dialect d = Dialect::kBasic512) {
  TokenizeOptions o;
  o.dialect = d;
  o.encoding = TextEncoding::kUtf8;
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
    listing += std::to_string(n += 10) + " " + std::string(k) + "\n";
    listing += std::to_string(n += 10) + " A=1:" + std::string(k) + " X\n";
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

// Each keyword alone becomes its own token (ELSE and ' after their colon), but for BASIC 512's
// second "*".
TEST(RoundTrip, EveryKeywordIsItsOwnToken) {
  for (Dialect d : kDialects) {
    auto check = [&](std::string_view k, const Bytes& token) {
      if (k.empty()) return;
      const Bytes p = ProgramOf("10 " + std::string(k), d);
      Bytes want = k == "'" || k == "ELSE" ? Bytes{':'} + token : token;
      if (d == Dialect::kBasic512 && token == Bytes{0xEC}) want = {0xC9};
      EXPECT_EQ(Hex(Bytes(p.begin() + 7, p.end() - 3)), Hex(want)) << DialectName(d) << " " << k;
    };
    for (int b = 0x80; b <= 0xF8; ++b)
      check(StatementKeyword(d, static_cast<uint8_t>(b)), {static_cast<uint8_t>(b)});
    for (int f = 0x80; f <= 0xC0; ++f)
      check(FunctionKeyword(d, static_cast<uint8_t>(f)), {0xFF, static_cast<uint8_t>(f)});
  }
}

// Lines in the form the machine stores them come back byte for byte, length word included.
TEST(RoundTrip, ProgramsAsTheMachineWritesThem) {
  const std::vector<Bytes> contents = {
      {0xAB, ' ', 'A'},
      {0x9D, ':', 0xAB, ' ', '"', 'B', 'o', 'n', 'j', 'o', 'u', 'r', '"', ':', 0x87, 0xBB, '1'},
      {0x81, ' ', 'I', 0xD4, '1', ' ', 0xBB, ' ', '1', '0', ' ', 0xC6, ' ', '2', ':', 0x82, 'I'},
      Chars("A$") + Bytes{0xD4, 0xFF, 0x9A, '(', 'B', '$', ',', '3', ')', 0xC7, 0xFF, 0x8F, '(',
                          '6', '5', ')'},
      {0x89, ' ', 'A', 0xD3, 'B', ' ', 0xC4, ' ', 0xAB, ' ', '"', '*', '"', ' ', ':', 0x8F, ' ',
       '5'},
      {0x89, ' ', 'A', ' ', 0xC4, ' ', '1', ':', ':', 0x8F, ' ', '2'},  // ":ELSE" as typed
      Chars("LTOP") + Bytes{0xD4} + Chars("PREMDIR") + Bytes{0xC7} + Chars("A1TO"),
      {0xAB, 0xBA, '5', ')', ';', 0xFF, 0xB4, '1', ',', '2', ')'},
      {0x8C, ' ', 'r', 'e', 'm', 'a', 'r', 'q', 'u', 'e', ' ', 0x16, 0x42, 'e', 0x16, 0x30},
      Chars("\xAB\"Caf\x16"
            "Be \x16"
            "Aa \x16"
            "Kc\x16"
            "Ci\x16Hu\x16"
            "Co\x16"
            "0 \x16"
            "BE\x16"
            "AE\x16#\x16.\x16=\x16j\x16z\""),
      {0xAB, '"', 0xC9, 0x07, 0x7F, 0x00 + 0x01, '"'},  // bytes no character stands for
      {0x9D, ':', 0x8D, 'c', 'o', 'm'},
      Chars("\"\x16"
            "BB\x16\x16"
            "Ai\x16\x21\x16\""),                // G2 sequences with no character
      {0x16, 0x41, 'N', 'D', 0xD4, '1'},        // and one outside a string, before letters
      {0x16, ':', 0x8D, 'x'},                   // the apostrophe's colon after an unresolved 16h
      {0x83, ' ', 'A', 0x16, 0x16, ':', 0xAB},  // an escaped colon ends DATA
      Chars("\"\\x41 \\\\ \\\" \\"),            // backslashes that would read as escapes
      {0x83, ' ', 'a', ',', '"', 'b', ':', '"', ':', 0xAB, ' ', 'A'},
      {':', 0x8D, ' ', 'c', 'o', 'm', 'p', 't', 'e'},
      {' ', 0x89, ' ', ' ', 'A', ' ', 0xC5},
      {},
  };
  std::vector<test::ProgramLine> lines;
  uint16_t n = 0;
  for (const Bytes& c : contents) {
    lines.push_back({n += 10, c});
    const Bytes alone = MachineProgram({lines.back()});
    EXPECT_EQ(Hex(ProgramOf(ListingOf(alone))), Hex(alone)) << ListingOf(alone);
  }
  lines.push_back({kLargestLineNumber, {0x80}});
  const Bytes program = MachineProgram(lines);
  const std::string listing = ListingOf(program);
  EXPECT_EQ(Hex(ProgramOf(listing)), Hex(program)) << listing;
  EXPECT_EQ(Escaped(ListingOf(ProgramOf(listing))), Escaped(listing));
  for (Dialect d : {Dialect::kBasic10To7, Dialect::kBasic10Mo5}) {
    const Bytes basic10 = ProgramOf(listing, d);
    EXPECT_EQ(Escaped(ListingOf(basic10, d)), Escaped(listing)) << DialectName(d);
  }
}

// Stored programs that cannot come back byte for byte (no machine writes them), and what the
// listing turns them into.
TEST(RoundTrip, StoredFormsThatDoNotComeBack) {
  struct Case {
    const char* why;
    Bytes stored;
    Bytes back;
  } cases[] = {
      {"ECh is a second \"*\"; the tokenizer writes the first", {'2', 0xEC, '3'}, {'2', 0xC9, '3'}},
      {"bytes F9h-FEh name no keyword: the listing drops them", {'A', 0xF9, 'B'}, {'A', 'B'}},
      {"FFh C1h names no keyword", {'A', 0xFF, 0xC1, 'B'}, {'A', 'B'}},
      {"a keyword stored as plain letters at the start of a name is tokenized",
       {'T', 'O', 'N'},
       {0xBB, 'N'}},
      {"a token stored after a letter lists as letters, and stays letters",
       {'A', 0xBB, 0xD4, '1'},
       {'A', 'T', 'O', 0xD4, '1'}},
      {"lower case stored outside a string is upper-cased", {'a', 0xD4, '1'}, {'A', 0xD4, '1'}},
      {"an apostrophe stored without its colon gets one", {'A', 0x8D, 'x'}, {'A', ':', 0x8D, 'x'}},
      {"ELSE stored without its colon gets one", {'1', ' ', 0x8F, '2'}, {'1', ' ', ':', 0x8F, '2'}},
      {"16h 24h is \"$\", which is stored as itself", {'"', 0x16, '$', '"'}, {'"', '$', '"'}},
      {"a 00h inside a line lists as nothing", {'A', 0x00, 'B'}, {'A', 'B'}},
  };
  for (const auto& c : cases) {
    const Bytes back = ProgramOf(ListingOf(MachineProgram({{10, c.stored}})));
    EXPECT_EQ(Hex(back), Hex(MachineProgram({{10, c.back}}))) << c.why;
  }
  // "?" is stored as PRINT, which can join the letters before it into another keyword when the
  // listing is read again, as on the machine.
  EXPECT_EQ(ListingOf(ProgramOf("10 EX?")), "10 EXPRINT\n");
  EXPECT_EQ(Hex(ProgramOf("10 EXPRINT")),
            Hex(MachineProgram({{10, {0xFF, 0x86, 'R', 'I', 'N', 'T'}}})));
  // Line numbers above the largest the machine accepts are listed, but not tokenized again.
  const Tokenized t = Tokenize(ListingOf(MachineProgram({{65535, {0x80}}})));
  ASSERT_TRUE(t.error);
  EXPECT_EQ(t.error->fault, LineFault::kLineNumberTooLarge);
}

// BASIC 1.0 chains its records by address, from where each machine's program starts.
TEST(RoundTrip, Basic10RecordsAreChainedByAddress) {
  const struct {
    Dialect d;
    uint16_t start;
  } starts[] = {{Dialect::kBasic10Mo5, 0x25A4}, {Dialect::kBasic10To7, 0x65F5}};
  for (const auto& s : starts) {
    const Bytes p = ProgramOf("10 PRINT A\n20 END\n", s.d);
    auto word = [](unsigned w) {
      return Bytes{static_cast<uint8_t>(w >> 8), static_cast<uint8_t>(w)};
    };
    const Bytes want = Bytes{0xFF, 0x00, 0x10} + word(s.start + 8) +
                       Bytes{0x00, 0x0A, 0xAB, ' ', 'A', 0x00} + word(s.start + 14) +
                       Bytes{0x00, 0x14, 0x80, 0x00, 0x00, 0x00};
    EXPECT_EQ(Hex(p), Hex(want)) << DialectName(s.d);
    EXPECT_EQ(ListingOf(p, s.d), "10 PRINT A\n20 END\n");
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
