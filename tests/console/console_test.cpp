#include "console/console.h"

#include <gtest/gtest.h>

#include "harness/harness.h"

namespace kvr {
namespace {

using test::Harness;

TEST(Console, AttributeByte) {
  struct Case {
    int fg, bg;
    uint8_t attr;
  } cases[] = {
      {7, 0, 0x07},  {14, 0, 0x0E}, {1, 15, 0x71}, {1, 7, 0x71},  {0, 8, 0x00},
      {31, 0, 0x8F}, {16, 0, 0x80}, {25, 0, 0x89}, {29, 0, 0x8D}, {30, 12, 0xCE},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Console::AttributeOf(c.fg, c.bg), c.attr) << c.fg << " on " << c.bg;
}

TEST(Console, ForegroundAloneKeepsTheBackground) {
  Harness h;
  h.s.con.SetColors(5, 3);
  h.s.con.SetForeground(14);
  EXPECT_EQ(h.s.con.Attribute(), 0x3E);
}

TEST(Console, DrawBoxShapes) {
  Harness h;
  Console& c = h.s.con;
  c.DrawBox(2, 3, 6, 5, 1, 15);
  EXPECT_EQ(h.Text(3, 2, 5), "┌───┐");
  EXPECT_EQ(h.Text(4, 2, 5), "│   │");
  EXPECT_EQ(h.Text(5, 2, 5), "│   │");
  EXPECT_EQ(h.Text(6, 2, 5), "└───┘");
  EXPECT_EQ(h.Attr(4, 3), 0x71);
  EXPECT_EQ(c.Attribute(), 0x71) << "the box colours stay current";

  Harness flat;
  flat.s.con.DrawBox(1, 10, 10, 4, 7, 0);
  EXPECT_EQ(flat.Text(10, 1, 4), "└──┘") << "top equal to bottom leaves the bottom line";
  Harness two_rows;
  two_rows.s.con.DrawBox(1, 10, 11, 3, 7, 0);
  EXPECT_EQ(two_rows.Text(10, 1, 3), "┌─┐");
  EXPECT_EQ(two_rows.Text(11, 1, 3), "└─┘");
  Harness narrow;
  narrow.s.con.DrawBox(1, 1, 3, 2, 7, 0);
  EXPECT_EQ(narrow.Text(1, 1, 3), "┌┐ ");
  EXPECT_EQ(narrow.Text(2, 1, 3), "││ ");
  EXPECT_EQ(narrow.Text(3, 1, 3), "└┘ ");
}

TEST(Console, FillBlockShapes) {
  Harness h;
  Console& c = h.s.con;
  c.SetColors(1, 0);
  c.FillBlock(78, 24, 25, 3, 177);
  EXPECT_EQ(h.Text(24, 78, 3), "▒▒▒");
  EXPECT_EQ(h.Text(25, 78, 3), "▒▒▒");
  EXPECT_EQ(h.Attr(25, 80), 0x01);
  c.SetWindow(1, 25);
  c.FillBlock(1, 25, 25, 80, 176);
  EXPECT_EQ(h.Text(24, 78, 3), "▒▒▒")
      << "a block ending at column 80 of the last row never scrolls";
  Harness empty;
  empty.s.con.FillBlock(1, 5, 4, 10, 'X');
  EXPECT_EQ(empty.Dump().find('X'), std::string::npos);
}

TEST(Console, WrapAfterColumn80IsDeferred) {
  Harness h;
  Console& c = h.s.con;
  c.SetWindow(1, 24);
  c.MoveTo(2, 1);
  c.Print(std::string(1760, '\xB1'));
  c.LineBreak();
  EXPECT_EQ(h.Text(2, 1, 1), "▒") << "rows 2 to 23 filled without scrolling";
  EXPECT_EQ(h.Text(23, 80, 1), "▒");
  EXPECT_EQ(h.Text(1, 1, 1), " ");
  EXPECT_EQ(c.row(), 24);
  EXPECT_EQ(c.col(), 1);

  Harness w;
  w.s.con.MoveTo(3, 79);
  w.s.con.Print("ab");
  EXPECT_EQ(w.s.con.row(), 3) << "pending at the end of the row";
  w.s.con.Print("c");
  EXPECT_EQ(w.Text(4, 1, 1), "c");
  EXPECT_EQ(w.s.con.col(), 2);
}

TEST(Console, LineBreakScrollsTheWindowOnly) {
  Harness h;
  Console& c = h.s.con;
  c.MoveTo(25, 1);
  c.Print("BANNER");
  c.SetWindow(1, 24);
  c.MoveTo(1, 1);
  c.Print("first");
  c.MoveTo(24, 1);
  c.PrintLine("last");
  EXPECT_EQ(h.Text(23, 1, 4), "last");
  EXPECT_EQ(h.Text(24, 1, 4), "    ");
  EXPECT_EQ(h.Text(1, 1, 5), "     ");
  EXPECT_EQ(h.Text(25, 1, 6), "BANNER");
}

TEST(Console, ClearUsesTheCurrentColours) {
  Harness h;
  Console& c = h.s.con;
  c.SetColors(7, 1);
  c.SetWindow(24, 25);
  c.Clear();
  EXPECT_EQ(h.Attr(24, 1), 0x17);
  EXPECT_EQ(h.Attr(23, 1), 0x07);
  EXPECT_EQ(c.row(), 24);
}

TEST(Console, SignedNumberForm) {
  EXPECT_EQ(Console::NumberText(5), " 5 ");
  EXPECT_EQ(Console::NumberText(-12), "-12 ");
  EXPECT_EQ(Console::NumberText(0), " 0 ");
  EXPECT_EQ(Console::NumberText(INT32_MIN), "-2147483648 ");
}

TEST(Console, KeyStep) {
  struct Case {
    std::string key;
    int16_t step;
  } cases[] = {
      {std::string("\0H", 2), -1},
      {std::string("\0P", 2), 1},
      {std::string("\0G", 2), -100},
      {std::string("\0O", 2), 100},
      {std::string("\0K", 2), -2},
      {std::string("\0M", 2), 2},
      {std::string("\0;", 2), 0},
      {"a", 0},
      {"", 0},
      {"ab", 0},
      {std::string("\0HH", 3), 0},
  };
  for (const auto& c : cases) EXPECT_EQ(KeyStep(c.key), c.step) << c.key.size();
}

TEST(Console, ReadKeyNoWaitGivesTextForms) {
  Harness h;
  h.term.Key('x').Extended(72);
  EXPECT_EQ(h.s.con.ReadKeyNoWait(), "x");
  EXPECT_EQ(h.s.con.ReadKeyNoWait(), std::string("\0H", 2));
  EXPECT_THROW(h.s.con.ReadKeyNoWait(), ScriptExhausted);
}

TEST(Console, ReadLineEchoesAndErases) {
  Harness h;
  Console& c = h.s.con;
  c.SetColors(5, 7);
  c.MoveTo(17, 2);
  h.term.Keys("abX").Key(8).Extended(75).Keys("c\r");
  EXPECT_EQ(c.ReadLine(), "abc");
  EXPECT_EQ(h.Text(17, 2, 4), "abc ");
  EXPECT_EQ(h.Attr(17, 2), 0x75);
  EXPECT_EQ(c.row(), 18);
  EXPECT_EQ(c.col(), 1);

  c.MoveTo(22, 69);
  h.term.Keys("12\r");
  EXPECT_EQ(c.ReadLine(true), "12");
  EXPECT_EQ(c.row(), 22);
  EXPECT_EQ(c.col(), 71);
}

TEST(Console, ReadLineStopsAtTheEndOfTheRow) {
  Harness h;
  h.s.con.MoveTo(5, 76);
  h.term.Keys("abcdefg\r");
  EXPECT_EQ(h.s.con.ReadLine(true), "abcde");
  EXPECT_EQ(h.Text(6, 1, 2), "  ");
}

TEST(Console, PasteOfTwoHundredCharactersArrivesWholeAndInOrder) {
  // Five entry lines of 39 characters and Enter, all delivered by the terminal at once.
  Harness h;
  std::vector<std::string> lines;
  std::vector<InputEvent> paste;
  for (int i = 0; i < 5; ++i) {
    std::string line;
    for (int j = 0; j < 39; ++j) line += static_cast<char>('!' + (i * 39 + j) % 94);
    lines.push_back(line);
    for (char ch : line + "\r")
      paste.push_back(ScriptedTerminal::KeyEvent(static_cast<uint8_t>(ch)));
  }
  ASSERT_EQ(paste.size(), 200u);
  h.term.Step(paste);
  h.s.con.MoveTo(3, 1);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(h.s.con.ReadLine(), lines[i]) << "line " << i;
  EXPECT_EQ(h.Text(7, 1, 39), lines[4]);
}

TEST(Console, WaitKeystrokeConsumesOneKeyAndIgnoresClicks) {
  Harness h;
  h.term.Click(5, 5).Key('q').Key('z');
  EXPECT_EQ(h.s.con.WaitKeystroke(), "q");
  EXPECT_EQ(h.term.StepsLeft(), 1u);
}

}  // namespace
}  // namespace kvr
