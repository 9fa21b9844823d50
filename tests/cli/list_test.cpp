// kvr list: the listing the machine's LIST shows, in UTF-8 or in menu item 4's code page 437, to
// standard output or a file.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "core/cp437.h"
#include "harness/harness.h"
#include "harness/temp_folder.h"
#include "run.h"
#include "transcode/dialects.h"
#include "transcode/program.h"
#include "transcode/protection.h"
#include "transcode/transcode.h"

namespace kvr {
namespace {

using test::Bytes;
using test::Escaped;
using test::Kvr;
using test::LinesOf;
using test::operator+;
using test::Program;
using test::TempFolder;

std::string Text(const Bytes& b) {
  return std::string(b.begin(), b.end());
}

// "10 CLS:PRINT"Café"", a line with each of menu item 4's accents, one with an unknown token.
Bytes Fixture() {
  Bytes accents = {0xAB, '"'};
  const std::string_view pairs = "AaCaHaAeBeCeHeCiHiCoHoAuCuHuKc";
  for (size_t k = 0; k < pairs.size(); k += 2)
    accents.insert(accents.end(),
                   {0x16, static_cast<uint8_t>(pairs[k]), static_cast<uint8_t>(pairs[k + 1])});
  accents.insert(accents.end(), {0x16, '0', '"'});
  return Program({{10, {0x9D, ':', 0xAB, '"', 'C', 'a', 'f', 0x16, 'B', 'e', '"'}},
                  {20, accents},
                  {30, {'A', 0xF9, 'B'}},
                  {40, {0x87, 0xBB, '1', '0', ':', 0x8D, 'x'}}});
}

// What menu item 4 writes for `program`, run on the headless system.
std::string ItemFourListing(const Bytes& program) {
  TempFolder folder;
  folder.Write("GAME.BAS", Text(program));
  test::HarnessOptions options;
  options.mounts = {{'C', folder.path()}};
  test::Harness h(std::move(options));
  h.s.PcNameList[1] = "GAME.BAS";
  h.s.ChosenFileNumber = 1;
  EXPECT_TRUE(h.RunsDry([&] { TranscodeBasicFile(h.s); }));
  return folder.Read("GAME.TXT");
}

class List : public ::testing::Test {
 protected:
  std::string Put(const std::string& name, const Bytes& bytes) {
    folder_.Write(name, Text(bytes));
    return folder_ / name;
  }
  TempFolder folder_;
};

// --cp437 writes menu item 4's bytes for what both show alike; the default is the same text in
// UTF-8 with LF.
TEST_F(List, Cp437WritesTheBytesOfMenuItemFour) {
  const Bytes program = Fixture();
  const std::string expected = ItemFourListing(program);
  ASSERT_EQ(LinesOf(expected), 4);
  const std::string path = Put("GAME.BAS", program);

  const auto r = Kvr({"list", path, "--cp437"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(Escaped(r.out), Escaped(expected));
  EXPECT_EQ(r.err, "kvr list: " + path +
                       ": warning: 1 token(s) name no keyword of BASIC 512 and were left out\n");

  const std::string out = folder_ / "GAME.TXT";
  EXPECT_EQ(Kvr({"list", path, "--cp437", "-o", out}).status, 0);
  EXPECT_EQ(Escaped(folder_.Read("GAME.TXT")), Escaped(expected));

  std::string utf8;
  for (char c : expected) {
    if (static_cast<uint8_t>(c) >= 0x80)
      utf8 += cp437::Glyph(static_cast<uint8_t>(c));
    else if (c != '\r')
      utf8 += c;
  }
  EXPECT_EQ(Kvr({"list", path}).out, utf8);
  EXPECT_EQ(Kvr({"list", path, "--utf8"}).out, utf8);

  // A protected program lists as its plain twin.
  const std::string locked = Put("LOCKED.BAS", Protect(program));
  ASSERT_NE(folder_.Read("LOCKED.BAS"), folder_.Read("GAME.BAS"));
  EXPECT_EQ(Escaped(Kvr({"list", locked, "--cp437"}).out), Escaped(expected));
}

// What the machine stores and its LIST shows otherwise than menu item 4: the colon before ELSE
// hidden, the G2 characters, escapes where no character stands for a byte.
TEST_F(List, ShowsWhatTheMachineShows) {
  const std::string path =
      Put("GAME.BAS",
          Program({{10, {0x89, ' ', 'A', ' ', 0xC4, ' ', '1', ' ', ':', 0x8F, ' ', '2'}},
                   {20, {0xAB, '"', 0x16, 0x42, 'E', 0x16, 0x23, 0x16, 0x6A, '\t', 0xC9, '"'}}}));
  const auto r = Kvr({"list", path});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "10 IF A THEN 1 ELSE 2\n20 PRINT\"É£Œ\\x09\\xC9\"\n");
  EXPECT_EQ(Escaped(Kvr({"list", path, "--cp437"}).out),
            Escaped("10 IF A THEN 1 ELSE 2\r\n20 PRINT\"\x90\x9C\\x16\\x6A\\x09\\xC9\"\r\n"));
  EXPECT_EQ(Kvr({"list", path, "--cp437", "--utf8"}).status, 2);
}

// No program file is larger than its 16-bit length word can say: a larger input is refused
// before it is read whole, a stream without an end too.
TEST_F(List, AnInputLargerThanAnyProgramIsRefused) {
  Bytes big = Program({{10, {0x80}}});
  big.resize(3 + 0xFFFF + 1, 0);
  const std::string path = Put("BIG.BAS", big);
  auto r = Kvr({"list", path});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "kvr list: " + path + ": is larger than any BASIC program file can be (65538 bytes)\n");
  r = Kvr({"list", "/dev/zero"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("is larger than any BASIC program file"), std::string::npos) << r.err;
  big.resize(3 + 0xFFFF);
  EXPECT_EQ(Kvr({"list", Put("BIG.BAS", big)}).status, 0) << "the largest size is read";
}

TEST_F(List, TheDialectChangesTheKeywords) {
  // A BASIC 1.0 record starts with the address of the next line (25A4h + 8 for a one-line
  // program), which BASIC 512 reads as a record size running past the end of the file.
  const Bytes mo5 = {0xFF, 0x00, 0x0A, 0x25, 0xAC, 0x00, 0x0A, 0x97, 0x00, 0x00, 0x00};
  const std::string path = Put("MO5.BAS", mo5);
  const std::string to7_word(StatementKeyword(Dialect::kBasic10To7, 0x97));
  ASSERT_NE(to7_word, "TUNE");
  EXPECT_EQ(Kvr({"list", path, "--basic", "1.0-mo5"}).out, "10 TUNE\n");
  EXPECT_EQ(Kvr({"list", path, "--basic", "1.0-to7"}).out, "10 " + to7_word + "\n");
  EXPECT_EQ(Kvr({"list", path}).status, 1);
}

TEST_F(List, AMalformedProgramIsError200AndWritesNothing) {
  Bytes bad_terminator = Program({{10, {0x80}}, {20, {0x80}}});
  bad_terminator[3 + 6 + 5] = 0x41;
  const Bytes whole = Program({{10, {0x80}}, {20, {0xAB, '"', 'A', '"'}}});
  const struct {
    Bytes file;
    std::string flaw;
  } cases[] = {
      {{}, "the file is empty"},
      {{0x01, 0x00, 0x02}, "it does not start with FFh or FEh"},  // text is said to be text
      {bad_terminator, "line record 2 does not end with 00h"},
      {Bytes(whole.begin(), whole.end() - 5), "it ends inside line record 2"},
      {Bytes(whole.begin(), whole.end() - 2), "it ends inside line record 3"},
      {Protect(whole), ""},  // the control: a protected program is sound
  };
  for (const auto& c : cases) {
    const std::string path = Put("BAD.BAS", c.file);
    const std::string out = folder_ / "BAD.TXT";
    std::filesystem::remove(out);
    const auto r = Kvr({"list", path, "-o", out});
    if (c.flaw.empty()) {
      EXPECT_EQ(r.status, 0) << r.err;
      continue;
    }
    EXPECT_EQ(r.status, 1) << c.flaw;
    EXPECT_EQ(r.err, "kvr list: " + path +
                         ": error 200 (the BASIC program is malformed): " + c.flaw + "\n");
    EXPECT_FALSE(folder_.Exists("BAD.TXT")) << c.flaw;
    EXPECT_EQ(Kvr({"list", path}).out, "") << "nothing to standard output either";
  }
}

TEST_F(List, AnExistingListingIsReplacedOnlyWithForce) {
  const std::string path = Put("GAME.BAS", Program({{10, {0x80}}}));
  folder_.Write("GAME.TXT", "keep me");
  const std::string out = folder_ / "GAME.TXT";
  const auto r = Kvr({"list", path, "-o", out});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "kvr list: " + out + ": already exists; --force replaces it\n");
  EXPECT_EQ(folder_.Read("GAME.TXT"), "keep me");
  EXPECT_EQ(Kvr({"list", path, "-o", out, "--force"}).status, 0);
  EXPECT_EQ(folder_.Read("GAME.TXT"), "10 END\n");
}

}  // namespace
}  // namespace kvr
