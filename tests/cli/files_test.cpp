// Output files appear whole or not at all, and replace nothing unasked.

#include "cli/files.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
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

ino_t InodeOf(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(stat(p.c_str(), &st), 0) << p;
  return st.st_ino;
}

// The Failure message of a write, or "" when it succeeded.
std::string ErrorOfWrite(const fs::path& p, std::string_view bytes, bool force, Temporary t) {
  try {
    WriteWhole(p, bytes, force, t);
  } catch (const Failure& e) {
    return e.what();
  }
  return "";
}

// Runs f in a child process, which may change its limits and identity, and returns what f
// returned.
std::string InChild(const std::function<std::string()>& f) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return "<no pipe>";
  const pid_t pid = fork();
  if (pid == 0) {
    close(pipe_fds[0]);
    const std::string r = f();
    const ssize_t n = write(pipe_fds[1], r.data(), r.size());
    _exit(n == static_cast<ssize_t>(r.size()) ? 0 : 1);
  }
  close(pipe_fds[1]);
  std::string r;
  char buf[256];
  for (ssize_t n; (n = read(pipe_fds[0], buf, sizeof buf)) > 0;) r.append(buf, n);
  close(pipe_fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child failed";
  return r;
}

// Root ignores folder permissions: the child gives them up first.
bool BecomeUnprivileged() {
  if (geteuid() != 0) return true;
  return setgroups(0, nullptr) == 0 && setgid(65534) == 0 && setuid(65534) == 0;
}

class WriteWholeTest : public ::testing::TestWithParam<Temporary> {
 protected:
  TempFolder folder_;
};

INSTANTIATE_TEST_SUITE_P(Both, WriteWholeTest,
                         ::testing::Values(Temporary::kUnnamedWherePossible, Temporary::kNamed),
                         [](const auto& info) {
                           return info.param == Temporary::kNamed ? "Named" : "Unnamed";
                         });

TEST_P(WriteWholeTest, NewFileTakesTheUmaskAndLeavesNothingElse) {
  const mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(ErrorOfWrite(folder_ / "OUT.TXT", "listing", false, GetParam()), "");
  EXPECT_EQ(folder_.Read("OUT.TXT"), "listing");
  EXPECT_EQ(ModeOf(folder_ / "OUT.TXT"), 0666 & ~mask);
  EXPECT_EQ(Names(folder_.path()), std::vector<std::string>{"OUT.TXT"});

  EXPECT_EQ(ErrorOfWrite(folder_ / "EMPTY", "", false, GetParam()), "");
  EXPECT_EQ(folder_.Read("EMPTY"), "");
}

TEST_P(WriteWholeTest, AnExistingFileIsKeptWithoutForce) {
  folder_.Write("OUT.TXT", "old");
  const std::string path = folder_ / "OUT.TXT";
  EXPECT_EQ(ErrorOfWrite(path, "new", false, GetParam()),
            path + ": already exists; --force replaces it");
  EXPECT_EQ(folder_.Read("OUT.TXT"), "old");
  EXPECT_EQ(Names(folder_.path()), std::vector<std::string>{"OUT.TXT"});
}

TEST_P(WriteWholeTest, ForceReplacesTheFileAndKeepsItsPermissions) {
  // 0666: more than the umask lets a new file have.
  for (mode_t mode : {0640, 0400, 0666}) {
    folder_.Write("OUT.TXT", "old content, longer than the new");
    fs::permissions(folder_ / "OUT.TXT", static_cast<fs::perms>(mode));
    const ino_t before = InodeOf(folder_ / "OUT.TXT");
    EXPECT_EQ(ErrorOfWrite(folder_ / "OUT.TXT", "new", true, GetParam()), "");
    EXPECT_EQ(folder_.Read("OUT.TXT"), "new");
    EXPECT_EQ(ModeOf(folder_ / "OUT.TXT"), mode);
    EXPECT_NE(InodeOf(folder_ / "OUT.TXT"), before) << "renamed over, not rewritten in place";
    EXPECT_EQ(Names(folder_.path()), std::vector<std::string>{"OUT.TXT"});
    fs::remove(folder_ / "OUT.TXT");
  }
}

