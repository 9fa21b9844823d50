#include "transcode/dialects.h"

#include <gtest/gtest.h>

#include "program.h"
#include "transcode/detokenizer.h"
#include "transcode/protection.h"

namespace kvr {
namespace {

using test::Bytes;
using test::Escaped;
using test::operator+;

TEST(Dialects, NamesAndTheTokensWhereTheyDiffer) {
  for (Dialect d : kDialects) EXPECT_EQ(ParseDialect(DialectName(d)), d);
  EXPECT_EQ(ParseDialect("512"), Dialect::kBasic512);
  EXPECT_EQ(ParseDialect("128"), Dialect::kBasic128);
  EXPECT_FALSE(ParseDialect("1.0"));
  struct {
    Dialect d;
    int token;  // FFxxh for a function
    std::string_view keyword;
  } cases[] = {
      {Dialect::kBasic128, 0x97, "WAIT"},
      {Dialect::kBasic10To7, 0x97, "WAIT"},
      {Dialect::kBasic10Mo5, 0x97, "TUNE"},
      {Dialect::kBasic10Mo5, 0x86, ""},
      {Dialect::kBasic10To7, 0x86, "LET"},
      {Dialect::kBasic128, 0xAF, "INTERVAL"},
      {Dialect::kBasic10To7, 0xAF, "WHILE"},
      {Dialect::kBasic10Mo5, 0xAF, "DOS"},
      {Dialect::kBasic10To7, 0xEC, "DENSITY"},
      {Dialect::kBasic10Mo5, 0xEC, "SEARCH"},
      {Dialect::kBasic10Mo5, 0xED, "DENSITY"},
      {Dialect::kBasic10To7, 0xED, ""},
      {Dialect::kBasic128, 0xF8, "TURTLE"},
      {Dialect::kBasic10To7, 0xF8, ""},
      {Dialect::kBasic10To7, 0xA1, "SKIPF"},
      {Dialect::kBasic10To7, 0xFFA7, "DSKF"},
      {Dialect::kBasic10To7, 0xFFB2, "DSKI$"},
      {Dialect::kBasic10To7, 0xFFB3, ""},
      {Dialect::kBasic10Mo5, 0xFF92, ""},
      {Dialect::kBasic10To7, 0xFF92, "CSNG"},
      {Dialect::kBasic128, 0xFFC0, "TRACE"},
      {Dialect::kBasic10Mo5, 0xFFC0, ""},
      // The entries in which the ROMs' tables differ from BASIC 512's.
      {Dialect::kBasic512, 0xEC, "*"},
      {Dialect::kBasic128, 0xEC, "DENSITY"},
      {Dialect::kBasic512, 0xF4, "CHAIN"},
      {Dialect::kBasic128, 0xF4, "CHAIN"},
      {Dialect::kBasic512, 0xFFA7, "DSKF"},
      {Dialect::kBasic128, 0xFFA7, "DSKF"},
      {Dialect::kBasic10To7, 0xB0, "WEND"},
      {Dialect::kBasic10Mo5, 0xB0, ""},
      {Dialect::kBasic10Mo5, 0xA7, ""},
      {Dialect::kBasic10To7, 0xA7, "UNMASK"},
  };
  for (const auto& c : cases) {
    const auto b = static_cast<uint8_t>(c.token);
    EXPECT_EQ(c.token > 0xFF ? FunctionKeyword(c.d, b) : StatementKeyword(c.d, b), c.keyword)
        << DialectName(c.d) << " " << std::hex << c.token;
  }
}

// BASIC 1.0 records run to their terminator, whatever their first word holds.
TEST(Dialects, Basic10Records) {
  const Bytes header = {0xFF, 0x00, 0x00};
  struct {
    const char* name;
    Bytes file;
    std::string listing;
    Outcome outcome = Outcome::kFinished;
    int unknown = 0;
  } cases[] = {
      {"address link", header + Bytes{0x25, 0xAC, 0x00, 0x0A, 0x97, 'A', 0x00, 0x00, 0x00},
       "10 TUNEA\r\n"},
      {"any non-zero first word", header + Bytes{0x00, 0x01, 0x00, 0x0A, 'A', 'B', 0x00, 0, 0},
       "10 AB\r\n"},
      {"no keyword at 86h", header + Bytes{0x12, 0x34, 0x00, 0x01, 0x86, 'A', 0x00, 0, 0},
       "1 A\r\n", Outcome::kFinished, 1},
      {"prefix before the terminator",
       header + Bytes{0x12, 0x34, 0x00, 0x01, 'A', 0xFF, 0x00, 0, 0}, "1 A\r\n", Outcome::kFinished,
       1},
      {"00h inside a string ends the line too",
       header + Bytes{0x12, 0x34, 0x00, 0x01, '"', 0x00, 0x12, 0x34, 0x00, 0x02, 'B', 0x00, 0, 0},
       "1 \"\r\n2 B\r\n"},
      {"no terminator", header + Bytes{0x12, 0x34, 0x00, 0x01, 'A', 'B'}, "", Outcome::kCutShort},
  };
  for (const auto& c : cases) {
    const Listing l = Detokenize(c.file, Dialect::kBasic10Mo5);
    EXPECT_EQ(Escaped(l.bytes), Escaped(c.listing)) << c.name;
    EXPECT_EQ(l.outcome, c.outcome) << c.name;
    EXPECT_EQ(l.unknown_keywords, c.unknown) << c.name;
  }
}

TEST(Protection, EveryByteComesBack) {
  Bytes plain = {kProgramMark};
  for (int i = 0; i < 11 * 13 * 2; ++i) plain.push_back(static_cast<uint8_t>(i * 7));
  const Bytes protected_file = Protect(plain);
  EXPECT_EQ(protected_file[0], kProtectedMark);
  EXPECT_EQ(protected_file[1], plain[1]) << "the length word is kept";
  EXPECT_EQ(protected_file[2], plain[2]);
  EXPECT_NE(Bytes(protected_file.begin() + 3, protected_file.end()),
            Bytes(plain.begin() + 3, plain.end()));
  EXPECT_EQ(Unprotect(protected_file), plain);
  // Files of other kinds pass unchanged; a protected file cut inside its header keeps its bytes.
  EXPECT_EQ(Protect(Bytes{}), Bytes{});
  EXPECT_EQ(Protect(Bytes{0x41, 0x42}), (Bytes{0x41, 0x42}));
  EXPECT_EQ(Unprotect(Bytes{0x41, 0x42}), (Bytes{0x41, 0x42}));
  EXPECT_EQ(Unprotect(Bytes{kProtectedMark, 0x00}), (Bytes{kProgramMark, 0x00}));
  EXPECT_EQ(ListProgram(Protect(test::Program({{10, {0xAB}}}))).bytes, "10 PRINT\r\n");
}

}  // namespace
}  // namespace kvr
