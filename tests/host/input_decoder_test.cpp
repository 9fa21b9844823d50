/*
 * Checks the translation of terminal input into PC keys and mouse states. Curses codes and raw
 * escape sequences both end as the same KeyPress, an ASCII value and a scan code, so the sequence
 * test takes its expected keys from KeyFromCurses instead of repeating them. The mouse decoder
 * remembers held buttons from one report to the next, so its reports must be fed in order to a
 * single instance. Input without a meaning gives an empty optional.
 */
#include "host/input_decoder.h"

#include <curses.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

namespace kvr {
namespace {

// ASCII 0 marks a key known by its scan code alone; Backspace has both values. The codes can't
// come from one offset: F1 to F10 run from 59 to 68, but F11 jumps to 133.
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
  // DEL becomes 8, the ASCII value KEY_BACKSPACE has above, so both forms of the key act alike.
  EXPECT_EQ(KeyFromCurses(127, false)->ascii, 8);
  EXPECT_EQ(KeyFromCurses(0xE9, false)->ascii, 130);       // é
  EXPECT_EQ(KeyFromCurses(0xE7, false)->ascii, 0x87);      // ç
  EXPECT_FALSE(KeyFromCurses(0x20AC, false).has_value());  // € has no code
  // Zero is refused because an ASCII value of 0 already means a scan-code key.
  EXPECT_FALSE(KeyFromCurses(0, false).has_value());
}

TEST(VtKeySequences, EveryFormGivesTheKeyOfItsTerminfoForm) {
  struct Case {
    std::string_view seq;
    int code;
  } cases[] = {
      {"\x1b[A", KEY_UP},      {"\x1bOA", KEY_UP},      {"\x1b[B", KEY_DOWN},
      {"\x1bOB", KEY_DOWN},    {"\x1b[C", KEY_RIGHT},   {"\x1bOC", KEY_RIGHT},
      {"\x1b[D", KEY_LEFT},    {"\x1bOD", KEY_LEFT},    {"\x1b[H", KEY_HOME},
      {"\x1bOH", KEY_HOME},    {"\x1b[1~", KEY_HOME},   {"\x1b[7~", KEY_HOME},
      {"\x1b[F", KEY_END},     {"\x1bOF", KEY_END},     {"\x1b[4~", KEY_END},
      {"\x1b[8~", KEY_END},    {"\x1b[2~", KEY_IC},     {"\x1b[3~", KEY_DC},
      {"\x1b[5~", KEY_PPAGE},  {"\x1b[6~", KEY_NPAGE},  {"\x1b[11~", KEY_F(1)},
      {"\x1bOP", KEY_F(1)},    {"\x1b[12~", KEY_F(2)},  {"\x1bOQ", KEY_F(2)},
      {"\x1b[13~", KEY_F(3)},  {"\x1bOR", KEY_F(3)},    {"\x1b[14~", KEY_F(4)},
      {"\x1bOS", KEY_F(4)},    {"\x1b[15~", KEY_F(5)},  {"\x1b[17~", KEY_F(6)},
      {"\x1b[18~", KEY_F(7)},  {"\x1b[19~", KEY_F(8)},  {"\x1b[20~", KEY_F(9)},
      {"\x1b[21~", KEY_F(10)}, {"\x1b[23~", KEY_F(11)}, {"\x1b[24~", KEY_F(12)},
  };
  const auto table = VtKeySequences();
  for (const auto& c : cases) {
    const auto n = std::count_if(table.begin(), table.end(),
                                 [&](const KeySequence& k) { return k.text == c.seq; });
    // Requiring exactly one match catches duplicates and makes the find_if below sure to succeed.
    // The message drops the escape byte so that printing it doesn't drive the terminal.
    ASSERT_EQ(n, 1) << "once in the table: " << c.seq.substr(1);
    const auto it = std::find_if(table.begin(), table.end(),
                                 [&](const KeySequence& k) { return k.text == c.seq; });
    EXPECT_EQ(it->key, KeyFromCurses(c.code, true).value()) << c.seq.substr(1);
  }
  EXPECT_EQ(table.size(), std::size(cases)) << "no sequence the cases leave untested";
}

TEST(SgrMouseDecoder, PressDragReleaseAndChords) {
  SgrMouseDecoder d;
  struct Step {
    const char* body;
    int col, row;
    // Bits are 1 left, 2 right, 4 middle, while reports number the buttons 0 left, 1 middle, 2
    // right. Adding 32 means motion, so 32 is a left drag and 35 (32 + 3) is motion with no
    // button.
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

TEST(SgrMouseDecoder, CellsBeyondTheScreenAreTakenAtItsEdge) {
  struct Case {
    const char* body;
    int col, row;
  } cases[] = {
      {"0;300000000;1M", 80, 1},
      {"0;1;300000000M", 1, 25},
      {"0;99999999999999999999999999;99999999999999999999999999M", 80, 25},
      {"0;2147483648;4294967297M", 80, 25},  // past int and unsigned: no wrap to small cells
      {"0;0;0M", 1, 1},
      {"0;81;26M", 80, 25},
      {"0;000000000000000000000000000007;3M", 7, 3},
  };
  for (const auto& c : cases) {
    // A new decoder per case, so the expected button 1 comes from that case's own press.
    SgrMouseDecoder d;
    auto m = d.Decode(c.body);
    ASSERT_TRUE(m.has_value()) << c.body;
    EXPECT_EQ(*m, (MouseReport{c.col, c.row, 1})) << c.body;
  }
}

TEST(SgrMouseDecoder, WheelAndMalformedReportsGiveNothing) {
  SgrMouseDecoder d;
  // Unlike a cell, a button number out of range is refused, not clamped: 256 cut to a byte would
  // be 0, a left press.
  for (const char* body : {"64;1;1M", "65;1;1M", "", "0;1M", "0;1;1", "a;1;1M", "0;1;1;1M",
                           "0;-1;1M", "0;1;1X", ";1;1M", "0;;1M", "256;1;1M", "99999999999;1;1M"})
    EXPECT_FALSE(d.Decode(body).has_value()) << body;
}

}  // namespace
}  // namespace kvr
