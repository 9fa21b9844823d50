// DOS names, aliases, patterns and path normalisation.

#include "platform/dos_names.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace kvr::dosname {
namespace {

TEST(DosNames, Canonical) {
  struct Case {
    const char* in;
    const char* out;  // nullptr: refused
  } cases[] = {
      {"game.bas", "GAME.BAS"},
      {"A", "A"},
      {"ABCDEFGH.XYZ", "ABCDEFGH.XYZ"},
      {"name.", "NAME"},
      {"a~1.b-c", "A~1.B-C"},
      {"x\x82.txt", "X\x82.TXT"},
      {"ABCDEFGHI", nullptr},
      {"A.BCDE", nullptr},
      {".BAS", nullptr},
      {"", nullptr},
      {".", nullptr},
      {"..", nullptr},
      {"A.B.C", nullptr},
      {"A B", nullptr},
      {"A\tB", nullptr},
      {"A\x7F", nullptr},
      {"C:", nullptr},
      {"A*", nullptr},
      {"A?", nullptr},
      {"A\"", nullptr},
      {"A+", nullptr},
      {"A,B", nullptr},
      {"A/B", nullptr},
      {"A;B", nullptr},
      {"A<B", nullptr},
      {"A=B", nullptr},
      {"A>B", nullptr},
      {"A[B", nullptr},
      {"A\\B", nullptr},
      {"A]B", nullptr},
      {"A|B", nullptr},
  };
  for (const auto& c : cases) {
    auto got = Canonical(c.in);
    if (c.out)
      EXPECT_EQ(got.value_or("<refused>"), c.out) << c.in;
    else
      EXPECT_FALSE(got) << c.in << " gave " << *got;
  }
}

TEST(DosNames, AliasTable) {
  struct Case {
    std::vector<std::string> host;
    std::vector<std::string> dos;
  } cases[] = {
      {{"README.TXT", "readme.txt", "ReadMe.Txt"}, {"README.TXT", "README~2.TXT", "README~1.TXT"}},
      {{"Long File Name.txt"}, {"LONGFI~1.TXT"}},
      {{"longname1.txt", "longname2.txt", "longname3.doc"},
       {"LONGNA~1.TXT", "LONGNA~2.TXT", "LONGNA~1.DOC"}},
      {{"archive.tar.gz", "café.txt", "a+b=c.basic", "name.", "x.y z"},
       {"ARCHIV~1.GZ", "CAF_~1.TXT", "A_B_C~1.BAS", "NAME~1", "X~1.YZ"}},
      {{".hidden", ".", "GAME.BAS"}, {"", "", "GAME.BAS"}},
      // An alias never takes a name that a host entry has already.
      {{"LONGNA~1.TXT", "longnames.txt"}, {"LONGNA~1.TXT", "LONGNA~2.TXT"}},
      {{"\xff\xfe.txt"}, {"__~1.TXT"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DosNames(c.host), c.dos) << c.host.front();
    // The same names in another order get the same aliases.
    std::vector<std::string> reversed(c.host.rbegin(), c.host.rend());
    std::vector<std::string> want(c.dos.rbegin(), c.dos.rend());
    EXPECT_EQ(DosNames(reversed), want) << c.host.front();
  }
}

TEST(DosNames, ManyClashesStayUniqueAndValid) {
  std::vector<std::string> host;
  for (int i = 0; i < 1200; ++i) host.push_back("thomson game " + std::to_string(i) + ".bas");
  host.push_back("THOMSO~9.BAS");
  std::vector<std::string> dos = DosNames(host);
  std::set<std::string> unique(dos.begin(), dos.end());
  EXPECT_EQ(unique.size(), host.size());
  for (const auto& d : dos) EXPECT_EQ(Canonical(d).value_or(""), d);
  EXPECT_EQ(dos.back(), "THOMSO~9.BAS");
  EXPECT_TRUE(unique.count("THOMS~10.BAS"));
  EXPECT_TRUE(unique.count("THOM~100.BAS"));
  EXPECT_TRUE(unique.count("THO~1000.BAS"));
  // Sorted order: "thomson game 0.bas" < "thomson game 1.bas" < "thomson game 10.bas".
  EXPECT_EQ(dos[0], "THOMSO~1.BAS");
  EXPECT_EQ(dos[1], "THOMSO~2.BAS");
  EXPECT_EQ(dos[10], "THOMSO~3.BAS");
}

TEST(DosNames, Patterns) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"????????.???", "GAME.BAS", true}, {"????????.???", "DATA", true},
      {"????????.???", ".", true},        {"????????.???", "..", true},
      {"????????.bas", "GAME.BAS", true}, {"????????.bas", "GAME.TXT", false},
      {"????????.bas", "GAME", false},    {"????????.bas", "..", false},
      {"????????.", "DATA", true},        {"????????.", "DATA.BAS", false},
      {"*.*", "ABCDEFGH.XYZ", true},      {"G*.B?S", "GAME.BIS", true},
      {"G*.B?S", "TO.BAS", false},        {"GAME", "GAME", true},
      {"GAME", "GAMES", false},           {"????????.???", "ABCDEFGH.XYZ", true},
  };
  for (const auto& c : cases) {
    auto t = ParsePattern(c.pattern);
    ASSERT_TRUE(t) << c.pattern;
    EXPECT_EQ(Matches(*t, c.name), c.match) << c.pattern << " " << c.name;
  }
  for (const char* bad : {"", "A+B.*", "*.A.B", "A:*"}) EXPECT_FALSE(ParsePattern(bad)) << bad;
}