TEST_P(WriteWholeTest, ALinkIsFollowedToItsTarget) {
  folder_.Write("real/OUT.TXT", "old");
  fs::create_directory(folder_ / "links");
  fs::create_symlink("../real/OUT.TXT", folder_ / "links/OUT.TXT");
  fs::create_symlink("OUT.TXT", folder_ / "links/TWICE.TXT");  // a link to a link
  const std::string link = folder_ / "links/TWICE.TXT";

  EXPECT_EQ(ErrorOfWrite(link, "new", false, GetParam()),
            link + ": already exists; --force replaces it");
  EXPECT_EQ(ErrorOfWrite(link, "new", true, GetParam()), "");
  EXPECT_EQ(folder_.Read("real/OUT.TXT"), "new");
  EXPECT_TRUE(fs::is_symlink(folder_ / "links/OUT.TXT"));
  EXPECT_TRUE(fs::is_symlink(folder_ / "links/TWICE.TXT"));
  EXPECT_EQ(Names(folder_ / "real"), std::vector<std::string>{"OUT.TXT"});
  EXPECT_EQ(Names(folder_ / "links"), (std::vector<std::string>{"OUT.TXT", "TWICE.TXT"}));

  fs::create_symlink("NOWHERE.TXT", folder_ / "links/DANGLING.TXT");
  const std::string dangling = folder_ / "links/DANGLING.TXT";
  EXPECT_EQ(ErrorOfWrite(dangling, "new", true, GetParam()),
            dangling + ": is a symbolic link to a missing file");
  EXPECT_FALSE(folder_.Exists("links/NOWHERE.TXT"));
}

TEST_P(WriteWholeTest, OnlyRegularFilesAreReplaced) {
  folder_.Mkdir("SUB");
  const std::string sub = folder_ / "SUB";
  EXPECT_EQ(ErrorOfWrite(sub, "x", true, GetParam()), sub + ": is a folder");
  EXPECT_TRUE(fs::is_directory(sub));
  // A rename over /dev/null would remove the device; a write there is refused first.
  EXPECT_EQ(ErrorOfWrite("/dev/null", "x", true, GetParam()), "/dev/null: is not a regular file");
  EXPECT_TRUE(fs::is_character_file("/dev/null"));

  const std::string missing = folder_ / "NONE/OUT.TXT";
  EXPECT_EQ(ErrorOfWrite(missing, "x", false, GetParam()),
            missing + ": cannot open its folder: No such file or directory");
}

TEST_P(WriteWholeTest, AReadOnlyFolderIsLeftAsItWas) {
  fs::permissions(folder_.path(), static_cast<fs::perms>(0755));
  folder_.Write("ro/OLD.TXT", "old");
  fs::permissions(folder_ / "ro", static_cast<fs::perms>(0555));
  const std::string fresh = folder_ / "ro/NEW.TXT", old = folder_ / "ro/OLD.TXT";
  const Temporary t = GetParam();
  const std::string result = InChild([&] {
    if (!BecomeUnprivileged()) return std::string("<cannot drop privileges>");
    return ErrorOfWrite(fresh, "new", false, t) + "|" + ErrorOfWrite(old, "new", true, t);
  });
  EXPECT_EQ(result, fresh + ": cannot create a file in its folder: Permission denied|" + old +
                        ": cannot create a file in its folder: Permission denied");
  EXPECT_EQ(folder_.Read("ro/OLD.TXT"), "old");
  EXPECT_EQ(Names(folder_ / "ro"), std::vector<std::string>{"OLD.TXT"});
}

TEST_P(WriteWholeTest, AWriteThatFailsHalfwayChangesNothing) {
  folder_.Write("OLD.TXT", "old");
  const std::string fresh = folder_ / "NEW.TXT", old = folder_ / "OLD.TXT";
  const Temporary t = GetParam();
  const std::string big(100000, 'x');
  // A file size limit makes the write stop part of the way, as a full disk would.
  const std::string result = InChild([&] {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{4096, 4096};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return std::string("<no limit>");
    return ErrorOfWrite(fresh, big, false, t) + "|" + ErrorOfWrite(old, big, true, t);
  });
  EXPECT_EQ(result,
            fresh + ": cannot write: File too large|" + old + ": cannot write: File too large");
  EXPECT_EQ(folder_.Read("OLD.TXT"), "old");
  EXPECT_EQ(Names(folder_.path()), std::vector<std::string>{"OLD.TXT"});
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
