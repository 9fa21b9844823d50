// kvr tokenize: a listing to a program file, and back through kvr list.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "harness/temp_folder.h"
#include "run.h"
#include "transcode/program.h"

namespace kvr {
namespace {

using test::Escaped;
using test::Kvr;
using test::TempFolder;

class TokenizeCommand : public ::testing::Test {
 protected:
  std::string Put(const std::string& name, const std::string& text) {
    folder_.Write(name, text);
    return folder_ / name;
  }
  TempFolder folder_;
};

// Listings in the normal form, which list back byte for byte.
TEST_F(TokenizeCommand, ListsBackToTheSameListingInEachDialect) {
  const std::string utf8 =
      "10 CLS:PRINT\"Café à l'été ½\";\n20 FOR I=1 TO 10:A$=A$+CHR$(I):NEXT I\n"
      "30 IF A$<>\"\" THEN GOTO 10 ELSE END'fin\n";
  std::string cp437 = "10 CLS:PRINT\"Caf\x82 \x85 l'\x82t\x82 \xAB\";\r\n";
  cp437 += "20 FOR I=1 TO 10:A$=A$+CHR$(I):NEXT I\r\n30 IF A$<>\"\" THEN GOTO 10 ELSE END'fin\r\n";
  for (const char* dialect : {"512", "128", "1.0-to7", "1.0-mo5"}) {
    SCOPED_TRACE(dialect);
    const std::string txt = Put("GAME.TXT", utf8);
    const std::string bas = folder_ / "GAME.BAS";
    std::filesystem::remove(bas);
    const auto r = Kvr({"tokenize", txt, "--basic", dialect});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out + r.err, "");
    EXPECT_EQ(folder_.Read("GAME.BAS")[0], '\xFF');

    EXPECT_EQ(Escaped(Kvr({"list", bas, "--basic", dialect, "--cp437"}).out), Escaped(cp437));
    EXPECT_EQ(Kvr({"list", bas, "--basic", dialect}).out, utf8);

    // The code page 437 listing gives the same program.
    const std::string again = folder_ / "AGAIN.BAS";
    std::filesystem::remove(again);
    const std::string cp437_txt = Put("CP437.TXT", cp437);
    ASSERT_EQ(Kvr({"tokenize", cp437_txt, "--cp437", "-o", again, "--basic", dialect}).status, 0);
    EXPECT_EQ(folder_.Read("AGAIN.BAS"), folder_.Read("GAME.BAS"));

    // Protected: another file, the same listing.
    ASSERT_EQ(Kvr({"tokenize", txt, "--protect", "--force", "--basic", dialect}).status, 0);
    EXPECT_EQ(folder_.Read("GAME.BAS")[0], '\xFE');
    EXPECT_EQ(Kvr({"list", bas, "--basic", dialect}).out, utf8);
  }
}

TEST_F(TokenizeCommand, TheOutputIsTheListingsNameWithBas) {
  const std::string txt = Put("sub/prog.v2.txt", "10 END\n");
  ASSERT_EQ(Kvr({"tokenize", txt}).status, 0);
  EXPECT_TRUE(folder_.Exists("sub/prog.v2.BAS"));
  const std::string bare = Put("sub/PROG", "10 END\n");
  ASSERT_EQ(Kvr({"tokenize", bare}).status, 0);
  EXPECT_EQ(folder_.Read("sub/PROG.BAS"), folder_.Read("sub/prog.v2.BAS"));
  EXPECT_EQ(folder_.Read("sub/PROG"), "10 END\n");
}

TEST_F(TokenizeCommand, AByteOrderMarkIsNoPartOfTheListing) {
  ASSERT_EQ(Kvr({"tokenize", Put("A.TXT",
                                 "\xEF\xBB\xBF"
                                 "10 END\n")})
                .status,
            0);
  ASSERT_EQ(Kvr({"tokenize", Put("B.TXT", "10 END\n")}).status, 0);
  EXPECT_EQ(folder_.Read("A.BAS"), folder_.Read("B.BAS"));
}

TEST_F(TokenizeCommand, AnErrorNamesTheLineAndWritesNothing) {
  folder_.Write("OLD.BAS", "old");
  const std::string old = folder_ / "OLD.BAS";
  const struct {
    std::vector<std::string> options;
    std::string listing, cause;
  } cases[] = {
      {{}, "10 PRINT\n\n20 END\nEND\n", "line 4: no line number"},
      {{}, "10 PRINT\"Caf\x82\"\n", "line 1: bytes that are not UTF-8"},
      {{}, "10 PRINT\"╔\"\n", "line 1: ╔ (U+2554), which THOMSON BASIC has no code for"},
      {{"--cp437"},
       "10 PRINT\"\xC9\"\n",
       "line 1: ╔ (U+2554), which THOMSON BASIC has no code for"},
      {{"--cp437"}, "20 END\r\n10 END\r\n", "line 2: line number not above the previous one"},
      {{}, "64000 END\n", "line 1: line number above 63999"},
  };
  for (const auto& c : cases) {
    const std::string txt = Put("BAD.TXT", c.listing);
    for (const std::vector<std::string>& output :
         {std::vector<std::string>{}, std::vector<std::string>{"-o", old, "--force"}}) {
      std::vector<std::string> args = {"tokenize", txt};
      args.insert(args.end(), c.options.begin(), c.options.end());
      args.insert(args.end(), output.begin(), output.end());
      const auto r = Kvr(args);
      EXPECT_EQ(r.status, 1) << c.cause;
      EXPECT_EQ(r.err, "kvr tokenize: " + txt + ": " + c.cause + "\n");
      EXPECT_FALSE(folder_.Exists("BAD.BAS"));
      EXPECT_EQ(folder_.Read("OLD.BAS"), "old");
    }
  }
}

TEST_F(TokenizeCommand, AnExistingProgramIsReplacedOnlyWithForce) {
  const std::string txt = Put("GAME.TXT", "10 END\n");
  folder_.Write("GAME.BAS", "keep me");
  const auto r = Kvr({"tokenize", txt});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "kvr tokenize: " + (folder_ / "GAME.BAS").string() +
                       ": already exists; --force replaces it\n");
  EXPECT_EQ(folder_.Read("GAME.BAS"), "keep me");
  EXPECT_EQ(Kvr({"tokenize", txt, "--force"}).status, 0);
  EXPECT_EQ(Kvr({"list", folder_ / "GAME.BAS"}).out, "10 END\n");
}