TEST(DosNames, SplitDrive) {
  EXPECT_EQ(SplitDrive("c:\\DOS").drive, 2);
  EXPECT_EQ(SplitDrive("c:\\DOS").rest, "\\DOS");
  EXPECT_EQ(SplitDrive("Z:").drive, 25);
  EXPECT_EQ(SplitDrive("GAMES").drive, -1);
  EXPECT_EQ(SplitDrive("1:X").drive, -1);
  EXPECT_EQ(SplitDrive("1:X").rest, "1:X");
}

TEST(DosNames, Normalize) {
  const std::vector<std::string> cwd = {"GAMES", "TO8"};
  using P = std::vector<std::string>;
  struct Case {
    const char* path;
    bool file;
    PathError error;
    P parts;
  } cases[] = {
      {"\\", false, PathError::kNone, {}},
      {"/", false, PathError::kNone, {}},
      {"..", false, PathError::kNone, {"GAMES"}},
      {"..\\..\\..", false, PathError::kNone, {}},
      {"\\..\\..\\x", false, PathError::kNone, {"X"}},
      {".\\sub/deeper", false, PathError::kNone, {"GAMES", "TO8", "SUB", "DEEPER"}},
      {"\\pere\\fils", false, PathError::kNone, {"PERE", "FILS"}},
      {"a\\..\\b", true, PathError::kNone, {"GAMES", "TO8", "B"}},
      {"..\\..\\..\\..\\etc\\passwd", true, PathError::kNone, {"ETC", "PASSWD"}},
      {"", false, PathError::kBadPath, {}},
      {"", true, PathError::kBadName, {}},
      {"\\", true, PathError::kBadName, {}},
      {"sub\\", false, PathError::kBadPath, {}},
      {"sub\\", true, PathError::kBadName, {}},
      {"a\\\\b", false, PathError::kBadPath, {}},
      {"...", false, PathError::kBadPath, {}},
      {"long folder\\x", true, PathError::kBadPath, {}},
      {"x\\a:b", true, PathError::kBadName, {}},
      {"x\\a:b", false, PathError::kBadPath, {}},
      {"x\\..", true, PathError::kBadName, {}},
  };
  for (const auto& c : cases) {
    Normalized n = Normalize(c.path, cwd, c.file);
    EXPECT_EQ(n.error, c.error) << c.path;
    if (c.error == PathError::kNone) {
      EXPECT_EQ(n.parts, c.parts) << c.path;
    }
  }
}

}  // namespace
}  // namespace kvr::dosname
