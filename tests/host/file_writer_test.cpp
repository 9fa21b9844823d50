// The one writer of whole files: a file appears whole or not at all, and its policy says what
// becomes of links, the old file's mode and owner, a target that exists and the flushes. Run on
// a host with unnamed files, on one without, and on one without /proc.

#include "host/file_writer.h"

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

#include "harness/faulty_syscalls.h"
#include "harness/temp_folder.h"

namespace kvr::host {
namespace {

namespace fs = std::filesystem;
using test::TempFolder;

std::span<const uint8_t> Bytes(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

struct stat StatOf(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(lstat(p.c_str(), &st), 0) << p;
  return st;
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

// A process id that names no process: a child's, once it is reaped.
pid_t GonePid() {
  const pid_t pid = fork();
  if (pid == 0) _exit(0);
  waitpid(pid, nullptr, 0);
  return pid;
}

constexpr WritePolicy kPolicy{};  // links to a file, 07777, owner, replaces, file and folder

struct Host {
  const char* name;
  bool unnamed_files;
  bool proc;
};

class FileWriterTest : public ::testing::TestWithParam<Host> {
 protected:
  FileWriterTest() {
    sys_.unnamed_files = GetParam().unnamed_files;
    sys_.proc = GetParam().proc;
  }
  WriteResult Write(const fs::path& p, std::string_view bytes,
                    const WritePolicy& policy = kPolicy) {
    FileWriter writer(sys_);
    return writer.Write(p, Bytes(bytes), policy);
  }
  // The call that gives a new file its name: a link of the unnamed file, or the rename.
  const char* NamingCall() const {
    return GetParam().unnamed_files && GetParam().proc ? "linkat" : "renameat2";
  }

  test::FaultySyscalls sys_;
  TempFolder folder_;
};

INSTANTIATE_TEST_SUITE_P(Hosts, FileWriterTest,
                         ::testing::Values(Host{"Unnamed", true, true}, Host{"Named", false, true},
                                           Host{"NoProc", true, false}),
                         [](const auto& info) { return info.param.name; });

TEST_P(FileWriterTest, ANewFileTakesTheUmaskAndLeavesNothingElse) {
  const mode_t mask = umask(0);
  umask(mask);
  EXPECT_TRUE(Write(folder_ / "OUT.TXT", "listing").ok());
  EXPECT_EQ(folder_.Read("OUT.TXT"), "listing");
  EXPECT_EQ(StatOf(folder_ / "OUT.TXT").st_mode & 07777, 0666 & ~mask);
  EXPECT_TRUE(Write(folder_ / "EMPTY", "").ok());
  EXPECT_EQ(folder_.Read("EMPTY"), "");
  // The longest name a folder holds leaves no room for a temporary's suffix: it is cut.
  const std::string longest(255, 'n');
  EXPECT_TRUE(Write(folder_ / longest, "long").ok());
  EXPECT_EQ(Names(folder_.path()), (std::vector<std::string>{"EMPTY", "OUT.TXT", longest}));
}

// The old file's mode, as far as the policy keeps it; set-id bits included or not.
TEST_P(FileWriterTest, AReplacedFileKeepsTheModeBitsThePolicyKeeps) {
  for (const mode_t kept : {07777, 0777})
    for (const mode_t mode : {04755, 02750, 0640, 0400, 0666}) {
      const std::string where = std::to_string(kept) + " of " + std::to_string(mode);
      folder_.Write("OUT.TXT", "old content, longer than the new");
      ASSERT_EQ(chmod((folder_ / "OUT.TXT").c_str(), mode), 0);
      const ino_t before = StatOf(folder_ / "OUT.TXT").st_ino;
      WritePolicy policy = kPolicy;
      policy.kept_mode = kept;
      EXPECT_TRUE(Write(folder_ / "OUT.TXT", "new", policy).ok()) << where;
      EXPECT_EQ(folder_.Read("OUT.TXT"), "new") << where;
      EXPECT_EQ(StatOf(folder_ / "OUT.TXT").st_mode & 07777, mode & kept) << where;
      EXPECT_NE(StatOf(folder_ / "OUT.TXT").st_ino, before) << "renamed over, not rewritten";
      EXPECT_EQ(Names(folder_.path()), std::vector<std::string>{"OUT.TXT"}) << where;
      fs::remove(folder_ / "OUT.TXT");
    }
}

TEST_P(FileWriterTest, AReplacedFileKeepsItsOwnerWhereThePolicySays) {
  if (geteuid() != 0) GTEST_SKIP() << "only root may give a file to another owner";
  for (const bool keep : {true, false}) {
    folder_.Write("OUT.TXT", "old");
    ASSERT_EQ(chown((folder_ / "OUT.TXT").c_str(), 65534, 65534), 0);
    WritePolicy policy = kPolicy;
    policy.keep_owner = keep;
    EXPECT_TRUE(Write(folder_ / "OUT.TXT", "new", policy).ok());
    const struct stat st = StatOf(folder_ / "OUT.TXT");
    EXPECT_EQ(st.st_uid, keep ? 65534u : 0u) << keep;
    EXPECT_EQ(st.st_gid, keep ? 65534u : 0u) << keep;
  }
}

TEST_P(FileWriterTest, LinksAreTreatedAsThePolicySays) {
  struct Case {
    Links links;
    const char* path;  // in links/
    Fault fault;
    const char* real;    // real/OUT.TXT after
    const char* target;  // real/NOWHERE.TXT after
    bool link_stays;
  } cases[] = {
      {Links::kFollowed, "TWICE.TXT", Fault::kNone, "new", "<missing>", true},
      {Links::kFollowedToAFile, "TWICE.TXT", Fault::kNone, "new", "<missing>", true},
      {Links::kNotFollowed, "TWICE.TXT", Fault::kNone, "old", "<missing>", false},
      {Links::kFollowed, "DANGLING.TXT", Fault::kNone, "old", "new", true},
      {Links::kFollowedToAFile, "DANGLING.TXT", Fault::kDanglingLink, "old", "<missing>", true},
      {Links::kNotFollowed, "DANGLING.TXT", Fault::kNone, "old", "<missing>", false},
  };
  for (const Case& c : cases) {
    TempFolder t({"links"});
    t.Write("real/OUT.TXT", "old");
    fs::create_symlink("../real/OUT.TXT", t / "links/OUT.TXT");
    fs::create_symlink("OUT.TXT", t / "links/TWICE.TXT");  // a link to a link
    fs::create_symlink("../real/NOWHERE.TXT", t / "links/DANGLING.TXT");
    const std::string where = std::to_string(static_cast<int>(c.links)) + " " + c.path;
    WritePolicy policy = kPolicy;
    policy.links = c.links;
    EXPECT_EQ(Write(t / "links" / c.path, "new", policy).fault, c.fault) << where;
    EXPECT_EQ(t.Read("real/OUT.TXT"), c.real) << where;
    EXPECT_EQ(t.Read("real/NOWHERE.TXT"), c.target) << where;
    EXPECT_EQ(fs::is_symlink(t / "links" / c.path), c.link_stays) << where;
    if (!c.link_stays) {
      EXPECT_EQ(t.Read(std::string("links/") + c.path), "new") << where;
    }
    EXPECT_EQ(Names(t / "links"),
              (std::vector<std::string>{"DANGLING.TXT", "OUT.TXT", "TWICE.TXT"}))
        << where;
  }
}

// Create-only refuses a file that is there, also one made between the check and the naming,
// which is kept; a writer that may replace replaces it.
TEST_P(FileWriterTest, CreateOnlyRefusesAFileThereOrMadeMeanwhile) {
  WritePolicy create = kPolicy;
  create.create_only = true;
  folder_.Write("OLD.TXT", "old");
  EXPECT_EQ(Write(folder_ / "OLD.TXT", "new", create).fault, Fault::kExists);
  EXPECT_EQ(folder_.Read("OLD.TXT"), "old");

  for (const bool create_only : {true, false}) {
    bool made = false;
    sys_.before = [&](std::string_view call) {
      if (call == NamingCall() && !made) {
        made = true;
        folder_.Write("NEW.TXT", "other");
      }
      return 0;
    };
    WritePolicy policy = kPolicy;
    policy.create_only = create_only;
    EXPECT_EQ(Write(folder_ / "NEW.TXT", "mine", policy).fault,
              create_only ? Fault::kExists : Fault::kNone);
    EXPECT_TRUE(made);
    EXPECT_EQ(folder_.Read("NEW.TXT"), create_only ? "other" : "mine");
    EXPECT_EQ(Names(folder_.path()), (std::vector<std::string>{"NEW.TXT", "OLD.TXT"}));
    fs::remove(folder_ / "NEW.TXT");
  }
}

// The flushes the policy promises are made, and a failed one is reported: before the naming
// the old file stays; a folder that cannot be flushed is reported with the file in place.
TEST_P(FileWriterTest, FlushesAsDurableAsThePolicySays) {
  struct Case {
    Durability durability;
    int failing;  // the n-th fsync fails; 0 none
    int fsyncs;
    Fault fault;
    Step step;
    bool placed;
  } cases[] = {
      {Durability::kNone, 0, 0, Fault::kNone, Step::kReach, true},
      {Durability::kFile, 0, 1, Fault::kNone, Step::kReach, true},
      {Durability::kFileAndFolder, 0, 2, Fault::kNone, Step::kReach, true},
      {Durability::kFile, 1, 1, Fault::kSystem, Step::kFlush, false},
      {Durability::kFileAndFolder, 1, 1, Fault::kSystem, Step::kFlush, false},
      {Durability::kFileAndFolder, 2, 2, Fault::kSystem, Step::kFlushFolder, true},
  };
  for (const Case& c : cases) {
    const std::string where =
        std::to_string(static_cast<int>(c.durability)) + ", failing " + std::to_string(c.failing);
    folder_.Write("OUT.TXT", "old");
    int fsyncs = 0;
    sys_.before = [&](std::string_view call) {
      return call == "fsync" && ++fsyncs == c.failing ? EIO : 0;
    };
    WritePolicy policy = kPolicy;
    policy.durability = c.durability;
    const WriteResult r = Write(folder_ / "OUT.TXT", "new", policy);
    EXPECT_EQ(r.fault, c.fault) << where;
    EXPECT_EQ(r.placed, c.placed) << where;
    EXPECT_EQ(fsyncs, c.fsyncs) << where;
    EXPECT_EQ(folder_.Read("OUT.TXT"), c.placed ? "new" : "old") << where;
    EXPECT_EQ(Names(folder_.path()), std::vector<std::string>{"OUT.TXT"}) << where;
    if (c.fault != Fault::kNone) {
      EXPECT_EQ(r.step, c.step) << where;
      EXPECT_EQ(r.error, EIO) << where;
    }
    if (c.step == Step::kFlushFolder) {
      EXPECT_EQ(r.Describe(),
                "written, but its folder cannot be flushed to the disk: Input/output error");
    }
  }
}

TEST_P(FileWriterTest, OnlyRegularFilesAreReplaced) {
  folder_.Mkdir("SUB");
  EXPECT_EQ(Write(folder_ / "SUB", "x").fault, Fault::kIsFolder);
  EXPECT_TRUE(fs::is_directory(folder_ / "SUB"));
  // A rename over /dev/null would remove the device.
  EXPECT_EQ(Write("/dev/null", "x").fault, Fault::kNotAFile);
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
  const WriteResult r = Write(folder_ / "NONE/OUT.TXT", "x");
  EXPECT_EQ(r.Describe(), "cannot open its folder: No such file or directory");
}

TEST_P(FileWriterTest, AReadOnlyFolderIsLeftAsItWas) {
  fs::permissions(folder_.path(), static_cast<fs::perms>(0755));
  folder_.Write("ro/OLD.TXT", "old");
  fs::permissions(folder_ / "ro", static_cast<fs::perms>(0555));
  const std::string result = InChild([&] {
    if (!BecomeUnprivileged()) return std::string("<cannot drop privileges>");
    return Write(folder_ / "ro/NEW.TXT", "new").Describe() + "|" +
           Write(folder_ / "ro/OLD.TXT", "new").Describe();
  });
  EXPECT_EQ(result,
            "cannot create a file in its folder: Permission denied|"
            "cannot create a file in its folder: Permission denied");
  EXPECT_EQ(folder_.Read("ro/OLD.TXT"), "old");
  EXPECT_EQ(Names(folder_ / "ro"), std::vector<std::string>{"OLD.TXT"});
}

TEST_P(FileWriterTest, AWriteThatFailsHalfwayChangesNothing) {
  folder_.Write("OLD.TXT", "old");
  const std::string big(100000, 'x');
  // A file size limit makes the write stop part of the way, as a full disk would.
  const std::string result = InChild([&] {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{4096, 4096};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return std::string("<no limit>");
    return Write(folder_ / "NEW.TXT", big).Describe() + "|" +
           Write(folder_ / "OLD.TXT", big).Describe();
  });
  EXPECT_EQ(result, "cannot write: File too large|cannot write: File too large");
  EXPECT_EQ(folder_.Read("OLD.TXT"), "old");
  EXPECT_EQ(Names(folder_.path()), std::vector<std::string>{"OLD.TXT"});
}

// Several files: one syncfs of their file system and one flush of each folder, or, where
// syncfs fails or cannot report write errors, an fsync of each file; any failure before the
// first naming leaves every folder as it was.
TEST_P(FileWriterTest, SeveralFilesShareOneFlushOfTheFileSystem) {
  struct Case {
    const char* name;
    bool reports;        // syncfs reports write errors
    bool syncfs_fails;   // with EIO
    int failing_fsync;   // the n-th fsync fails with EIO; 0 none
    int failing_write;   // the n-th write fails with ENOSPC; 0 none
    int syncfs, fsyncs;  // the calls made
    Fault fault;
    size_t failed;  // the index of the file that failed; 3 none
  } cases[] = {
      {"one syncfs", true, false, 0, 0, 1, 2, Fault::kNone, 3},
      {"before Linux 5.8", false, false, 0, 0, 0, 5, Fault::kNone, 3},
      {"syncfs fails", true, true, 0, 0, 1, 5, Fault::kNone, 3},
      {"then the second file's fsync fails", true, true, 2, 0, 1, 2, Fault::kSystem, 1},
      {"the second file's write fails", true, false, 0, 2, 0, 0, Fault::kSystem, 1},
  };
  for (const Case& c : cases) {
    TempFolder t({"a", "b"});
    t.Write("b/OLD.BIN", "old");
    sys_.syncfs_reports_errors = c.reports;
    int syncfs = 0, fsyncs = 0, writes = 0;
    sys_.before = [&](std::string_view call) {
      if (call == "syncfs") return ++syncfs, c.syncfs_fails ? EIO : 0;
      if (call == "fsync") return ++fsyncs == c.failing_fsync ? EIO : 0;
      if (call == "write") return ++writes == c.failing_write ? ENOSPC : 0;
      return 0;
    };
    const std::vector<FileWriter::Output> files = {{t / "a/ONE.BIN", Bytes("one")},
                                                   {t / "b/OLD.BIN", Bytes("two")},
                                                   {t / "b/NEW.BIN", Bytes("three")}};
    FileWriter writer(sys_);
    size_t failed = 0;
    const WriteResult r = writer.WriteAll(files, kPolicy, failed);
    EXPECT_EQ(r.fault, c.fault) << c.name;
    EXPECT_EQ(failed, c.failed) << c.name;
    EXPECT_EQ(syncfs, c.syncfs) << c.name;
    EXPECT_EQ(fsyncs, c.fsyncs) << c.name;
    if (c.fault == Fault::kNone) {
      EXPECT_EQ(t.Read("a/ONE.BIN") + t.Read("b/OLD.BIN") + t.Read("b/NEW.BIN"), "onetwothree");
    } else {
      EXPECT_EQ(Names(t / "a"), std::vector<std::string>{}) << c.name;
      EXPECT_EQ(Names(t / "b"), std::vector<std::string>{"OLD.BIN"}) << c.name;
      EXPECT_EQ(t.Read("b/OLD.BIN"), "old") << c.name;
    }
  }
}

// Temporary names left by processes that are gone go at the next write into their folder;
// those of a live process stay, but for the target's own when its lock is held.
TEST(FileWriter, LeftoversGoOnlyWhenTheyCannotBeLive) {
  TempFolder t;
  const std::string gone = std::to_string(GonePid()), self = std::to_string(getpid());
  const std::vector<std::string> kept = {
      ".OTHER.kvr-1-0",              // process 1 is always there
      ".X.kvr-" + self + "-0",       // this process's own may be on its way
      ".OUT.TXT.kvr-new",            // no process recorded
      "OUT.TXT.kvr-" + gone + "-0",  // no leading dot: not a temporary name
      ".OUT.TXT.kvr-" + gone + "-x",
  };
  for (const std::string& name : kept) t.Write(name, "kept");
  t.Write(".OUT.TXT.kvr-" + gone + "-0", "dead");
  t.Write(".OTHER.kvr-" + gone + "-12", "dead");
  t.Write(".OUT.TXT.kvr-1-3", "live, but under the lock");

  FileWriter writer(RealSyscalls());
  ASSERT_TRUE(writer.Write(t / "NEW.TXT", Bytes("new"), kPolicy).ok());
  std::vector<std::string> now = kept;
  now.push_back("NEW.TXT");
  now.push_back(".OUT.TXT.kvr-1-3");
  std::sort(now.begin(), now.end());
  EXPECT_EQ(Names(t.path()), now);

  // Under OUT.TXT's lock no other program makes its temporaries: they are all dead, and the
  // one earlier versions named so.
  NewFile f;
  ASSERT_TRUE(FileWriter(RealSyscalls()).Begin(t / "OUT.TXT", kPolicy, f, true).ok());
  f = NewFile();
  std::erase(now, ".OUT.TXT.kvr-1-3");
  std::erase(now, ".OUT.TXT.kvr-new");
  EXPECT_EQ(Names(t.path()), now);
}

}  // namespace
}  // namespace kvr::host
