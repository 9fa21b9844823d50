#include "transcode/tokenizer.h"

#include <gtest/gtest.h>

#include "core/cp437.h"
#include "program.h"
#include "transcode/detokenizer.h"
#include "transcode/listing.h"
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
  const Bytes want = {0xFF, 0x00, 0x14,                    // 19 bytes follow, and one
                      0x00, 0x06, 0x00, 0x0A, 0x80, 0x00,  // L = 6
                      0x00, 0x06, 0x00, 0x14, 0xAB, 0x00,  // blank line and leading blanks skipped
                      0x00, 0x05, 0x00, 0x41, 0x00,        // no content
                      0x00, 0x00};
  EXPECT_EQ(Hex(t.file), Hex(want));
  EXPECT_EQ(Hex(Tokenize("10 END\n20 PRINT\n65").file), Hex(want)) << "no line end at the end";
  EXPECT_EQ(Hex(Tokenize("10 END\r\r20 PRINT\r65").file), Hex(want)) << "CR, as the machine saves";
  EXPECT_EQ(Hex(Tokenize("10 END\r\n\n\r20 PRINT\n\r65").file), Hex(want)) << "mixed line ends";
  EXPECT_EQ(Hex(Tokenize("").file), Hex({0xFF, 0x00, 0x03, 0x00, 0x00}));
  TokenizeOptions basic10;
  basic10.dialect = Dialect::kBasic10Mo5;
  EXPECT_EQ(Hex(Tokenize("", basic10).file), Hex({0xFF, 0x00, 0x02, 0x00, 0x00}))
      << "BASIC 1.0 counts the bytes after the header, no more";
}

// The machine looks for a keyword only where no name is going on (table of real names).
TEST(Tokenize, KeywordsAndNames) {
  const LineCase cases[] = {
      {"TO after a letter", "LTOP=1", Chars("LTOP") + Bytes{0xD4, '1'}},
      {"REM after a letter does not start a comment", "PREMDIR=1:A=2",
       Chars("PREMDIR") + Bytes{0xD4, '1', ':', 'A', 0xD4, '2'}},
      {"names of real programs", "BUFDIR+LONG+PBLOC+ZONE+PALET+VERIF+TLOGO+CFN+CORSIC+LUOGO",
       Chars("BUFDIR") + Bytes{0xC7} + Chars("LONG") + Bytes{0xC7} + Chars("PBLOC") + Bytes{0xC7} +
           Chars("ZONE") + Bytes{0xC7} + Chars("PALET") + Bytes{0xC7} + Chars("VERIF") +
           Bytes{0xC7} + Chars("TLOGO") + Bytes{0xC7} + Chars("CFN") + Bytes{0xC7} +
           Chars("CORSIC") + Bytes{0xC7} + Chars("LUOGO")},
      {"a string name", "BIDON$=\"\"", Chars("BIDON$") + Bytes{0xD4, '"', '"'}},
      {"a mistyped keyword", "OLOR6", Chars("OLOR6")},
      {"digits inside a name", "A1TO=C1ON", Chars("A1TO") + Bytes{0xD4} + Chars("C1ON")},
      {"after a number", "FORI=1TO2", {0x81, 'I', 0xD4, '1', 0xBB, '2'}},
      {"after $ and .", "B$TO:A.TO", {'B', '$', 0xBB, ':', 'A', '.', 0xBB}},
      {"after a blank or a parenthesis", "Q=AORB:Q=A OR B:Q=(A)OR(B)",
       Chars("Q") + Bytes{0xD4} + Chars("AORB:Q") +
           Bytes{0xD4, 'A', ' ', 0xCD, ' ', 'B', ':', 'Q', 0xD4, '(', 'A', ')', 0xCD, '(', 'B',
                 ')'}},
      {"a keyword at the start of a name",
       "TOTAL=TOTO+ONE",
       {0xBB, 'T', 'A', 'L', 0xD4, 0xBB, 0xBB, 0xC7, 0x96, 'E'}},
      {"operators and the apostrophe after a letter",
       "A=B*C'X",
       {'A', 0xD4, 'B', 0xC9, 'C', ':', 0x8D, 'X'}},
      {"ELSE after a number",
       "IF A THEN 10ELSE20",
       {0x89, ' ', 'A', ' ', 0xC4, ' ', '1', '0', ':', 0x8F, '2', '0'}},
      {"ELSE after a letter is a name", "X=A1ELSE", Chars("X") + Bytes{0xD4} + Chars("A1ELSE")},
  };
  for (const auto& c : cases) {
    const Tokenized t = Tokenize("10 " + c.text + "\r\n");
    ASSERT_FALSE(t.error) << c.name << ": " << t.error->Describe();
    EXPECT_EQ(Hex(Content(t)), Hex(c.content)) << c.name;
  }
}

