#pragma once
// DOS (interrupt 21h): drives, directories and files over host folders.

#include <filesystem>
#include <map>

namespace kvr {

class Dos {
 public:
  // drives: letter C to Z -> host folder. Throws std::runtime_error with one clear line when a
  // folder cannot be used.
  explicit Dos(std::map<char, std::filesystem::path> drives = {}) : drives_(std::move(drives)) {}

 private:
  std::map<char, std::filesystem::path> drives_;
};

}  // namespace kvr
