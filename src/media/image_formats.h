#pragma once
// The disk image files drive A: can hold, one row each: which back-end opens a file is found
// by its extension, and its size tells how many faces it has.

#include <cstddef>
#include <filesystem>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "host/syscalls.h"
#include "media/medium.h"

namespace kvr::floppy {

struct ImageFormat {
  std::string_view extension;     // lower case, with its dot
  std::span<const size_t> sizes;  // the sizes a file may have; sizes[n] holds n + 1 faces
  size_t signature_at = 0;        // where the signature lies in the file
  std::string_view signature;     // empty: none
  size_t header_bytes = 0;        // the header the signature belongs to, for the message
  // Face `face` of the file as a medium, reaching the file through `sys`; a missing file is a
  // blank disk created at the first commit. Throws std::runtime_error with a reason.
  std::unique_ptr<Medium> (*open)(const std::filesystem::path& path, int face, host::Syscalls& sys);
};

std::span<const ImageFormat> ImageFormats();

// One medium per face of the image at path, face 0 first; a path that does not exist is one
// blank disk, created when first committed. Throws std::runtime_error "PATH: reason", one line,
// when the image cannot be used. The media make their system calls through `sys`.
std::vector<std::unique_ptr<Medium>> OpenImage(const std::filesystem::path& path,
                                               host::Syscalls& sys = host::RealSyscalls());

}  // namespace kvr::floppy