// ELSE and ' are stored after a colon of the tokenizer's own, a typed colon or not, and the
// listing hides that one colon.
TEST(Tokenize, ElseAndApostropheColons) {
  const struct {
    const char* text;
    Bytes content;
    const char* listed;
  } cases[] = {
      {"IF A THEN 1 ELSE 2",
       {0x89, ' ', 'A', ' ', 0xC4, ' ', '1', ' ', ':', 0x8F, ' ', '2'},
       "IF A THEN 1 ELSE 2"},
      {"IF A THEN 1:ELSE 2",
       {0x89, ' ', 'A', ' ', 0xC4, ' ', '1', ':', ':', 0x8F, ' ', '2'},
       "IF A THEN 1:ELSE 2"},
      {"A=1 'X", {'A', 0xD4, '1', ' ', ':', 0x8D, 'X'}, "A=1 'X"},
      {"A=1:'X", {'A', 0xD4, '1', ':', ':', 0x8D, 'X'}, "A=1:'X"},
      {"ELSE", {':', 0x8F}, "ELSE"},
  };
  for (const auto& c : cases) {
    const Tokenized t = Tokenize(std::string("10 ") + c.text);
    EXPECT_EQ(Hex(Content(t)), Hex(c.content)) << c.text;
    EXPECT_EQ(ListText(t.file).bytes, std::string("10 ") + c.listed + "\n") << c.text;
  }
}

TEST(Tokenize, DataRunsToTheColonButOnTheMo5) {
  TokenizeOptions o;
  o.dialect = Dialect::kBasic10Mo5;
  EXPECT_EQ(Hex(Content(Tokenize("10 DATA 1:PRINT 2", o))), Hex(Bytes{0x83} + Chars(" 1:PRINT 2")));
  for (Dialect d : {Dialect::kBasic512, Dialect::kBasic128, Dialect::kBasic10To7}) {
    o.dialect = d;
    EXPECT_EQ(Hex(Content(Tokenize("10 DATA 1:PRINT 2", o))),
              Hex(Bytes{0x83} + Chars(" 1:") + Bytes{0xAB, ' ', '2'}))
        << DialectName(d);
  }
}

