#include "shell/launcher.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace kvr {
namespace {

TEST(Launcher, GoodOptions) {
  auto tmp = std::filesystem::temp_directory_path();
  auto r = ParseLaunchOptions({"--disk", "x.fd", "--mount", "d=" + tmp.string(),
                               "--mount=E=" + tmp.string(), "--no-mouse"});
  ASSERT_EQ(r.error, "");
  EXPECT_EQ(r.options.disks, std::vector<std::filesystem::path>{"x.fd"});
  EXPECT_EQ(r.options.mounts.size(), 2u);
  EXPECT_EQ(r.options.mounts.at('D'), tmp);
  EXPECT_FALSE(r.options.mouse);
  EXPECT_EQ(r.options.mounts.count('C'), 0u) << "C: is the current folder only without mounts";
}

TEST(Launcher, SeveralDisksKeepTheirOrder) {
  auto r = ParseLaunchOptions({"--disk", "b.fd", "--disk=a.sap", "--disk", "b.fd"});
  ASSERT_EQ(r.error, "");
  EXPECT_EQ(r.options.disks, (std::vector<std::filesystem::path>{"b.fd", "a.sap", "b.fd"}));
}

TEST(Launcher, DefaultsMountTheCurrentFolderAsC) {
  auto r = ParseLaunchOptions({});
  ASSERT_EQ(r.error, "");
  EXPECT_EQ(r.options.mounts.at('C'), std::filesystem::current_path());
  EXPECT_TRUE(r.options.disks.empty());
  EXPECT_TRUE(r.options.mouse);
}

TEST(Launcher, BadOptionsGiveOneLine) {
  struct Case {
    std::vector<std::string> args;
    const char* contains;
  } cases[] = {
      {{"--frobnicate"}, "unknown option --frobnicate"},
      {{"--disk"}, "--disk needs"},
      {{"--mount", "B=/tmp"}, "not one of C: to Z:"},
      {{"--mount", "C"}, "needs X=DIR"},
      {{"--mount", "C=/no/such/folder/anywhere"}, "is not a folder"},
      {{"--mount", "C=/tmp", "--mount", "c=/tmp"}, "mounted twice"},
      // The first wrong argument is the one reported, an unknown one included.
      {{"--bogus", "--mount", "B=/tmp"}, "unknown option --bogus"},
      {{"--mount", "B=/tmp", "--bogus"}, "not one of C: to Z:"},
      {{"--disk", "a.fd", "games.fd"}, "unknown option games.fd"},
      // An empty value written on the option does not take the next argument.
      {{"--disk=", "a.fd"}, "--disk needs"},
      {{"--mount=", "C=/tmp"}, "needs X=DIR"},
      {{"--no-mouse=1"}, "unknown option --no-mouse=1"},
      // One dash is -h alone: no clusters of short options.
      {{"-h-disk", "a.fd"}, "unknown option -h-disk"},
      {{"-hh"}, "unknown option -hh"},
      {{"--mount", "B=/tmp", "-hx"}, "not one of C: to Z:"},
      {{"--help=yes"}, "unknown option --help=yes"},
      // What the user typed is shown with its control characters escaped.
      {{"--fro\nb\r\x1b[2J"}, "unknown option --fro\\x0Ab\\x0D\\x1B[2J "},
      {{"--mount", "\n=/tmp"}, "drive \\x0A: is not"},
      {{"--mount", "C=/no/such\tfolder\x7F"}, "/no/such\\x09folder\\x7F is not"},
  };
  for (const auto& c : cases) {
    auto r = ParseLaunchOptions(c.args);
    EXPECT_NE(r.error.find(c.contains), std::string::npos) << r.error;
    for (unsigned char ch : r.error) EXPECT_TRUE(ch >= 0x20 && ch != 0x7F) << r.error;
  }
}

TEST(Launcher, HelpDocumentsEveryOptionWithAnExample) {
  std::string help = HelpText();
  for (const char* opt : {"--disk", "--mount", "--no-mouse", "--help", "--version", "F12"})
    EXPECT_NE(help.find(opt), std::string::npos) << opt;
  EXPECT_NE(help.find("Example: kvr --disk"), std::string::npos);
  EXPECT_NE(help.find("Example: kvr --mount"), std::string::npos);
  EXPECT_NE(help.find("Example: kvr --no-mouse"), std::string::npos);
}

}  // namespace
}  // namespace kvr
