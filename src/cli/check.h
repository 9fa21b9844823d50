#pragma once
// kvr check's words for what the disk checker finds.

#include <string>

#include "volume/finding.h"

namespace kvr::cli {

struct WordedFinding {
  bool error;        // the disk is damaged: data is or would be lost; else odd, but nothing is lost
  std::string what;  // e.g. "chain loops"
  std::string where;  // e.g. "file GAME.BAS, block 12"
};

WordedFinding Word(const Finding& f);

}  // namespace kvr::cli
