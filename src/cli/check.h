#pragma once
// kvr check's words for what the disk checker finds.

#include <string>
#include <vector>

#include "volume/finding.h"

namespace kvr::cli {

struct WordedFinding {
  bool error;        // the disk is damaged: data is or would be lost; else odd, but nothing is lost
  std::string what;  // e.g. "chain loops"
  std::string where;  // e.g. "file GAME.BAS, block 12"
};

WordedFinding Word(const Finding& f);
// A finding that spoils a file (SpoilsFile) as said of that file: "its chain loops at block 3".
std::string FaultText(const Finding& f);
// Every fault of one file, in one line.
std::string FaultText(const std::vector<Finding>& faults);

}  // namespace kvr::cli
