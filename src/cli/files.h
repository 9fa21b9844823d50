#pragma once
// PC files as the commands read and write them.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/syscalls.h"

namespace kvr::cli {

// The whole content of a file. Throws Failure naming `path`.
std::string ReadWhole(const std::string& path);

// The first `limit` bytes of a file, all of it when it is shorter. Throws Failure naming
// `path`.
std::vector<uint8_t> ReadAtMost(const std::string& path, size_t limit);

// Writes `bytes` as the file `path` so that it appears whole or not at all (host::FileWriter):
// a new file in the same folder, flushed, then named, and the folder flushed. An existing file
// is refused unless `force`, and keeps its permissions and owner when replaced; a symbolic link
// is followed to its target, and refused when it leads nowhere. Throws Failure naming `path`
// with the cause; the folder is then as it was, unless the cause says the file was written.
void WriteWhole(const std::string& path, std::string_view bytes, bool force,
                host::Syscalls& sys = host::RealSyscalls());

// Several files as WriteWhole writes each, with one wait for the disk for all of them: every
// file is written, one flush of the file system, then every file takes its name, then each
// folder is flushed once. A failure before the first file is named leaves every folder as it
// was.
struct OutputFile {
  std::string path;
  std::string_view bytes;
};
void WriteWholeFiles(std::span<const OutputFile> files, bool force,
                     host::Syscalls& sys = host::RealSyscalls());

}  // namespace kvr::cli
