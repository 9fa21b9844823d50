#pragma once
// One command run as main runs it, with its output and errors caught.

#include <sstream>
#include <string>
#include <vector>

#include "cli/cli.h"

namespace kvr::test {

struct CommandRun {
  int status = -1;
  std::string out, err;
};

inline CommandRun Kvr(const std::vector<std::string>& args) {
  std::ostringstream out, err;
  CommandRun r;
  r.status = cli::RunCommand(args, out, err);
  r.out = out.str();
  r.err = err.str();
  return r;
}

inline int LinesOf(const std::string& text) {
  int n = 0;
  for (char c : text) n += c == '\n';
  return n;
}

}  // namespace kvr::test
