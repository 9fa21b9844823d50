// A process killed while it writes a PC file over an old one: the folder holds the old file
// or a whole new one under the name, never a partial file.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "harness/faulty_syscalls.h"
#include "harness/temp_folder.h"
#include "pc/dos.h"

namespace kvr {
namespace {

namespace fs = std::filesystem;

// 51,000 bytes: the write buffer goes to the host once before the close, the rest at it.
constexpr int kSectors = 200;
constexpr size_t kNewSize = kSectors * 255;
const std::string kOld(1000, 'o');

// The child: writes OLD.BIN over and over through DOS in 255-byte pieces, each version one
// letter, pausing now and then so that the kills land all along the writes and the closes.
// Without /proc (hide_proc) DOS cannot link an unnamed file into place and writes under a
// hidden temporary name instead.
[[noreturn]] void Writer(const fs::path& folder, bool hide_proc, int ready) {
  test::FaultySyscalls sys;
  sys.proc = !hide_proc;
  Dos dos({{'C', folder}}, sys);
  if (write(ready, "r", 1) != 1) _exit(1);
  const timespec pause{0, 20'000};
  for (char version = 'A';; version = version == 'Z' ? 'A' : static_cast<char>(version + 1)) {
    DosFile f = dos.Create("OLD.BIN");
    const std::vector<uint8_t> sector(255, static_cast<uint8_t>(version));
    for (int i = 0; i < kSectors; ++i) {
      f.Write(sector);
      if (i % 20 == 0) nanosleep(&pause, nullptr);
    }
    f.Close();
  }
}

bool Whole(const std::string& s) {
  return s.size() == kNewSize && s[0] >= 'A' && s[0] <= 'Z' &&
         std::all_of(s.begin(), s.end(), [&](char c) { return c == s[0]; });
}

class KilledWriter : public ::testing::TestWithParam<bool> {};

TEST_P(KilledWriter, LeavesTheOldFileOrTheWholeNewOne) {
  const bool hide_proc = GetParam();
  int olds = 0, news = 0;
  for (int k = 0; k < 60; ++k) {
    test::TempFolder c;
    c.Write("OLD.BIN", kOld);
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(ready[0]);
      Writer(c.path(), hide_proc, ready[1]);
    }
    close(ready[1]);
    char byte;
    const bool started = read(ready[0], &byte, 1) == 1;
    close(ready[0]);
    // From at once to about ten versions written.
    const timespec delay{0, (k * 157 % 60) * 150'000L};
    if (started) nanosleep(&delay, nullptr);
    kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(started);

    const std::string now = c.Read("OLD.BIN");
    if (now == kOld) {
      ++olds;
    } else {
      ASSERT_TRUE(Whole(now)) << "kill " << k << ": " << now.size() << " bytes";
      ++news;
    }
    for (const auto& e : fs::directory_iterator(c.path())) {
      const std::string name = e.path().filename().string();
      if (name == "OLD.BIN") continue;
      // Hidden from DOS, named for the file and the process. Unnamed files leave nothing, but
      // for a kill between linking the whole file under this name and renaming it over OLD.BIN.
      EXPECT_EQ(name.rfind(".OLD.BIN.kvr-" + std::to_string(pid) + "-", 0), 0u)
          << "kill " << k << ": " << name;
      if (!hide_proc) {
        EXPECT_TRUE(Whole(c.Read(name))) << "kill " << k << ": " << name;
      }
    }
  }
  EXPECT_GT(olds, 0) << "no kill landed before the first close";
  EXPECT_GT(news, 0) << "no kill landed after a close";
}

INSTANTIATE_TEST_SUITE_P(Dos, KilledWriter, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "TemporaryName" : "Unnamed"; });

}  // namespace
}  // namespace kvr
