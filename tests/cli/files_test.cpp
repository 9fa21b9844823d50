// Output files appear whole or not at all, and replace nothing unasked; input files are read
// whole.

#include "cli/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/command.h"
#include "harness/temp_folder.h"

namespace kvr::cli {
namespace {

namespace fs = std::filesystem;
using test::TempFolder;

std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

mode_t ModeOf(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

// The Failure message of a write, or "" when it succeeded.
std::string ErrorOfWrite(const fs::path& p, std::string_view bytes, bool force) {
  try {
    WriteWhole(p, bytes, force);
  } catch (const Failure& e) {
    return e.what();
  }
  return "";
}

// The writer's policies are host::FileWriter's to keep (tests/host); here, the command line's
// choice of them and its words: nothing replaced without --force, a link followed to the file
// it leads to, the old file's permissions kept, each refusal naming the file and its cause.
TEST(WriteWhole, TheCommandLinesPolicyAndWords) {
  TempFolder folder({"SUB"});
  folder.Write("real/OUT.TXT", "old");
  fs::permissions(folder / "real/OUT.TXT", fs::perms(0640));
  fs::create_symlink("real/OUT.TXT", folder / "LINK.TXT");
  fs::create_symlink("NOWHERE.TXT", folder / "DANGLING.TXT");
  const std::string link = folder / "LINK.TXT";

  EXPECT_EQ(ErrorOfWrite(link, "new", false), link + ": already exists; --force replaces it");
  EXPECT_EQ(folder.Read("real/OUT.TXT"), "old");
  EXPECT_EQ(ErrorOfWrite(link, "new", true), "");
  EXPECT_EQ(folder.Read("real/OUT.TXT"), "new");
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(ModeOf(folder / "real/OUT.TXT"), 0640u);

  struct Case {
    std::string path;
    std::string says;
  } cases[] = {
      {folder / "DANGLING.TXT", "is a symbolic link to a missing file"},
      {folder / "SUB", "is a folder"},
      {"/dev/null", "is not a regular file"},
      {folder / "NONE/OUT.TXT", "cannot open its folder: No such file or directory"},
  };
  for (const Case& c : cases) EXPECT_EQ(ErrorOfWrite(c.path, "x", true), c.path + ": " + c.says);
  EXPECT_FALSE(folder.Exists("NOWHERE.TXT"));
  EXPECT_EQ(Names(folder.path()),
            (std::vector<std::string>{"DANGLING.TXT", "LINK.TXT", "SUB", "real"}));
}

// The files of one get: the one that cannot be written is named, and none is.
TEST(WriteWholeFiles, NamesTheFileThatFailedAndWritesNone) {
  TempFolder folder;
  folder.Write("TWO.BIN", "old");
  const std::string one = folder / "ONE.BIN", two = folder / "TWO.BIN";
  const std::vector<OutputFile> files = {{one, "1"}, {two, "2"}};
  try {
    WriteWholeFiles(files, false);
    ADD_FAILURE() << "replaced a file without --force";
  } catch (const Failure& e) {
    EXPECT_EQ(std::string(e.what()), two + ": already exists; --force replaces it");
  }
  EXPECT_EQ(Names(folder.path()), std::vector<std::string>{"TWO.BIN"});
  WriteWholeFiles(files, true);
  EXPECT_EQ(folder.Read("ONE.BIN") + folder.Read("TWO.BIN"), "12");
}

TEST(ReadWhole, ReadsEveryByteOrNamesTheFile) {
  TempFolder folder;
  std::string bytes(200000, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
  folder.Write("BIG.BIN", bytes);
  EXPECT_EQ(ReadWhole(folder / "BIG.BIN"), bytes);

  const std::string missing = folder / "NONE.BAS";
  try {
    ReadWhole(missing);
    ADD_FAILURE() << "read a missing file";
  } catch (const Failure& e) {
    EXPECT_EQ(std::string(e.what()), missing + ": cannot open it: No such file or directory");
  }
}

}  // namespace
}  // namespace kvr::cli
