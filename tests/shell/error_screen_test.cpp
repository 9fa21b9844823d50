#include "shell/error_screen.h"

#include <gtest/gtest.h>

#include "harness/harness.h"

namespace kvr {
namespace {

using test::Harness;

struct Expect {
  int row, col;
  const char* text;
};

void CheckScreen(int number, std::vector<Expect> lines, int block_col, int block_row) {
  Harness h;
  ASSERT_TRUE(h.RunsDry([&] { ErrorScreen(h.s, number); })) << number;
  for (const auto& e : lines) {
    std::string want = e.text;
    // Count glyphs, not bytes, for the width of the comparison.
    int glyphs = 0;
    for (unsigned char c : want) glyphs += (c & 0xC0) != 0x80;
    EXPECT_EQ(h.Text(e.row, e.col, glyphs), want) << "error " << number << " row " << e.row;
    EXPECT_EQ(h.Attr(e.row, e.col), 0x70) << "error " << number;
  }
  EXPECT_EQ(h.Text(block_row, block_col, 1), "▓") << number;
  EXPECT_EQ(h.Text(block_row, block_col - 1, 1), "▒") << number;
  EXPECT_EQ(h.Attr(1, 1), 0x01) << number;
}

TEST(ErrorScreen, Messages) {
  CheckScreen(200,
              {{14, 21, "Il y a une erreur dans le fichier source"},
               {15, 21, " impossible de le transcoder en ASCII ! "},
               {16, 21, "    Veuillez contrôler  et relancer !   "}},
              20, 13);
  CheckScreen(6, {{14, 21, "Il y a une erreur dans le fichier source"}}, 20, 13);
  CheckScreen(208,
              {{14, 22, "Place insuffisante sur la disquette !..."},
               {15, 22, "          Secteurs défectueux           "},
               {16, 22, "           Veuillez relancer            "}},
              20, 13);
  CheckScreen(207, {{15, 23, "Place insuffisante sur la disquette !..."}}, 20, 14);
  CheckScreen(76,
              {{10, 26, "Chemin d'accès non trouvé !..."},
               {12, 12, "     Veuillez respecter la syntaxe et relancer !         "},
               {15, 12, "     Sous-repertoires mais en omettant le '\\' à la fin   "},
               {17, 12, "                  EXEMPLE:  A:\\pere\\fils                 "}},
              10, 10);
  CheckScreen(53, {{15, 22, "   DESOLE :Erreur FATALE !... -->> 53 "}}, 20, 14);
  CheckScreen(5, {{15, 24, "Fonction illègale Veuillez relancer !"}}, 22, 14);
  CheckScreen(71, {{15, 22, "Disque non prêt Veuillez relancer !"}}, 20, 14);
}

TEST(ErrorScreen, BlockExtentsFromTheTable) {
  Harness h;
  ASSERT_TRUE(h.RunsDry([&] { ErrorScreen(h.s, 76); }));
  EXPECT_EQ(h.Text(20, 70, 1), "▓");
  EXPECT_EQ(h.Text(20, 71, 1), "▒");
  EXPECT_EQ(h.Text(21, 10, 1), "▒");
  std::string row11;
  for (int i = 0; i < 61; ++i) row11 += "▓";
  EXPECT_EQ(h.Text(11, 10, 61), row11) << "a row of the block without text";
}

// Both front ends word the same numbers: every number with a framed message of its own has
// the command line's meaning too.
TEST(ErrorScreen, EveryNumberItFramesHasAMeaning) {
  const ErrorMessage& generic = MessageFor(-1);
  for (int n = 0; n < 256; ++n)
    if (&MessageFor(n) != &generic) {
      EXPECT_FALSE(ErrorMeaning(n).empty()) << "error " << n;
    }
}

TEST(ErrorScreen, KeyEndsItOnAClearedScreen) {
  Harness h;
  h.s.con.SetColors(7, 4);
  h.term.Click(3, 3).Key('k');
  ErrorScreen(h.s, 201);
  EXPECT_TRUE(h.term.Exhausted()) << "the key that ends the wait is consumed";
  EXPECT_EQ(h.Row(15), std::string(80, ' '));
  EXPECT_EQ(h.Attr(15, 18), 0x07);
}

TEST(ErrorScreen, ClearsInTheBackgroundOfTheMoment) {
  Harness h;
  h.s.con.SetColors(7, 4);
  ASSERT_TRUE(h.RunsDry([&] { ErrorScreen(h.s, 201); }));
  EXPECT_EQ(h.Attr(1, 1), 0x41) << "foreground 1 set alone over the current background";
}

}  // namespace
}  // namespace kvr
