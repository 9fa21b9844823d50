#include "platform/floppy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <system_error>

namespace kvr {

using floppy::Disk;
using floppy::ImageKind;
using floppy::Sector;
using floppy::Track;

namespace {

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

[[noreturn]] void Fail(const std::filesystem::path& path, const std::string& why) {
  throw std::runtime_error("kvr: --disk " + path.string() + ": " + why);
}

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

Sector* FindSector(Track& track, uint8_t c, uint8_t h, uint8_t r) {
  for (Sector& s : track)
    if (s.id.r == r && s.id.c == c && s.id.h == h) return &s;
  return nullptr;
}

}  // namespace

FloppyDrive::FloppyDrive() = default;

FloppyDrive::~FloppyDrive() {
  if (fd_ >= 0) ::close(fd_);
}

std::unique_ptr<FloppyDrive> FloppyDrive::InMemory(Disk disk) {
  auto d = std::make_unique<FloppyDrive>();
  d->disk_ = std::move(disk);
  return d;
}

Disk FloppyDrive::FormattedDisk(uint8_t fill) {
  Disk d;
  for (int c = 0; c < floppy::kCylinders; ++c) d.tracks[0][c] = floppy::StandardTrack(0, c, fill);
  return d;
}

std::unique_ptr<FloppyDrive> FloppyDrive::Open(const std::filesystem::path& path) {
  const std::string ext = Lower(path.extension().string());
  ImageKind kind;
  if (ext == ".fd")
    kind = ImageKind::kFd;
  else if (ext == ".sap")
    kind = ImageKind::kSap;
  else
    Fail(path, "the image must be a .fd or .sap file");

  auto drive = std::make_unique<FloppyDrive>();
  drive->path_ = path;
  drive->kind_ = kind;
  drive->file_backed_ = true;

  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  if (status.type() == std::filesystem::file_type::not_found) {
    const std::filesystem::path parent = path.has_parent_path() ? path.parent_path() : ".";
    if (!std::filesystem::is_directory(parent, ec)) Fail(path, "its folder does not exist");
    drive->disk_ = BlankDisk();
    return drive;
  }
  if (status.type() != std::filesystem::file_type::regular) Fail(path, "not a regular file");

  // A file nobody may write is a protected disk, also for a user whom permissions do not bind.
  using std::filesystem::perms;
  const bool no_write_bits =
      (status.permissions() & (perms::owner_write | perms::group_write | perms::others_write)) ==
      perms::none;
  // No THOMSON image is this large: refuse it before reading it whole.
  const uintmax_t size = std::filesystem::file_size(path, ec);
  if (!ec && size > 2 * floppy::kFdFaceBytes)
    Fail(path, "a disk image is at most 655360 bytes, not " + std::to_string(size));
  int fd = no_write_bits ? -1 : ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0 && (no_write_bits || errno == EACCES || errno == EROFS || errno == EPERM)) {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    drive->write_protected_ = true;
  }
  if (fd < 0) Fail(path, std::strerror(errno));
  drive->fd_ = fd;
  std::vector<uint8_t> bytes;
  if (!ReadAll(fd, bytes)) Fail(path, std::strerror(errno));
  try {
    drive->disk_ = kind == ImageKind::kFd ? floppy::ReadFd(bytes) : floppy::ReadSap(bytes);
  } catch (const std::runtime_error& e) {
    Fail(path, e.what());
  }
  return drive;
}

const uint8_t* FloppyDrive::GetVector(uint8_t number) const {
  return number == kParamVector ? vector_ : nullptr;
}

void FloppyDrive::SetVector(uint8_t number, const uint8_t* table) {
  if (number == kParamVector) vector_ = table;
}

void FloppyDrive::FailSector(int cylinder, int sector, int times, uint8_t status) {
  sector_faults_[cylinder * 256 + sector] = Fault{times, status};
}

void FloppyDrive::FailSectorWrite(int cylinder, int sector, int times, uint8_t status) {
  write_faults_[cylinder * 256 + sector] = Fault{times, status};
}

void FloppyDrive::FailFormat(int cylinder, int times, uint8_t status) {
  format_faults_[cylinder] = Fault{times, status};
}

void FloppyDrive::FailReset(int times) {
  reset_fault_ = Fault{times, kControllerFailure};
}

std::optional<uint8_t> FloppyDrive::Trip(std::map<int, Fault>& faults, int key) {
  auto it = faults.find(key);
  if (it == faults.end() || it->second.times == 0) return std::nullopt;
  if (it->second.times > 0) --it->second.times;
  return it->second.status;
}

std::span<uint8_t> FloppyDrive::SectorData(int cylinder, int r, int face) {
  if (!disk_ || cylinder < 0 || cylinder >= floppy::kCylinders || face < 0 ||
      face >= floppy::kFaces)
    return {};
  Sector* s = FindSector(disk_->tracks[face][cylinder], static_cast<uint8_t>(cylinder),
                         static_cast<uint8_t>(face), static_cast<uint8_t>(r));
  return s ? std::span<uint8_t>(s->data) : std::span<uint8_t>();
}

