// The dialect tables, the tokenizer and protected files beside MAME's imgtool: its thombas7,
// thombas5 and thombas128 filters list programs, its thomcrypt filter protects and unprotects.

#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "core/cp437.h"
#include "harness/shell_command.h"
#include "harness/temp_folder.h"
#include "program.h"
#include "transcode/detokenizer.h"
#include "transcode/dialects.h"
#include "transcode/protection.h"
#include "transcode/tokenizer.h"

namespace kvr {
namespace {

using test::Bytes;
using test::Escaped;

std::string Hex(const Bytes& b) {
  return Escaped(std::string(b.begin(), b.end()));
}

std::vector<std::string> SplitLines(const std::string& text, std::string_view end) {
  std::vector<std::string> lines;
  for (size_t pos = 0; pos < text.size();) {
    size_t eol = text.find(end, pos);
    if (eol == std::string::npos) eol = text.size();
    lines.push_back(text.substr(pos, eol - pos));
    pos = eol + end.size();
  }
  return lines;
}

std::string_view FilterOf(Dialect d) {
  switch (d) {
    case Dialect::kBasic512:
    case Dialect::kBasic128:
      return "thombas128";
    case Dialect::kBasic10To7:
      return "thombas7";
    case Dialect::kBasic10Mo5:
      return "thombas5";
  }
  return "";
}

class BasicImgtool : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::HaveImgtool()) GTEST_SKIP() << "no imgtool";
  }

  // Puts the file on a fresh disk (through `put_filter` if given) and reads it back through
  // `get_filter` (raw if empty).
  std::string Through(const Bytes& file, std::string_view put_filter, std::string_view get_filter) {
    dir_.Write("in.bas", std::string(file.begin(), file.end()));
    std::string cmd = "cd '" + dir_.path().string() +
                      "' && rm -f x.fd out && imgtool create thom_fd x.fd && imgtool put thom_fd "
                      "x.fd in.bas PROG.BAS";
    if (!put_filter.empty()) cmd += " --filter=" + std::string(put_filter);
    cmd += " && imgtool get thom_fd x.fd PROG.BAS out";
    if (!get_filter.empty()) cmd += " --filter=" + std::string(get_filter);
    EXPECT_TRUE(test::RunShell(cmd));
    return dir_.Read("out");
  }

  // imgtool's listing, one UTF-8 text per line.
  std::vector<std::string> ImgtoolLines(const Bytes& program, Dialect d) {
    return SplitLines(Through(program, "", FilterOf(d)), "\n");
  }

  test::TempFolder dir_;
};

// Our listing of one line per token beside imgtool's: the same keyword everywhere, or nothing
// from us where imgtool writes "???", but for the words imgtool spells otherwise (the ROMs' tables
// spell them as we do).
TEST_F(BasicImgtool, EveryEntryOfTheBasic10Tables) {
  for (Dialect d : {Dialect::kBasic10To7, Dialect::kBasic10Mo5}) {
    std::map<int, std::string> imgtool_spells = {{0xA1, "SKIP"}, {0xFFA7, "DSKL"}};
    if (d == Dialect::kBasic10To7) imgtool_spells[0xB0] = "WHEN";
    std::vector<test::ProgramLine> lines;
    std::vector<std::string> ours, theirs;
    auto add = [&](int token, std::string_view keyword) {
      const auto n = static_cast<uint16_t>(lines.size() + 1);
      lines.push_back({n, token > 0xFF ? Bytes{0xFF, static_cast<uint8_t>(token)}
                                       : Bytes{static_cast<uint8_t>(token)}});
      const std::string prefix = std::to_string(n) + " ";
      ours.push_back(prefix + std::string(keyword));
      auto it = imgtool_spells.find(token);
      theirs.push_back(prefix + (it != imgtool_spells.end() ? it->second
                                 : keyword.empty()          ? "???"
                                                            : std::string(keyword)));
    };
    for (int b = 0x80; b <= 0xF8; ++b) add(b, StatementKeyword(d, static_cast<uint8_t>(b)));
    for (int f = 0x80; f <= 0xC0; ++f) add(0xFF00 | f, FunctionKeyword(d, static_cast<uint8_t>(f)));
    const Bytes program = test::Program(lines);
    EXPECT_EQ(SplitLines(Detokenize(program, d).bytes, "\r\n"), ours) << DialectName(d);
    EXPECT_EQ(ImgtoolLines(program, d), theirs) << DialectName(d);
  }
}

