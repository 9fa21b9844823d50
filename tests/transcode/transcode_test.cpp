// Menu item 4's action on a mounted folder: the chosen .BAS file becomes a .TXT listing.

#include "transcode/transcode.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "harness/harness.h"
#include "harness/temp_folder.h"
#include "core/error.h"
#include "program.h"
#include "transcode/detokenizer.h"
#include "transcode/protection.h"

namespace kvr {
namespace {

using test::Bytes;
using test::Chars;
using test::Escaped;
using test::Harness;
using test::HarnessOptions;
using test::operator+;
using test::Program;

class Transcode : public ::testing::Test {
 protected:
  void SetUp() override {
    HarnessOptions options;
    options.mounts = {{'C', folder_.path()}};
    h_.emplace(std::move(options));
  }

  void Put(const std::string& name, const Bytes& bytes) {
    folder_.Write(name, std::string(bytes.begin(), bytes.end()));
  }
  std::string Get(const std::string& name) const { return folder_.Read(name); }
  void Choose(const std::string& name) {
    h().s.PcNameList[1] = name;
    h().s.ChosenFileNumber = 1;
  }
  // Runs the action to its wait for a key; false when it ended otherwise.
  bool RunsToTheKeyWait() {
    return h().RunsDry([&] { TranscodeBasicFile(h().s); });
  }
  // Runs the action; the number of the error it raised, or 0.
  int ErrorOf() {
    try {
      TranscodeBasicFile(h().s);
    } catch (const NumberedError& e) {
      return e.number();
    }
    return 0;
  }
  Harness& h() { return *h_; }

