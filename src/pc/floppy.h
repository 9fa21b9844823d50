#pragma once
// Drive A: and the BIOS diskette service (interrupt 13h), with the interrupt-vector slot 1Eh
// that points at the diskette parameter table in force. The drive holds at most one medium
// (media/medium.h); without one every disk request times out.
//
// As on a real controller, each request takes its geometry from the table vector 1Eh points
// at while it runs: the sector size code (byte 3), the last sector number (byte 4) and the
// format fill byte (byte 8). At start the vector points at the BIOS's own 720 KB table
// (512-byte sectors), so a THOMSON sector is found only while the caller's table is in force.

#include <array>
#include <cstdint>
#include <memory>
#include <span>

#include "media/memory_medium.h"
#include "pc/registers.h"

namespace kvr {

class FloppyDrive {
 public:
  // Status codes returned in AH.
  static constexpr uint8_t kOk = floppy::kOk;
  static constexpr uint8_t kBadCommand = floppy::kBadCommand;
  static constexpr uint8_t kNoAddressMark = floppy::kNoAddressMark;
  static constexpr uint8_t kWriteProtected = floppy::kWriteProtected;
  static constexpr uint8_t kSectorNotFound = floppy::kSectorNotFound;
  static constexpr uint8_t kDmaBoundary = floppy::kDmaBoundary;
  static constexpr uint8_t kUnsupportedTrack = floppy::kUnsupportedTrack;
  static constexpr uint8_t kCrcError = floppy::kCrcError;
  static constexpr uint8_t kControllerFailure = floppy::kControllerFailure;
  static constexpr uint8_t kSeekFailed = floppy::kSeekFailed;
  static constexpr uint8_t kTimeOut = floppy::kTimeOut;

  static constexpr uint8_t kParamVector = 0x1E;
  // The BIOS's table for a 720 KB diskette: 512-byte sectors, 9 per track, fill F6h.
  static constexpr std::array<uint8_t, 11> kBiosParams = {0xDF, 0x02, 0x25, 0x02, 0x09, 0x2A,
                                                          0xFF, 0x50, 0xF6, 0x0F, 0x08};

  // An empty drive.
  FloppyDrive();
  explicit FloppyDrive(std::unique_ptr<floppy::Medium> medium);
  virtual ~FloppyDrive();
  FloppyDrive(const FloppyDrive&) = delete;
  FloppyDrive& operator=(const FloppyDrive&) = delete;

  // Interrupt 13h, drive 0: 00h reset, 02h read, 03h write, 05h format, 17h set media type.
  // es_bx is the caller's buffer (ES:BX). Carry clear on success; on failure carry set and
  // AH the status. Read and write return in AL the sectors transferred.
  virtual void Int13(Registers& r, std::span<uint8_t> es_bx);

  // DOS interrupt 21h functions 35h (get vector, ES:BX) and 25h (set vector, DS:DX) for the
  // one slot the diskette service reads, 1Eh. A far pointer does not fit the registers of this
  // machine, so the pointer travels as the value. Other vector numbers read as null and are
  // not kept.
  const uint8_t* GetVector(uint8_t number) const;
  void SetVector(uint8_t number, const uint8_t* table);
  const uint8_t* BiosTable() const { return kBiosParams.data(); }

  // Puts a medium in; what was in the drive is dropped uncommitted.
  virtual void Insert(std::unique_ptr<floppy::Medium> medium);
  // Takes the medium out, as it stands (the caller commits first if it must).
  std::unique_ptr<floppy::Medium> Eject();
  floppy::Medium* medium() { return medium_.get(); }
  const floppy::Medium* medium() const { return medium_.get(); }

  bool HasDisk() const { return medium_ && medium_->present(); }
  bool WriteProtected() const { return medium_ && medium_->write_protected(); }

  // The medium's Commit, Discard and Revalidate; an empty drive has nothing to do.
  floppy::CommitResult Commit();
  void Discard();
  void Revalidate();

  static floppy::Disk FormattedDisk(uint8_t fill = 0xE5) { return floppy::FormattedDisk(fill); }
  static floppy::Disk BlankDisk() { return floppy::Disk{}; }

 private:
  uint8_t Transfer(Registers& r, std::span<uint8_t> buffer, bool write);
  uint8_t Format(const Registers& r, std::span<const uint8_t> buffer);

  std::unique_ptr<floppy::Medium> medium_;
  const uint8_t* vector_ = kBiosParams.data();
};

}  // namespace kvr
