#pragma once
// PC files as the commands read and write them.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kvr::cli {

// The whole content of a file. Throws Failure naming `path`.
std::string ReadWhole(const std::string& path);

// The first `limit` bytes of a file, all of it when it is shorter. Throws Failure naming
// `path`.
std::vector<uint8_t> ReadAtMost(const std::string& path, size_t limit);

enum class Temporary {
  kUnnamedWherePossible,  // O_TMPFILE, named only once it is whole
  kNamed,                 // a unique name in the folder from the start
};

// Writes `bytes` as the file `path` so that it appears whole or not at all: a temporary file
// in the same folder, flushed, then renamed over the target. An existing file is refused
// unless `force`, and keeps its permissions when replaced; a symbolic link is followed to its
// target. Throws Failure naming `path`; the folder is then as it was.
void WriteWhole(const std::string& path, std::string_view bytes, bool force,
                Temporary temporary = Temporary::kUnnamedWherePossible);

// Several files as WriteWhole writes each, with one wait for the disk for all of them: every
// file is written unnamed and flushed before the first one takes its name, then each folder is
// flushed once. A failure before the first file is named leaves every folder as it was.
struct OutputFile {
  std::string path;
  std::string_view bytes;
};
void WriteWholeFiles(std::span<const OutputFile> files, bool force);

}  // namespace kvr::cli