// What the tokenizer writes, imgtool lists back as the source; its only differences are the
// colons the tokenizer stores before ELSE and the apostrophe, which it shows.
TEST_F(BasicImgtool, ListsWhatTheTokenizerWrites) {
  const std::u8string source =
      u8"10 CLS:PRINT \"Bonjour, ça va ?\":GOTO 30\n"
      u8"20 FOR I=1 TO 10 STEP 2:A$=LEFT$(B$,I)+CHR$(65):NEXT I\n"
      u8"30 IF A>B THEN PRINT TAB(5);\"*\" ELSE 5\n"
      u8"40 REM à la fête, 20° près\n"
      u8"50 DATA un,deux,\"trois:quatre\":PRINT SQR(2)\n"
      u8"60 TOTAL=TOTAL+1:' compte\n"
      u8"63999 END\n";
  const std::string text(source.begin(), source.end());
  std::vector<std::string> want = SplitLines(text, "\n");
  // Both show the colons stored before ELSE and the apostrophe; ours drops the apostrophe's.
  want[2] = "30 IF A>B THEN PRINT TAB(5);\"*\" :ELSE 5";
  want[5] = "60 TOTAL=TOTAL+1::' compte";
  std::string ours;
  for (const auto& l : SplitLines(text, "\n"))
    ours += (l.starts_with("30 ") ? want[2] : l) + "\r\n";
  TokenizeOptions o;
  o.encoding = TextEncoding::kUtf8;
  for (Dialect d : {Dialect::kBasic128, Dialect::kBasic10To7, Dialect::kBasic10Mo5}) {
    o.dialect = d;
    const Tokenized t = Tokenize(text, o);
    ASSERT_FALSE(t.error) << t.error->Describe();
    EXPECT_EQ(ImgtoolLines(t.file, d), want) << DialectName(d);
    EXPECT_EQ(Detokenize(t.file, d).bytes, cp437::FromUtf8(ours)) << DialectName(d);
  }
}

// A file that imgtool protected lists as its plain twin; both ways agree byte for byte.
TEST_F(BasicImgtool, ProtectedFiles) {
  TokenizeOptions o;
  const Tokenized plain = Tokenize(
      "10 CLS:PRINT\"Protected\"\r\n20 FOR I=1 TO 100:A=A+SQR(I):NEXT\r\n30 GOTO 10\r\n", o);
  ASSERT_FALSE(plain.error);
  const std::string raw = Through(plain.file, "thomcrypt", "");
  const Bytes theirs(raw.begin(), raw.end());
  ASSERT_EQ(theirs.size(), plain.file.size());
  ASSERT_TRUE(IsProtected(theirs));
  EXPECT_EQ(Hex(Unprotect(theirs)), Hex(plain.file));
  EXPECT_EQ(ListProgram(theirs).bytes, Detokenize(plain.file).bytes);
  EXPECT_EQ(Hex(Protect(plain.file)), Hex(theirs));
  // And imgtool unprotects ours.
  o.protect = true;
  const std::string back = Through(Tokenize("10 PRINT\"A\"\r\n", o).file, "", "thomcrypt");
  EXPECT_EQ(Hex(Bytes(back.begin(), back.end())), Hex(Tokenize("10 PRINT\"A\"\r\n").file));
}

}  // namespace
}  // namespace kvr
