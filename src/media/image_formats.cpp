#include "media/image_formats.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <system_error>

#include "media/floppy_image.h"

namespace kvr::floppy {

// Each back-end's opener, in its own file.
std::unique_ptr<Medium> OpenFd(const std::filesystem::path& path, int face);
std::unique_ptr<Medium> OpenSap(const std::filesystem::path& path, int face);

namespace {

constexpr size_t kFdSizes[] = {kFdFaceBytes, 2 * kFdFaceBytes};
constexpr size_t kSapSizes[] = {kSapBytes};

constexpr ImageFormat kFormats[] = {
    {".fd", kFdSizes, 0, {}, 0, OpenFd},
    {".sap", kSapSizes, 1, kSapSignature, kSapHeaderBytes, OpenSap},
};

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

[[noreturn]] void Fail(const std::filesystem::path& path, const std::string& why) {
  throw std::runtime_error(path.string() + ": " + why);
}

}  // namespace

std::span<const ImageFormat> ImageFormats() {
  return kFormats;
}

std::vector<std::unique_ptr<Medium>> OpenImage(const std::filesystem::path& path) {
  const std::string ext = Lower(path.extension().string());
  const ImageFormat* format = nullptr;
  size_t largest = 0;
  std::string names;
  for (const ImageFormat& f : kFormats) {
    if (f.extension == ext) format = &f;
    largest = std::max(largest, *std::max_element(f.sizes.begin(), f.sizes.end()));
    names += (names.empty() ? "" : " or ") + std::string(f.extension);
  }
  if (!format) Fail(path, "the image must be a " + names + " file");

  // The back-end's reasons come without the file name.
  auto open = [&](int face) {
    try {
      return format->open(path, face);
    } catch (const std::runtime_error& e) {
      Fail(path, e.what());
    }
  };
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  std::vector<std::unique_ptr<Medium>> faces;
  if (status.type() == std::filesystem::file_type::not_found) {
    const std::filesystem::path parent = path.has_parent_path() ? path.parent_path() : ".";
    if (!std::filesystem::is_directory(parent, ec)) Fail(path, "its folder does not exist");
    faces.push_back(open(0));
    return faces;
  }
  if (status.type() != std::filesystem::file_type::regular) Fail(path, "not a regular file");
  // No disk image is this large: refuse it before reading it whole.
  const uintmax_t size = std::filesystem::file_size(path, ec);
  if (!ec && size > largest)
    Fail(path, "a disk image is at most " + std::to_string(largest) + " bytes, not " +
                   std::to_string(size));
  if (std::ifstream in(path, std::ios::binary); in && !format->signature.empty()) {
    std::string head(format->signature_at + format->signature.size(), '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    if (!in || head.compare(format->signature_at, std::string::npos, format->signature) != 0)
      Fail(path, "not a " + std::string(format->extension) + " image: its " +
                     std::to_string(format->header_bytes) + "-byte header is missing");
  }
  faces.push_back(open(0));
  const auto at = std::find(format->sizes.begin(), format->sizes.end(), size);
  for (int f = 1; at != format->sizes.end() && f <= at - format->sizes.begin(); ++f)
    faces.push_back(open(f));
  return faces;
}

}  // namespace kvr::floppy
