#pragma once
// Image files for tests: a disk as the bytes of a .fd or .sap file and back, through the table
// of formats; and where a sector lies in each, the two layouts stated here on their own.

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "media/image_formats.h"

namespace kvr::test {

inline const floppy::Codec& CodecOf(std::string_view extension) {
  const floppy::ImageFormat* f = floppy::FormatOf("image" + std::string(extension));
  if (!f) throw std::logic_error("no format " + std::string(extension));
  return f->codec();
}
// The whole file of a disk (of its faces; a .sap holds face 0).
inline std::vector<uint8_t> EncodeAs(const floppy::Disk& disk, std::string_view extension) {
  return CodecOf(extension).Encode(disk);
}
// Face `face` of an image file, as a disk of one face.
inline floppy::Disk DecodeAs(std::span<const uint8_t> bytes, std::string_view extension,
                             int face = 0) {
  return CodecOf(extension).Decode(bytes, face);
}

inline constexpr size_t kSapBytes = 335426;
// Where sector r of track c of a face begins in a .fd, and where its record begins in a .sap.
inline constexpr size_t FdSectorAt(int face, int c, int r) {
  return ((size_t(face) * 80 + size_t(c)) * 16 + size_t(r - 1)) * 256;
}
inline constexpr size_t SapRecordAt(int c, int r) {
  return 66 + (size_t(c) * 16 + size_t(r - 1)) * 262;
}

}  // namespace kvr::test