  test::TempFolder folder_;
  std::optional<Harness> h_;
};

TEST_F(Transcode, WritesTheListingAndShowsOk) {
  const Bytes program = Program({{10, {0x9D, ':', 0xAB, '"', 'C', 'a', 'f', 0x16, 'B', 'e', '"'}},
                                 {20, {0x87, 0xBB, '1', '0', ':', 0x8D, 'x'}}});
  Put("GAME.BAS", program);
  Choose("GAME.bas");
  h().s.con.FillBlock(1, 1, 25, 80, '#');
  ASSERT_TRUE(RunsToTheKeyWait()) << h().Dump();

  EXPECT_EQ(Escaped(Get("GAME.TXT")), Escaped("10 CLS:PRINT\"Caf\x82\"\r\n20 GOTO10'x\r\n"));
  EXPECT_EQ(h().Text(3, 25, 34), "Transcodage BASIC thomson en ASCII");
  EXPECT_EQ(h().Attr(3, 25), 0x8F);
  EXPECT_EQ(h().Text(6, 22, 39), "Le fichier résultat sera suffixé *.txt ");
  EXPECT_EQ(h().Attr(6, 22), 0x8E);
  EXPECT_EQ(h().Text(10, 26, 29), "TRANSCODAGE DU FICHIER \"GAME\"");
  EXPECT_EQ(h().Attr(10, 26), 0x07);
  EXPECT_EQ(h().Text(16, 30, 20), "Traitement ligne 20 ");
  EXPECT_EQ(h().Attr(16, 30), 0x0E);
  EXPECT_FALSE(h().pc.video.cursor_visible);
  EXPECT_EQ(h().Text(18, 30, 15), std::string(15, ' ')) << "no unknown keyword";
  EXPECT_EQ(h().Text(22, 38, 7), " OK ...");
  EXPECT_EQ(h().Attr(22, 38), 0x8C);
  // The cleared block: columns 11 to 71, rows 5 to 23.
  EXPECT_EQ(h().Text(5, 10, 63), "#" + std::string(61, ' ') + "#");
  EXPECT_EQ(h().Text(23, 11, 61), std::string(61, ' '));
  EXPECT_EQ(h().Text(4, 11, 1), "#");
  EXPECT_EQ(h().Text(24, 11, 1), "#");
}

TEST_F(Transcode, AnyKeyEndsIt) {
  Put("GAME.BAS", Program({{10, {0x80}}}));
  Choose("GAME.bas");
  h().term.Key('q');
  EXPECT_EQ(ErrorOf(), 0);
  EXPECT_TRUE(h().term.Exhausted());
  EXPECT_EQ(h().s.con.foreground(), 7);
}

TEST_F(Transcode, UnknownKeywordIsShown) {
  Put("GAME.BAS", Program({{10, {'A', 0xF9, 'B'}}, {20, {0x80}}}));
  Choose("GAME.bas");
  ASSERT_TRUE(RunsToTheKeyWait());
  EXPECT_EQ(h().Text(18, 30, 15), "MOT-CLE INCONNU");
  EXPECT_EQ(h().Attr(18, 30), 0x0E);
  EXPECT_EQ(Get("GAME.TXT"), "10 AB\r\n20 END\r\n");
}

TEST_F(Transcode, NamesComeFromTheBaseName) {
  for (const char* chosen : {"PROG.bas", "PROG.", "PROG", "PROG.txt"}) {
    SCOPED_TRACE(chosen);
    std::filesystem::remove(folder_ / "PROG.TXT");
    Put("PROG.BAS", Program({{1, {0x80}}}));
    Choose(chosen);
    h().term.Key(13);
    EXPECT_EQ(ErrorOf(), 0);
    EXPECT_EQ(Get("PROG.TXT"), "1 END\r\n");
    EXPECT_EQ(h().Text(10, 26, 29), "TRANSCODAGE DU FICHIER \"PROG\"");
  }
}

// A file that is not a tokenized program is refused before the listing is created.
TEST_F(Transcode, NotAProgramLeavesTheListingAlone) {
  for (const Bytes& source : {Chars("10 PRINT A\r\n"), Bytes{}, Bytes{0xFD, 0, 0, 0, 0}}) {
    SCOPED_TRACE(Escaped(std::string(source.begin(), source.end())));
    Put("OLD.BAS", source);
    Put("OLD.TXT", Chars("keep me"));
    Choose("OLD.bas");
    EXPECT_EQ(ErrorOf(), 200);
    EXPECT_EQ(Get("OLD.TXT"), "keep me");
    EXPECT_NE(h().Text(22, 38, 7), " OK ...");
  }
  std::filesystem::remove(folder_ / "OLD.TXT");
  Put("OLD.BAS", Chars("10 PRINT A\r\n"));
  EXPECT_EQ(ErrorOf(), 200);
  EXPECT_FALSE(folder_.Exists("OLD.TXT"));
}

TEST_F(Transcode, DamagedProgramKeepsTheLinesBefore) {
  Bytes bad_terminator = Program({{10, {0x80}}, {20, {0x80}}});
  bad_terminator[3 + 6 + 5] = 0x41;
  const Bytes whole = Program({{10, {0x80}}, {20, {0xAB, '"', 'A', '"'}}});
  struct {
    const char* name;
    Bytes source;
    std::string listing;
  } cases[] = {
      {"bad terminator", bad_terminator, "10 END\r\n20 END\r\n"},
      {"cut inside line 20", Bytes(whole.begin(), whole.end() - 5), "10 END\r\n"},
      {"no end-of-program word", Bytes(whole.begin(), whole.end() - 2),
       "10 END\r\n20 PRINT\"A\"\r\n"},
      {"header cut", {0xFF, 0x00}, ""},
  };
  for (const auto& c : cases) {
    Put("BAD.BAS", c.source);
    Choose("BAD.bas");
    EXPECT_EQ(ErrorOf(), 200) << c.name;
    EXPECT_EQ(Escaped(Get("BAD.TXT")), Escaped(c.listing)) << c.name;
    EXPECT_NE(h().Text(22, 38, 7), " OK ...") << c.name;
  }
}

TEST_F(Transcode, WorksInTheCurrentDirectory) {
  folder_.Mkdir("SUB");
  Put("SUB/GAME.BAS", Program({{5, {0x80}}}));
  ASSERT_EQ(h().dos->ChangeDirectory("SUB"), 0);
  Choose("GAME.bas");
  h().term.Key(13);
  EXPECT_EQ(ErrorOf(), 0);
  EXPECT_EQ(Get("SUB/GAME.TXT"), "5 END\r\n");
  EXPECT_FALSE(folder_.Exists("GAME.TXT"));
}

TEST_F(Transcode, MissingSourceIsAFileError) {
  Choose("NONE.bas");
  EXPECT_EQ(ErrorOf(), 53);
  EXPECT_FALSE(folder_.Exists("NONE.TXT"));
}

// Programs larger than what is read at once, with records across every read boundary.
TEST_F(Transcode, LongProgramAsAWhole) {
  std::vector<test::ProgramLine> lines;
  for (uint16_t n = 1; n <= 4000; ++n) {
    Bytes content = {0xAB, '"'};
    content.insert(content.end(), n % 97, static_cast<uint8_t>('a' + n % 26));
    content.push_back('"');
    content.push_back(0xFF);
    content.push_back(0x84);
    lines.push_back({n, content});
  }
  Bytes program = Program(lines);
  program.resize(program.size() - 2);  // the end-of-program word goes after the largest records
  // L = 7FFFh with FFh as its last counted byte: the record takes 8000h bytes, the most a record
  // can (its second token byte is where the terminator would be).
  for (uint16_t n = 10000; n < 10003; ++n) {
    Bytes content(0x7FFF - 5 - 1, 'z');
    content.push_back(0xFF);
    program = program + test::LineRecord(n, content) + Bytes{0x00};
  }
  program = program + Bytes{0x00, 0x00};
  ASSERT_GT(program.size(), 200000u);
  Put("LONG.BAS", program);
  Choose("LONG.bas");
  ASSERT_TRUE(RunsToTheKeyWait());
  const Listing want = Detokenize(program);
  ASSERT_EQ(want.outcome, Outcome::kFinished);
  EXPECT_TRUE(Get("LONG.TXT") == want.bytes);
  EXPECT_EQ(want.lines, 4003);
  EXPECT_EQ(h().Text(16, 30, 23), "Traitement ligne 10002 ");

  // Saved protected, it is decoded across the same read boundaries and lists as its plain twin.
  Put("LONG.BAS", Protect(program));
  ASSERT_EQ(Protect(program)[0], kProtectedMark);
  ASSERT_TRUE(RunsToTheKeyWait());
  EXPECT_TRUE(Get("LONG.TXT") == want.bytes);
}

}  // namespace
}  // namespace kvr