TEST(Tokenize, UnnumberedLinesBeforeTheProgram) {
  const std::string listing = "\r\rTITLE\r  by someone\r10 END\r";
  const Tokenized refused = Tokenize(listing);
  ASSERT_TRUE(refused.error);
  EXPECT_EQ(refused.error->Describe(), "line 3: no line number");
  TokenizeOptions o;
  o.skip_unnumbered = true;
  const Tokenized t = Tokenize(listing, o);
  ASSERT_FALSE(t.error) << t.error->Describe();
  EXPECT_EQ(t.skipped_lines, 2u);
  EXPECT_EQ(Hex(t.file), Hex(Tokenize("10 END").file));
  const Tokenized after = Tokenize("10 END\rX\r", o);
  ASSERT_TRUE(after.error) << "only before the first numbered line";
  EXPECT_EQ(after.error->text_line, 2u);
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

// Every G2 character both ways, in UTF-8 and, where the page has it, in code page 437.
TEST(Tokenize, G2Characters) {
  const struct {
    const char* utf8;
    Bytes stored;       // after 16h
    const char* cp437;  // "" where code page 437 lacks it
  } cases[] = {
      {"£", {0x23}, "\x9C"},      {"§", {0x27}, ""},          {"←", {0x2C}, ""},
      {"↑", {0x2D}, ""},          {"→", {0x2E}, ""},          {"↓", {0x2F}, ""},
      {"°", {0x30}, "\xF8"},      {"±", {0x31}, "\xF1"},      {"÷", {0x38}, "\xF6"},
      {"¼", {0x3C}, "\xAC"},      {"½", {0x3D}, "\xAB"},      {"¾", {0x3E}, ""},
      {"Œ", {0x6A}, ""},          {"œ", {0x7A}, ""},          {"ß", {0x7B}, "\xE1"},
      {"à", {0x41, 'a'}, "\x85"}, {"é", {0x42, 'e'}, "\x82"}, {"ê", {0x43, 'e'}, "\x88"},
      {"ï", {0x48, 'i'}, "\x8B"}, {"ç", {0x4B, 'c'}, "\x87"}, {"À", {0x41, 'A'}, ""},
      {"É", {0x42, 'E'}, "\x90"}, {"Ê", {0x43, 'E'}, ""},     {"È", {0x41, 'E'}, ""},
      {"Ç", {0x4B, 'C'}, "\x80"}, {"Ü", {0x48, 'U'}, "\x9A"}, {"Ô", {0x43, 'O'}, ""},
  };
  TokenizeOptions utf8;
  utf8.encoding = TextEncoding::kUtf8;
  ListOptions cp437;
  cp437.encoding = TextEncoding::kCp437;
  for (const auto& c : cases) {
    const Bytes want = Bytes{'"', 0x16} + c.stored + Bytes{'"'};
    const std::string line = std::string("10 \"") + c.utf8 + "\"";
    const Tokenized t = Tokenize(line, utf8);
    ASSERT_FALSE(t.error) << c.utf8 << ": " << t.error->Describe();
    EXPECT_EQ(Hex(Content(t)), Hex(want)) << c.utf8;
    EXPECT_EQ(ListText(t.file).bytes, line + "\n") << c.utf8;
    const std::string page = ListText(t.file, cp437).bytes;
    if (*c.cp437) {
      EXPECT_EQ(page, std::string("10 \"") + c.cp437 + "\"\r\n") << c.utf8;
    }
    EXPECT_EQ(Hex(Tokenize(page).file), Hex(t.file)) << c.utf8 << ": " << Escaped(page);
  }
  // Outside strings too, and "$" and "#" typed are themselves.
  EXPECT_EQ(Hex(Content(Tokenize("10 REM Ça $#", utf8))),
            Hex(Bytes{0x8C, ' ', 0x16, 0x4B, 'C', 'a', ' ', '$', '#'}));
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
      {"NUL as an escape", "10 PRINT\"\\x00\"", 1, LineFault::kBadCharacter},
      {"a token as an escape", "10 A\\xBB", 1, LineFault::kTokenEscape},
      {"a token as an escape in a comment", "10 REM \\xC9", 1, LineFault::kTokenEscape},
      {"code page 437 letter the machine lacks", "10 PRINT\"\xC9\"", 1, LineFault::kBadCharacter},
      {"bad UTF-8", "10 PRINT\"\xE9\"", 1, LineFault::kNotUtf8, TextEncoding::kUtf8},
      {"UTF-8 character with no G2 code", "10 PRINT\"\xE2\x82\xAC\"", 1, LineFault::kBadCharacter,
       TextEncoding::kUtf8},
      {"UTF-8 overlong", "10 PRINT\"\xC1\x81\"", 1, LineFault::kNotUtf8, TextEncoding::kUtf8},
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
  TokenizeOptions utf8;
  utf8.encoding = TextEncoding::kUtf8;
  EXPECT_EQ(Tokenize("10 A\n20 PRINT\"\xE2\x82\xAC\"", utf8).error->Describe(),
            "line 2: \xE2\x82\xAC (U+20AC), which THOMSON BASIC has no code for");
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
