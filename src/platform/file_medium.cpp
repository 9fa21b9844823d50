#include "platform/file_medium.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>

namespace kvr::floppy {
namespace {

bool ReadAll(int fd, std::vector<uint8_t>& out) {
  out.clear();
  uint8_t chunk[65536];
  for (;;) {
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    out.insert(out.end(), chunk, chunk + n);
  }
}

bool WriteAt(int fd, std::span<const uint8_t> bytes, size_t offset) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n =
        ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

FileMedium::FileMedium(std::filesystem::path path, int file_face)
    : path_(std::move(path)), file_face_(file_face) {}

FileMedium::~FileMedium() {
  if (fd_ >= 0) ::close(fd_);
}

std::string FileMedium::label() const {
  return path_.filename().string();
}

void FileMedium::Load() {
  std::error_code ec;
  const auto status = std::filesystem::status(path_, ec);
  if (status.type() == std::filesystem::file_type::not_found) {
    disk_ = Disk{};
    return;
  }
  // A file nobody may write is a protected disk, also for a user whom permissions do not bind.
  using std::filesystem::perms;
  const bool no_write_bits =
      (status.permissions() & (perms::owner_write | perms::group_write | perms::others_write)) ==
      perms::none;
  int fd = no_write_bits ? -1 : ::open(path_.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0 && (no_write_bits || errno == EACCES || errno == EROFS || errno == EPERM)) {
    fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    write_protected_ = true;
  }
  if (fd < 0) throw std::runtime_error(std::strerror(errno));
  fd_ = fd;
  if (!ReadAll(fd, file_)) throw std::runtime_error(std::strerror(errno));
  disk_ = Decode(file_);
}

uint8_t FileMedium::Changed() {
  // Every change reaches the file before the request is answered.
  if (fd_ < 0) {
    // First write to a blank disk: the whole image file comes into being at once.
    fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ < 0) return kControllerFailure;
  }
  file_ = Encode(file_);
  return WriteAt(fd_, file_, 0) ? kOk : kControllerFailure;
}

}  // namespace kvr::floppy
