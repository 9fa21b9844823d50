#pragma once
// Running the independent THOMSON tool (imgtool, from Debian's mame-tools) from tests.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

namespace kvr::test {

inline bool HaveImgtool() {
  return std::system("command -v imgtool >/dev/null 2>&1") == 0;
}

// Runs a shell command; its output (with standard error), or nullopt and a failure naming it
// when it fails.
inline std::optional<std::string> RunShell(const std::string& command) {
  FILE* p = popen((command + " 2>&1").c_str(), "r");
  if (!p) return std::nullopt;
  std::string out;
  char buf[4096];
  while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  if (pclose(p) != 0) {
    ADD_FAILURE() << command << "\n" << out;
    return std::nullopt;
  }
  return out;
}

}  // namespace kvr::test
