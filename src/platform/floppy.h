#pragma once
// Drive A: and the BIOS diskette service (interrupt 13h) over a THOMSON disk image, with the
// interrupt-vector slot 1Eh that points at the diskette parameter table in force.
//
// As on a real controller, each request takes its geometry from the table vector 1Eh points
// at while it runs: the sector size code (byte 3), the last sector number (byte 4) and the
// format fill byte (byte 8). At start the vector points at the BIOS's own 720 KB table
// (512-byte sectors), so a THOMSON sector is found only while the caller's table is in force.

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "platform/floppy_image.h"
#include "platform/registers.h"

namespace kvr {

class FloppyDrive {
 public:
  // Status codes returned in AH.
  static constexpr uint8_t kOk = 0x00;
  static constexpr uint8_t kBadCommand = 0x01;
  static constexpr uint8_t kNoAddressMark = 0x02;  // unformatted track
  static constexpr uint8_t kWriteProtected = 0x03;
  static constexpr uint8_t kSectorNotFound = 0x04;
  static constexpr uint8_t kDmaBoundary = 0x09;       // the buffer cannot hold the transfer
  static constexpr uint8_t kUnsupportedTrack = 0x0C;  // a layout the image cannot hold
  static constexpr uint8_t kCrcError = 0x10;
  static constexpr uint8_t kControllerFailure = 0x20;
  static constexpr uint8_t kSeekFailed = 0x40;
  static constexpr uint8_t kTimeOut = 0x80;  // no disk in the drive

  static constexpr uint8_t kParamVector = 0x1E;
  // The BIOS's table for a 720 KB diskette: 512-byte sectors, 9 per track, fill F6h.
  static constexpr std::array<uint8_t, 11> kBiosParams = {0xDF, 0x02, 0x25, 0x02, 0x09, 0x2A,
                                                          0xFF, 0x50, 0xF6, 0x0F, 0x08};

  // An empty drive: every disk request times out.
  FloppyDrive();
  virtual ~FloppyDrive();
  FloppyDrive(const FloppyDrive&) = delete;
  FloppyDrive& operator=(const FloppyDrive&) = delete;

  // The disk image at path (.fd or .sap, by extension). A path that does not exist is a blank
  // unformatted disk, created as a file when first written or formatted. A read-only file is
  // a write-protected disk. Throws std::runtime_error with one clear line when the image
  // cannot be used.
  static std::unique_ptr<FloppyDrive> Open(const std::filesystem::path& path);
  // A disk held in memory only. Writes succeed and are kept until the drive goes.
  static std::unique_ptr<FloppyDrive> InMemory(floppy::Disk disk);
  // Every track of face 0 formatted as 16 sectors of 256 bytes holding `fill`.
  static floppy::Disk FormattedDisk(uint8_t fill = 0xE5);
  static floppy::Disk BlankDisk() { return floppy::Disk{}; }

  // Interrupt 13h, drive 0: 00h reset, 02h read, 03h write, 05h format, 17h set media type.
  // es_bx is the caller's buffer (ES:BX). Carry clear on success; on failure carry set and
  // AH the status. Read and write return in AL the sectors transferred.
  void Int13(Registers& r, std::span<uint8_t> es_bx);

  // DOS interrupt 21h functions 35h (get vector, ES:BX) and 25h (set vector, DS:DX) for the
  // one slot the diskette service reads, 1Eh. A far pointer does not fit the registers of this
  // machine, so the pointer travels as the value. Other vector numbers read as null and are
  // not kept.
  const uint8_t* GetVector(uint8_t number) const;
  void SetVector(uint8_t number, const uint8_t* table);
  const uint8_t* BiosTable() const { return kBiosParams.data(); }

  bool HasDisk() const { return disk_.has_value(); }
  bool WriteProtected() const { return write_protected_; }
  // The medium as it stands (for tests and tools); empty drive: nullptr.
  const floppy::Disk* disk() const { return disk_ ? &*disk_ : nullptr; }

  // For tests: fault injection, direct sector access and the request log.
  struct Request {
    uint8_t function = 0, al = 0, ch = 0, cl = 0, dh = 0, dl = 0;
    const uint8_t* table = nullptr;  // where vector 1Eh pointed during the request
    uint8_t status = 0;              // AH returned
  };
  const std::vector<Request>& log() const { return log_; }
  void ClearLog() { log_.clear(); }
  // Requests that touch the sector fail `times` times with `status`, then work; times < 0:
  // always.
  void FailSector(int cylinder, int sector, int times, uint8_t status = kCrcError);
  // As FailSector, for writes only: reads of the sector work.
  void FailSectorWrite(int cylinder, int sector, int times, uint8_t status = kCrcError);
  // Formats of the track fail `times` times (< 0: always).
  void FailFormat(int cylinder, int times, uint8_t status = kSectorNotFound);
  // The next `times` resets fail (< 0: all).
  void FailReset(int times);
  void SetWriteProtected(bool on) { write_protected_ = on; }
  void Eject() { disk_.reset(); }
  // The data of sector r of a track, bypassing the service; empty when there is no such
  // sector. Changes are not written to the image file.
  std::span<uint8_t> SectorData(int cylinder, int r, int face = 0);

 private:
  struct Fault {
    int times = 0;
    uint8_t status = 0;
  };
  // Counts one use of a fault; returns its status when it fails now.
  static std::optional<uint8_t> Trip(std::map<int, Fault>& faults, int key);
  uint8_t Transfer(Registers& r, std::span<uint8_t> buffer, bool write);
  uint8_t Format(const Registers& r, std::span<const uint8_t> buffer);
  // Writes sectors first..last of a track through to the image file; false on failure.
  bool Persist(int face, int cylinder, int first, int last);

  std::optional<floppy::Disk> disk_;
  bool write_protected_ = false;
  const uint8_t* vector_ = kBiosParams.data();

  // Backing file; none for an empty drive or a disk in memory.
  std::filesystem::path path_;
  floppy::ImageKind kind_ = floppy::ImageKind::kFd;
  int fd_ = -1;  // open file, or -1 when not created yet / not file-backed
  bool file_backed_ = false;

  std::map<int, Fault> sector_faults_;  // key: cylinder * 256 + sector
  std::map<int, Fault> write_faults_;   // same key, writes only
  std::map<int, Fault> format_faults_;  // key: cylinder
  Fault reset_fault_;
  std::vector<Request> log_;
};

}  // namespace kvr
