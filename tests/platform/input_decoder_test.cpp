#include "platform/input_decoder.h"

#include <curses.h>
#include <gtest/gtest.h>

namespace kvr {
namespace {

TEST(KeyFromCurses, FunctionKeysBecomeScanCodes) {
  struct Case {
    int code;
    KeyPress want;
  } cases[] = {
      {KEY_UP, {0, 72}},     {KEY_DOWN, {0, 80}},   {KEY_LEFT, {0, 75}},      {KEY_RIGHT, {0, 77}},
      {KEY_HOME, {0, 71}},   {KEY_END, {0, 79}},    {KEY_PPAGE, {0, 73}},     {KEY_NPAGE, {0, 81}},
      {KEY_IC, {0, 82}},     {KEY_DC, {0, 83}},     {KEY_F(1), {0, 59}},      {KEY_F(10), {0, 68}},
      {KEY_F(11), {0, 133}}, {KEY_F(12), {0, 134}}, {KEY_BACKSPACE, {8, 14}},
  };
  for (const auto& c : cases) {
    auto k = KeyFromCurses(c.code, true);
    ASSERT_TRUE(k.has_value()) << c.code;
    EXPECT_EQ(*k, c.want) << c.code;
  }
  EXPECT_FALSE(KeyFromCurses(KEY_MOUSE, true).has_value());
}

TEST(KeyFromCurses, CharactersBecomeCodePage437) {
  EXPECT_EQ(KeyFromCurses('a', false)->ascii, 'a');
  EXPECT_EQ(KeyFromCurses(27, false)->ascii, 27);
  EXPECT_EQ(KeyFromCurses(13, false)->ascii, 13);
  EXPECT_EQ(KeyFromCurses(127, false)->ascii, 8);
  EXPECT_EQ(KeyFromCurses(0xE9, false)->ascii, 130);       // é
  EXPECT_EQ(KeyFromCurses(0xE7, false)->ascii, 0x87);      // ç
  EXPECT_FALSE(KeyFromCurses(0x20AC, false).has_value());  // € has no code
  EXPECT_FALSE(KeyFromCurses(0, false).has_value());
}

TEST(SgrMouseDecoder, PressDragReleaseAndChords) {
  SgrMouseDecoder d;
  struct Step {
    const char* body;
    int col, row;
    uint8_t buttons;
  } steps[] = {
      {"35;21;8M", 21, 8, 0},  // motion, no button
      {"0;11;6M", 11, 6, 1},   // left press
      {"32;12;6M", 12, 6, 1},  // drag with left
      {"2;12;6M", 12, 6, 3},   // right pressed too
      {"0;12;6m", 12, 6, 2},   // left released
      {"2;12;6m", 12, 6, 0},   // right released
      {"1;1;1M", 1, 1, 4},     // middle
      {"35;2;2M", 2, 2, 0},    // motion with none held clears
  };
  for (const auto& s : steps) {
    auto m = d.Decode(s.body);
    ASSERT_TRUE(m.has_value()) << s.body;
    EXPECT_EQ(*m, (MouseReport{s.col, s.row, s.buttons})) << s.body;
  }
}

TEST(SgrMouseDecoder, WheelAndMalformedReportsGiveNothing) {
  SgrMouseDecoder d;
  for (const char* body :
       {"64;1;1M", "65;1;1M", "", "0;1M", "0;1;1", "a;1;1M", "0;1;1;1M", "0;-1;1M", "0;1;1X"})
    EXPECT_FALSE(d.Decode(body).has_value()) << body;
}

}  // namespace
}  // namespace kvr