void FloppyDrive::Int13(Registers& r, std::span<uint8_t> es_bx) {
  Request req{r.ah(), r.al(), r.ch(), r.cl(), r.dh(), r.dl(), vector_, 0};
  uint8_t status = kOk;
  const uint8_t fn = r.ah();
  if (r.dl() != 0) {
    status = kBadCommand;  // only drive A: is fitted
    if (fn == 0x02 || fn == 0x03) r.set_al(0);
  } else if (fn == 0x00) {
    // A controller reset works without a disk.
    if (reset_fault_.times != 0) {
      if (reset_fault_.times > 0) --reset_fault_.times;
      status = reset_fault_.status;
    }
  } else if (fn == 0x17) {
    if (r.al() < 1 || r.al() > 4)
      status = kBadCommand;
    else if (!disk_)
      status = kTimeOut;
  } else if (fn == 0x02 || fn == 0x03) {
    status = Transfer(r, es_bx, fn == 0x03);
  } else if (fn == 0x05) {
    status = Format(r, es_bx);
  } else {
    status = kBadCommand;
  }
  r.set_ah(status);
  r.set_carry(status != kOk);
  req.status = status;
  log_.push_back(req);
}

uint8_t FloppyDrive::Transfer(Registers& r, std::span<uint8_t> buffer, bool write) {
  const uint8_t count = r.al();
  r.set_al(0);
  if (!disk_) return kTimeOut;
  if (!vector_) return kBadCommand;
  if (write && write_protected_) return kWriteProtected;
  if (count == 0 || r.dh() >= floppy::kFaces) return kBadCommand;
  const uint8_t cyl = r.ch(), head = r.dh();
  if (cyl >= floppy::kCylinders) return kSeekFailed;
  const uint8_t size_code = vector_[3], last = vector_[4];
  if (size_code > 7) return kBadCommand;
  const size_t bytes = size_t{128} << size_code;
  if (buffer.size() < bytes * count) return kDmaBoundary;

  Track& track = disk_->tracks[head][cyl];
  uint8_t status = kOk;
  int done = 0;
  for (int i = 0; i < count; ++i) {
    const int rec = r.cl() + i;
    if (rec == 0 || rec > last) {
      status = kSectorNotFound;
      break;
    }
    if (track.empty()) {
      status = kNoAddressMark;
      break;
    }
    Sector* s = FindSector(track, cyl, head, static_cast<uint8_t>(rec));
    // The controller matches the whole address field, size code included.
    if (!s || s->id.n != size_code || s->data.size() != bytes) {
      status = kSectorNotFound;
      break;
    }
    if (head == 0) {
      auto fault = Trip(sector_faults_, cyl * 256 + rec);
      if (!fault && write) fault = Trip(write_faults_, cyl * 256 + rec);
      if (fault) {
        status = *fault;
        break;
      }
    }
    std::span<uint8_t> chunk = buffer.subspan(size_t(i) * bytes, bytes);
    if (write) {
      std::copy(chunk.begin(), chunk.end(), s->data.begin());
      s->bad_crc = false;
    } else {
      if (s->bad_crc) {
        status = kCrcError;
        break;
      }
      std::copy(s->data.begin(), s->data.end(), chunk.begin());
    }
    ++done;
  }
  if (write && done > 0 && !Persist(head, cyl, r.cl(), r.cl() + done - 1))
    status = kControllerFailure;
  r.set_al(static_cast<uint8_t>(done));
  return status;
}

uint8_t FloppyDrive::Format(const Registers& r, std::span<const uint8_t> buffer) {
  if (!disk_) return kTimeOut;
  if (!vector_) return kBadCommand;
  if (write_protected_) return kWriteProtected;
  const uint8_t cyl = r.ch(), head = r.dh();
  if (head >= floppy::kFaces) return kBadCommand;
  if (cyl >= floppy::kCylinders) return kSeekFailed;
  const uint8_t size_code = vector_[3], count = vector_[4], fill = vector_[8];
  if (size_code > 7) return kBadCommand;
  if (buffer.size() < size_t{4} * count) return kDmaBoundary;
  if (head == 0) {
    if (auto fault = Trip(format_faults_, cyl)) return *fault;
  }
  // The track is laid out from the address list in physical order; the data field of every
  // sector has the size the table gives and holds the fill byte.
  Track track;
  for (int p = 0; p < count; ++p) {
    const uint8_t* a = buffer.data() + 4 * p;
    track.push_back(Sector{
        {a[0], a[1], a[2], a[3]}, std::vector<uint8_t>(size_t{128} << size_code, fill), false});
  }
  // An empty list would leave the track unformatted, which an image file cannot hold either.
  if (head >= disk_->faces || track.empty() || !floppy::Storable(track, head, cyl))
    return kUnsupportedTrack;
  disk_->tracks[head][cyl] = std::move(track);
  if (!Persist(head, cyl, 1, floppy::kSectorsPerTrack)) return kControllerFailure;
  return kOk;
}

bool FloppyDrive::Persist(int face, int cylinder, int first, int last) {
  if (!file_backed_) return true;
  if (face >= (kind_ == ImageKind::kSap ? 1 : disk_->faces)) return false;
  if (fd_ < 0) {
    // First write to a blank disk: the whole image file comes into being at once.
    int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    std::vector<uint8_t> whole = floppy::WriteImage(*disk_, kind_);
    if (!WriteAt(fd, whole, 0)) {
      ::close(fd);
      return false;
    }
    fd_ = fd;
    return true;
  }
  std::vector<uint8_t> bytes = floppy::EncodeSectors(*disk_, kind_, face, cylinder, first, last);
  return WriteAt(fd_, bytes, floppy::SectorOffset(kind_, face, cylinder, first));
}

}  // namespace kvr
