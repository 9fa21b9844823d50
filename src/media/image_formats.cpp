#include "media/image_formats.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

#include "media/floppy_image.h"

namespace kvr::floppy {

// Each back-end's opener, in its own file.
std::unique_ptr<Medium> OpenFd(const std::filesystem::path& path, int face, host::Syscalls& sys);
std::unique_ptr<Medium> OpenSap(const std::filesystem::path& path, int face, host::Syscalls& sys);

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

std::vector<std::unique_ptr<Medium>> OpenImage(const std::filesystem::path& path,
                                               host::Syscalls& sys) {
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
      return format->open(path, face, sys);
    } catch (const std::runtime_error& e) {
      Fail(path, e.what());
    }
  };
  struct stat st {};
  std::vector<std::unique_ptr<Medium>> faces;
  if (sys.fstatat(AT_FDCWD, path.c_str(), &st, 0) != 0) {
    if (errno != ENOENT && errno != ENOTDIR) Fail(path, std::strerror(errno));
    const std::filesystem::path parent = path.has_parent_path() ? path.parent_path() : ".";
    struct stat folder {};
    if (sys.fstatat(AT_FDCWD, parent.c_str(), &folder, 0) != 0 || !S_ISDIR(folder.st_mode))
      Fail(path, "its folder does not exist");
    faces.push_back(open(0));
    return faces;
  }
  if (!S_ISREG(st.st_mode)) Fail(path, "not a regular file");
  // No disk image is this large: refuse it before reading it whole.
  const auto size = static_cast<uintmax_t>(st.st_size);
  if (size > largest)
    Fail(path, "a disk image is at most " + std::to_string(largest) + " bytes, not " +
                   std::to_string(size));
  // A file that cannot be opened is the back-end's to refuse, with the reason.
  const int fd =
      format->signature.empty() ? -1 : sys.openat(AT_FDCWD, path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    std::string head(format->signature_at + format->signature.size(), '\0');
    const ssize_t got = sys.pread(fd, head.data(), head.size(), 0);
    sys.close(fd);
    if (got != static_cast<ssize_t>(head.size()) ||
        head.compare(format->signature_at, std::string::npos, format->signature) != 0)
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
