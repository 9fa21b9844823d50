// Our listings beside those of an independent THOMSON tool: MAME's imgtool and its thombas128
// filter decode the same tokenized programs, put on a THOMSON disk image.

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <sstream>

#include "harness/temp_folder.h"
#include "core/cp437.h"
#include "program.h"
#include "transcode/detokenizer.h"
#include "transcode/keywords.h"

namespace kvr {
namespace {

using test::Bytes;
using test::Chars;
using test::operator+;

class Imgtool : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::system("command -v imgtool >/dev/null 2>&1") != 0) GTEST_SKIP() << "no imgtool";
  }

  // imgtool's listing of the program, one text per line (UTF-8, no line end).
  std::vector<std::string> ImgtoolLines(const Bytes& program) {
    dir_.Write("prog.bas", std::string(program.begin(), program.end()));
    const std::string cmd = "cd '" + dir_.path().string() +
                            "' && imgtool create thom_fd x.fd >/dev/null 2>&1"
                            " && imgtool put thom_fd x.fd prog.bas PROG.BAS >/dev/null 2>&1"
                            " && imgtool get thom_fd x.fd PROG.BAS out.txt --filter=thombas128"
                            " >/dev/null 2>&1";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    std::istringstream in(dir_.Read("out.txt"));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  test::TempFolder dir_;
};

// Our listing in imgtool's terms: LF line ends, characters above 7Fh as UTF-8.
std::vector<std::string> OurLines(const Bytes& program) {
  const Listing listing = Detokenize(program);
  EXPECT_EQ(listing.outcome, Outcome::kFinished);
  std::vector<std::string> lines;
  std::string line;
  for (size_t i = 0; i < listing.bytes.size(); ++i) {
    const auto c = static_cast<uint8_t>(listing.bytes[i]);
    if (c == '\r' && i + 1 < listing.bytes.size() && listing.bytes[i + 1] == '\n') {
      lines.push_back(line);
      line.clear();
      ++i;
    } else if (c >= 0x80) {
      line += cp437::Glyph(c);
    } else {
      line += static_cast<char>(c);
    }
  }
  EXPECT_TRUE(line.empty()) << "every line ends with CR LF";
  return lines;
}

struct CrossCase {
  Bytes content;
  std::string ours;          // our line after the line number
  std::string imgtool = {};  // imgtool's, where the two differ by intent; empty: as ours
};

// Each case is one line of one program, numbered from 1.
void Compare(const std::vector<CrossCase>& cases, const std::vector<std::string>& ours,
             const std::vector<std::string>& theirs) {
  ASSERT_EQ(ours.size(), cases.size());
  ASSERT_EQ(theirs.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    const std::string n = std::to_string(i + 1) + " ";
    const auto& c = cases[i];
    EXPECT_EQ(ours[i], n + c.ours) << "line " << i + 1;
    EXPECT_EQ(theirs[i], n + (c.imgtool.empty() ? c.ours : c.imgtool)) << "line " << i + 1;
  }
}

Bytes ProgramOf(const std::vector<CrossCase>& cases) {
  std::vector<test::ProgramLine> lines;
  for (size_t i = 0; i < cases.size(); ++i)
    lines.push_back({static_cast<uint16_t>(i + 1), cases[i].content});
  return test::Program(lines);
}

// Every token alone on a line. The two tables differ in four entries.
TEST_F(Imgtool, EveryKeyword) {
  const std::map<int, std::string> theirs_differ = {
      {0xA1, "SKIP"}, {0xEC, "DENSITY"}, {0xF4, "CHAINE"}, {0xA7 + 121, "DSKL"}};
  std::vector<CrossCase> cases;
  for (int entry = kFirstKeyword; entry <= kLastKeyword; ++entry) {
    Bytes token = entry <= 0xF8 ? Bytes{static_cast<uint8_t>(entry)}
                                : Bytes{0xFF, static_cast<uint8_t>(entry - 121)};
    auto it = theirs_differ.find(entry);
    cases.push_back(
        {token, std::string(Keyword(entry)), it == theirs_differ.end() ? "" : it->second});
  }
  const Bytes program = ProgramOf(cases);
  Compare(cases, OurLines(program), ImgtoolLines(program));
}

TEST_F(Imgtool, ProgramLines) {
  const std::string e = "\x16";
  const std::vector<CrossCase> cases = {
      // The same listing.
      {{0x9D, ':', 0xAB, ' ', '"', 'B', 'o', 'n', 'j', 'o', 'u', 'r', '"', ':', 0x87, 0xBB, '1'},
       "CLS:PRINT \"Bonjour\":GOTO1"},
      {{0x81, ' ', 'I', 0xD4, '1', ' ', 0xBB, ' ', '1', '0', ' ', 0xC6, ' ', '2', ':', 0x82, 'I'},
       "FOR I=1 TO 10 STEP 2:NEXTI"},
      {Chars("A$") + Bytes{0xD4, 0xFF, 0x9A, '(', 'B', '$', ',', '3', ')', 0xC7, 0xFF, 0x8F, '(',
                           '6', '5', ')'},
       "A$=LEFT$(B$,3)+CHR$(65)"},
      {{0x89, ' ', 'A', 0xD3, 'B', ' ', 0xC4, ' ', 0xAB, ' ', '"', '*', '"', ' ', 0x8F, ' ', '5'},
       "IF A>B THEN PRINT \"*\" ELSE 5"},
      {{0xAB, 0xBA, '5', ')', ';', 0xFF, 0xB4, '1', ',', '2', ')'}, "PRINTTAB(5);MIN(1,2)"},
      {{0x87, 0xBC, '9', ':', 0x8B}, "GOSUB9:RETURN"},
      {{0x8C, ' ', 'r', 'e', 'm', 'a', 'r', 'q', 'u', 'e'}, "REM remarque"},
      // Accents: the same letters, ours in code page 437.
      {Chars("PRINT\"Caf" + e + "Be " + e + "Aa " + e + "Kc" + e + "Ci" + e + "Hu" + e + "Co" + e +
             "0\""),
       "PRINT\"Café à çîüô°\""},
      {Chars("A$=\"" + e + "Ae" + e + "Ce" + e + "He" + e + "Ca" + e + "Ha" + e + "Hi" + e + "Ho" +
             e + "Au" + e + "Cu\""),
       "A$=\"èêëâäïöùû\""},
      // Intended differences.
      // Bytes inside a string are copied by both; ours are read here as code page 437.
      {{0xAB, '"', 0xC9, 0xAB, '"', 0xC9}, "PRINT\"╔½\"*", "PRINT\"\xC9\xAB\"*"},
      {{0x9D, ':', 0x8D, 'c', 'o', 'm'}, "CLS'com", "CLS:'com"},
      {{'A', 0xF9, 'B'}, "AB", "A???B"},
      {{'A', 0xFF, 0xC1, 'B'}, "AB", "A???B"},
      {{'A', 0xFF, 0x7F, 'B'},
       "AB",
       "A\x7F"
       "B"},
      {Chars("\"" + e + "BE" + e + "Ai" + e + "#\""),
       "\"\x16"
       "BE\x16"
       "Ai\x16#\"",
       "\"\xC3\x89\xC3\xAC\xC2\xA3\""},
  };
  const Bytes program = ProgramOf(cases);
  Compare(cases, OurLines(program), ImgtoolLines(program));
}

}  // namespace
}  // namespace kvr
