// DOS names, aliases, patterns and path normalisation.

#include "pc/dos_names.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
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

// Aliases of one stem are numbered in an order of the stem's own choosing: two expected
// aliases that share a stem (README~1.TXT, README~2.TXT) may come either way round.
std::string StemOf(const std::string& dos) {
  const size_t tilde = dos.rfind('~'), dot = dos.find('.');
  if (tilde == std::string::npos) return dos;
  return dos.substr(0, tilde) + (dot == std::string::npos ? "" : dos.substr(dot));
}

void ExpectAliases(const std::vector<std::string>& got, const std::vector<std::string>& want,
                   const std::string& label) {
  ASSERT_EQ(got.size(), want.size()) << label;
  std::vector<std::string> a = got, b = want;
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  EXPECT_EQ(a, b) << label;
  for (size_t i = 0; i < want.size(); ++i) {
    const bool shared = std::count_if(want.begin(), want.end(), [&](const std::string& w) {
                          return w.find('~') != std::string::npos && StemOf(w) == StemOf(want[i]);
                        }) > 1;
    if (shared)
      EXPECT_EQ(StemOf(got[i]), StemOf(want[i])) << label << " #" << i;
    else
      EXPECT_EQ(got[i], want[i]) << label << " #" << i;
  }
}

TEST(DosNames, AliasTable) {
  struct Case {
    std::vector<std::string> host;
    std::vector<std::string> dos;
  } cases[] = {
      {{"README.TXT", "readme.txt", "ReadMe.Txt"}, {"README.TXT", "README~2.TXT", "README~1.TXT"}},
      // Without an upper-case one, the lowest in byte order keeps the name.
      {{"readme.txt", "ReadMe.Txt"}, {"README~1.TXT", "README.TXT"}},
      {{"Long File Name.txt"}, {"LONGFI~1.TXT"}},
      {{"longname1.txt", "longname2.txt", "longname3.doc"},
       {"LONGNA~1.TXT", "LONGNA~2.TXT", "LONGNA~1.DOC"}},
      {{"archive.tar.gz", "café.txt", "a+b=c.basic", "name.", "x.y z"},
       {"ARCHIV~1.GZ", "CAF_~1.TXT", "A_B_C~1.BAS", "NAME~1", "X~1.YZ"}},
      {{".hidden", ".", "GAME.BAS"}, {"", "", "GAME.BAS"}},
      // An alias never takes a name that a host entry has already.
      {{"LONGNA~1.TXT", "longnames.txt"}, {"LONGNA~1.TXT", "LONGNA~2.TXT"}},
      {{"longna~1.txt", "longnames.txt"}, {"LONGNA~1.TXT", "LONGNA~2.TXT"}},
      {{"\xff\xfe.txt"}, {"__~1.TXT"}},
  };
  for (const auto& c : cases) {
    const std::vector<std::string> dos = DosNames(c.host);
    ExpectAliases(dos, c.dos, c.host.front());
    // The same names in another order get the same names.
    std::vector<std::string> reversed(c.host.rbegin(), c.host.rend());
    const std::vector<std::string> again = DosNames(reversed);
    EXPECT_EQ(std::vector<std::string>(again.rbegin(), again.rend()), dos) << c.host.front();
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
  // The numbers run from 1 with no gap but the name already taken, whatever their order.
  std::set<std::string> want = {"THOMSO~9.BAS"};
  for (int n = 1; n <= 1201; ++n) {
    if (n == 9) continue;
    const std::string tail = "~" + std::to_string(n);
    want.insert(std::string("THOMSO").substr(0, 8 - tail.size()) + tail + ".BAS");
  }
  EXPECT_EQ(unique, want);

  // Asked out of the order the passes met them, the names are the same.
  FolderNames names;
  do {
    for (const auto& h : host) names.Add(h);
  } while (names.EndPass());
  for (size_t i = host.size(); i-- > 0;)
    EXPECT_EQ(names.DosNameOf(host[i], static_cast<uint32_t>(host.size() - i)), dos[i]) << host[i];
  EXPECT_EQ(names.DosNameOf("thomson game 1200.bas", 5), "") << "a name the passes did not meet";
}

// What the rule holds does not grow with names that are DOS names, and stays small for the rest.
TEST(DosNames, HeldMemory) {
  struct Case {
    const char* format;
    int passes;
    size_t peak_per_name;  // at most, in bytes, at any pass's end
    size_t kept_per_name;  // at most, after the last pass
  } cases[] = {
      {"N%05d.BAS", 1, 0, 0},
      {"n%05d.bas", 1, 16, 0},               // no upper-case name to clash with
      {"thomson game %05d.bas", 1, 52, 52},  // 28 bytes a name, vectors grown by doubling
  };
  for (const auto& c : cases) {
    std::vector<std::string> host;
    char name[40];
    for (int i = 0; i < 10000; ++i) {
      std::snprintf(name, sizeof name, c.format, i);
      host.push_back(name);
    }
    FolderNames names;
    int passes = 0;
    size_t peak = 0;
    bool more = true;
    while (more) {
      for (const auto& h : host) names.Add(h);
      peak = std::max(peak, names.HeldBytes());
      more = names.EndPass();
      ++passes;
    }
    EXPECT_EQ(passes, c.passes) << c.format;
    EXPECT_LE(peak, c.peak_per_name * host.size()) << c.format;
    EXPECT_LE(names.HeldBytes(), c.kept_per_name * host.size()) << c.format;
  }
  // Names in another case beside upper-case ones: a second pass looks for clashes; nothing is
  // kept after it when there are none.
  std::vector<std::string> mixed = {"GAME.BAS", "data.txt", "Other.Bas"};
  FolderNames names;
  int passes = 0;
  do {
    for (const auto& h : mixed) names.Add(h);
    ++passes;
  } while (names.EndPass());
  EXPECT_EQ(passes, 2);
  EXPECT_EQ(names.HeldBytes(), 0u);
  EXPECT_EQ(names.DosNameOf("data.txt", 1), "DATA.TXT");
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
