#include <gtest/gtest.h>

#include "harness/harness.h"
#include "harness/temp_folder.h"
#include "shell/kvr1.h"
#include "thomson/disk_fixture.h"

namespace kvr {
namespace {

using test::Harness;

TEST(MainLoop, DrawsTheMainScreen) {
  Harness h;
  ASSERT_TRUE(h.RunsDry([&] { h.RunProgram(); }));
  EXPECT_EQ(h.Row(1),
            "        Lecture des disquettes THOMSON  Transfert/Transcodage des Fichiers      ");
  EXPECT_EQ(h.Attr(1, 1), 0x0E);
  EXPECT_EQ(h.Text(24, 1, 79),
            " Lecture/Ecriture Disk  THOMSON <---> PC Compactage/Décompactage Disk Thomson  ");
  EXPECT_EQ(h.Text(25, 10, 60), "KVR  Lecture et écriture des disquettes THOMSON  Version 1.2");
  EXPECT_EQ(h.Attr(25, 10), 0x0F);
  EXPECT_EQ(h.Text(2, 1, 1), "▒");
  EXPECT_EQ(h.Attr(2, 1), 0x01);
  for (int r = 5; r <= 20; ++r) {
    EXPECT_EQ(h.Text(r, 11, 1), " ") << r;
    EXPECT_EQ(h.Text(r, 71, 1), " ") << r;
    EXPECT_EQ(h.Attr(r, 11), 0x0F) << r;
  }
  EXPECT_EQ(h.Text(4, 10, 1), "▒") << "the band does not reach row 4";
}

TEST(MainLoop, LeavesThroughTheExitScreen) {
  struct Case {
    const char* name;
    std::vector<uint8_t> scans;
    uint8_t key;
  } cases[] = {
      {"escape", {}, 27},
      {"item 9", {72}, 13},
  };
  for (const auto& c : cases) {
    Harness h;
    for (uint8_t scan : c.scans) h.term.Extended(scan);
    h.term.Key(c.key);
    ASSERT_TRUE(h.RunsDry([&] { h.RunProgram(); })) << c.name;
    EXPECT_EQ(h.Text(15, 13, 57), "Toutes remarques , suggestions, critiques, idées sont les")
        << c.name;
    EXPECT_EQ(h.Text(16, 21, 43), " Bienvenues et à envoyer à cette adresse .!");
    EXPECT_EQ(h.Attr(15, 13), 0x07);
    EXPECT_EQ(h.Attr(17, 22), 0x89) << "blinking light blue";
    EXPECT_EQ(h.Text(1, 1, 1), "░");
    EXPECT_EQ(h.Attr(1, 1), 0x70);
    EXPECT_EQ(h.term.beeps(), 1);
  }
}

TEST(MainLoop, ExitStatusZeroAfterTheLastKey) {
  Harness h;
  h.term.Key(27).Click(2, 2).Key('x');
  EXPECT_EQ(h.RunProgram(), 0);
  EXPECT_TRUE(h.term.Exhausted()) << "a click does not end the exit screen";
  EXPECT_EQ(h.Row(15), std::string(80, ' '));
}

TEST(MainLoop, PointerOnTheFrameBottomEndsTheProgram) {
  Harness h;
  h.term.Mouse(30, 22, 0).Mouse(30, 22, 1).Key('x');
  EXPECT_EQ(h.RunProgram(), 0);
  EXPECT_TRUE(h.term.Exhausted());
}

TEST(MainLoop, AnActionReturnsToAFreshMainScreen) {
  Harness h;
  // Item 7 with Escape at the formatting prompt comes back to the menu.
  h.term.Extended(72).Extended(72).Extended(72).Key(13).Key(27);
  ASSERT_TRUE(h.RunsDry([&] { h.RunProgram(); }));
  EXPECT_EQ(h.Text(2, 36, 12), "MENU GENERAL");
  EXPECT_EQ(h.Attr(4, 13), 0x07) << "the menu starts again on item 1";
}

// Items 1 to 4 end by waiting for the mouse buttons to be released; items 5 to 8 do not.
TEST(MainLoop, WaitsForTheButtonsOnlyAfterItemsOneToFour) {
  test::ThomsonDisk disk;
  {
    auto h = test::HarnessWith(disk.Drive());
    h->term.Key(13).Key('x');                   // item 1, then the disk prompt
    h->term.Mouse(30, 10, 1).Mouse(30, 10, 1);  // left held at the end message
    ASSERT_TRUE(h->RunsDry([&] { h->RunProgram(); }));
    EXPECT_EQ(h->Text(22, 17, 29), "  Fin du Catalogue -->>  Appu")
        << "the loop is still waiting for the release, before redrawing";
  }
  {
    auto h = test::HarnessWith(disk.Drive());
    h->term.Mouse(30, 17, 0).Mouse(30, 17, 1);  // item 7 chosen with the button, kept held
    h->term.Key(27);                            // abandon at the formatting prompt
    h->term.Mouse(30, 17, 1);
    ASSERT_TRUE(h->RunsDry([&] { h->RunProgram(); }));
    EXPECT_EQ(h->Text(22, 17, 49), "Insérez une disquette TO et pressez une touche...")
        << "the held button went straight to the next menu, which chose item 1";
  }
}

TEST(MainLoop, ItemFourChoosesABasicFileAndWritesItsListing) {
  test::TempFolder c;
  c.Write("GAME.BAS", std::string("\xFF\x00\x0A\x00\x08\x00\x0A\xAB\x20\x41\x00\x00\x00", 13));
  test::HarnessOptions o;
  o.mounts = {{'C', c.path()}};
  Harness h(std::move(o));
  h.term.Extended(80).Extended(80).Extended(80).Key(13);  // item 4
  h.term.Key(13).Key(13);                                 // no drive, no path
  h.term.Key('x');                                        // end of the listing
  h.term.Keys("1\r").Keys("BAS\r");                       // number and extension
  h.term.Key('x');                                        // after " OK ..."
  h.term.Key(27).Key('x');                                // leave
  EXPECT_EQ(h.RunProgram(), 0);
  EXPECT_TRUE(h.term.Exhausted());
  EXPECT_EQ(h.s.PcNameList[1], "GAME.BAS");
  EXPECT_EQ(c.Read("GAME.TXT"), "10 PRINT A\r\n");
}

}  // namespace
}  // namespace kvr
