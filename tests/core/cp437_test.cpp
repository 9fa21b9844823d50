#include "core/cp437.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <string>

namespace kvr {
namespace {

TEST(Cp437, EveryCodeSurvivesTheRoundTrip) {
  for (int c = 1; c < 256; ++c) {
    auto back = cp437::FromCodePoint(cp437::CodePoint(static_cast<uint8_t>(c)));
    ASSERT_TRUE(back.has_value()) << c;
    if (c != 0xFF) {  // FFh is the no-break space
      EXPECT_EQ(*back, c) << "code " << c;
    }
  }
  EXPECT_EQ(cp437::FromUtf8(std::string(cp437::Glyph(0xFF))), "\xFF");
}

TEST(Cp437, AgreesWithIconvOutsideThePictures) {
  iconv_t cd = iconv_open("UTF-8", "CP437");
  ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
  for (int c = 0x20; c < 256; ++c) {
    if (c == 0x7F) continue;  // iconv gives DEL, the PC shows a house
    char in[1] = {static_cast<char>(c)};
    char out[8] = {};
    char* ip = in;
    char* op = out;
    size_t il = 1, ol = sizeof out;
    ASSERT_NE(iconv(cd, &ip, &il, &op, &ol), static_cast<size_t>(-1));
    EXPECT_EQ(std::string(out, op), cp437::Glyph(static_cast<uint8_t>(c))) << "code " << c;
  }
  iconv_close(cd);
}

TEST(Cp437, PicturesOfControlCodes) {
  EXPECT_EQ(cp437::Glyph(0x01), "\u263A");
  EXPECT_EQ(cp437::Glyph(0x1F), "\u25BC");
  EXPECT_EQ(cp437::Glyph(0x7F), "\u2302");
}

TEST(Cp437, FrenchTextsConvert) {
  EXPECT_EQ(cp437::FromUtf8(u8"Décompactage"),
            "D\x82"
            "compactage");
  EXPECT_EQ(cp437::FromUtf8(u8"N°"), "N\xF8");
  EXPECT_EQ(cp437::FromUtf8(u8"▒▓░"), "\xB1\xB2\xB0");
  EXPECT_EQ(cp437::FromUtf8(u8"€"), "?");
}

}  // namespace
}  // namespace kvr
