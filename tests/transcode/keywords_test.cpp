#include "transcode/keywords.h"

#include <gtest/gtest.h>

#include <optional>

namespace kvr {
namespace {

// The keyword a token names: one byte, or FFh and a second byte; nullopt when none.
std::optional<std::string_view> Decode(uint8_t b, uint8_t f = 0) {
  const int entry = b == 0xFF ? PrefixedTokenEntry(f) : SingleTokenEntry(b);
  if (entry == 0) return std::nullopt;
  return Keyword(entry);
}

TEST(KeywordTable, TokensNameTheirEntries) {
  struct Case {
    uint8_t b, f;
    const char* keyword;  // nullptr: names no entry
  } cases[] = {
      {0x80, 0, "END"},      {0xF8, 0, "TURTLE"},    {0xFF, 0x80, "SGN"},   {0xFF, 0xC0, "TRACE"},
      {0xC9, 0, "*"},        {0xEC, 0, "*"},         {0xBA, 0, "TAB("},     {0xBE, 0, "SPC("},
      {0xFF, 0xB4, "MIN("},  {0xFF, 0xB5, "MAX("},   {0x8D, 0, "'"},        {0x8C, 0, "REM"},
      {0x87, 0, "GO"},       {0xBB, 0, "TO"},        {0xBC, 0, "SUB"},      {0xAB, 0, "PRINT"},
      {0xAC, 0, "CONT"},     {0xAD, 0, "LIST"},      {0xE2, 0, "FILES"},    {0xE3, 0, "WRITE"},
      {0xC7, 0, "+"},        {0xD5, 0, "<"},         {0xFF, 0x84, "SQR"},   {0xFF, 0xA1, "INPUT"},
      {0xFF, 0xAF, "LOF"},   {0xFF, 0xB0, "SPACE$"}, {0xA1, 0, "SKIPF"},    {0xF4, 0, "CHAIN"},
      {0xFF, 0xA7, "DSKF"},  {0xF9, 0, nullptr},     {0xFE, 0, nullptr},    {0xFF, 0x7F, nullptr},
      {0xFF, 0xC1, nullptr}, {0xFF, 0x00, nullptr},  {0xFF, 0xFF, nullptr}, {0x7F, 0, nullptr},
  };
  for (const auto& c : cases) {
    auto got = Decode(c.b, c.f);
    if (c.keyword == nullptr) {
      EXPECT_FALSE(got.has_value()) << std::hex << int{c.b} << " " << int{c.f};
    } else {
      ASSERT_TRUE(got.has_value()) << std::hex << int{c.b} << " " << int{c.f};
      EXPECT_EQ(*got, c.keyword) << std::hex << int{c.b} << " " << int{c.f};
    }
  }
}

TEST(KeywordTable, EveryEntryIsAShortBareWord) {
  int with_parenthesis = 0;
  for (int i = kFirstKeyword; i <= kLastKeyword; ++i) {
    const std::string_view k = Keyword(i);
    EXPECT_GE(k.size(), 1u) << i;
    EXPECT_LE(k.size(), 8u) << i;
    for (char c : k) EXPECT_TRUE(c > ' ' && c < 0x7F && c != '"') << i << " " << k;
    with_parenthesis += k.find('(') != std::string_view::npos;
  }
  EXPECT_EQ(with_parenthesis, 4);
  // Every token byte reaches an entry, and every entry is reached by exactly one token.
  std::vector<int> reached(kLastKeyword + 1, 0);
  for (int b = 0; b < 256; ++b) reached[SingleTokenEntry(static_cast<uint8_t>(b))]++;
  for (int f = 0; f < 256; ++f) reached[PrefixedTokenEntry(static_cast<uint8_t>(f))]++;
  for (int i = kFirstKeyword; i <= kLastKeyword; ++i) EXPECT_EQ(reached[i], 1) << i;
  for (int i = 1; i < kFirstKeyword; ++i) EXPECT_EQ(reached[i], 0) << i;
}

}  // namespace
}  // namespace kvr
