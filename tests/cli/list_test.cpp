// kvr list: the listing menu item 4 writes, to standard output or a file.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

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

// "10 CLS:PRINT"Café"", a line with every accent escape, one with an unknown token.
Bytes Fixture() {
  Bytes accents = {0xAB, '"'};
  for (char c : std::string_view("AaCaHaAeBeCeHeCiHiCoHoAuCuHuKc0")) {
    accents.push_back(0x16);
    accents.push_back(static_cast<uint8_t>(c));
  }
  accents.pop_back();
  accents.push_back('0');
  accents.push_back('"');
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

TEST_F(List, WritesTheBytesOfMenuItemFour) {
  const Bytes program = Fixture();
  const std::string expected = ItemFourListing(program);
  ASSERT_EQ(LinesOf(expected), 4);
  const std::string path = Put("GAME.BAS", program);

  const auto r = Kvr({"list", path});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(Escaped(r.out), Escaped(expected));
  EXPECT_EQ(r.err, "kvr list: " + path +
                       ": warning: 1 token(s) name no keyword of BASIC 128 and were left out\n");

  const std::string out = folder_ / "GAME.TXT";
  EXPECT_EQ(Kvr({"list", path, "-o", out}).status, 0);
  EXPECT_EQ(Escaped(folder_.Read("GAME.TXT")), Escaped(expected));

  // A protected program lists as its plain twin.
  const std::string locked = Put("LOCKED.BAS", Protect(program));
  ASSERT_NE(folder_.Read("LOCKED.BAS"), folder_.Read("GAME.BAS"));
  EXPECT_EQ(Escaped(Kvr({"list", locked}).out), Escaped(expected));
}

TEST_F(List, Utf8WritesLettersAsUtf8AndLinesEndWithLf) {
  const std::string path =
      Put("GAME.BAS", Program({{10, {0x9D, ':', 0xAB, '"', 'C', 'a', 'f', 0x16, 'B', 'e', '"'}},
                               {20, {0xAB, '"', 0x16, '0', '\t', 0x16, 'K', 'c', '"'}}}));
  const auto r = Kvr({"list", path, "--utf8"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "10 CLS:PRINT\"Café\"\n20 PRINT\"°\tç\"\n");
  EXPECT_EQ(r.err, "");
}

TEST_F(List, TheDialectChangesTheKeywords) {
  // A BASIC 1.0 record starts with the address of the next line (25A4h + 8 for a one-line
  // program), which BASIC 128 reads as a record size running past the end of the file.
  const Bytes mo5 = {0xFF, 0x00, 0x0A, 0x25, 0xAC, 0x00, 0x0A, 0x97, 0x00, 0x00, 0x00};
  const std::string path = Put("MO5.BAS", mo5);
  const std::string to7_word(StatementKeyword(Dialect::kBasic10To7, 0x97));
  ASSERT_NE(to7_word, "TUNE");
  EXPECT_EQ(Kvr({"list", path, "--basic", "1.0-mo5"}).out, "10 TUNE\r\n");
  EXPECT_EQ(Kvr({"list", path, "--basic", "1.0-to7"}).out, "10 " + to7_word + "\r\n");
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
  EXPECT_EQ(folder_.Read("GAME.TXT"), "10 END\r\n");
}

}  // namespace
}  // namespace kvr