// A listing the machine saved as text: CR line ends, blank lines first; a title before the first
// numbered line is skipped only when asked, with a warning.
TEST_F(TokenizeCommand, TextTheMachineSaved) {
  const std::string txt = Put("SAVED.TXT", "\r\rDEMO\r10 PRINT\"A\"\r20 END\r");
  auto r = Kvr({"tokenize", txt});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "kvr tokenize: " + txt + ": line 3: no line number\n");
  r = Kvr({"tokenize", txt, "--skip-unnumbered"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "kvr tokenize: " + txt +
                       ": warning: 1 line(s) without a number before the first numbered line were "
                       "skipped\n");
  EXPECT_EQ(Kvr({"list", folder_ / "SAVED.BAS"}).out, "10 PRINT\"A\"\n20 END\n");
}

// The longest listing of a 64 KB program is a fixed bound: a larger one is refused, a stream
// without an end too, before either is read whole.
TEST_F(TokenizeCommand, AListingLargerThanAnyProgramIsRefused) {
  const std::string big = folder_ / "BIG.TXT";
  { std::ofstream f(big); }
  std::filesystem::resize_file(big, uintmax_t{3} << 30);  // sparse: no 3 GB written
  auto r = Kvr({"tokenize", big});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "kvr tokenize: " + big +
                       ": is larger than the listing of any program can be (524288 bytes)\n");
  r = Kvr({"tokenize", "/dev/zero", "-o", folder_ / "Z.BAS"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("is larger than the listing of any program"), std::string::npos) << r.err;
  EXPECT_FALSE(folder_.Exists("BIG.BAS"));
}

}  // namespace
}  // namespace kvr
