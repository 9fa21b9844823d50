#include "cli/bounded_input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "cli/command.h"

namespace kvr::cli {

namespace {

std::string TooLarge(size_t bound, const std::string& what) {
  return "is larger than " + what + " can be (" + std::to_string(bound) + " bytes)";
}

std::string Cause(const char* what, int err) {
  return std::string(what) + ": " + std::strerror(err);
}

}  // namespace

std::string ReadBounded(const std::string& path, size_t bound, const std::string& what) {
  const bool standard_input = path == "-";
  const int fd = standard_input ? STDIN_FILENO : open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw Failure(path, Cause("cannot open it", errno));
  struct Closer {
    int fd;
    bool close_it;
    ~Closer() {
      if (close_it) close(fd);
    }
  } closer{fd, !standard_input};

  struct stat st {};
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) > bound)
    throw Failure(path, TooLarge(bound, what));
  std::string bytes;
  char chunk[65536];
  // One byte past the bound tells a stream that is too large.
  while (bytes.size() <= bound) {
    const size_t want = std::min(sizeof chunk, bound + 1 - bytes.size());
    const ssize_t n = read(fd, chunk, want);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw Failure(path, Cause("cannot read it", errno));
    if (n == 0) return bytes;
    bytes.append(chunk, static_cast<size_t>(n));
  }
  throw Failure(path, TooLarge(bound, what));
}

}  // namespace kvr::cli
