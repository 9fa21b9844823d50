/*
 * Serves the diskette interrupt for one drive on top of a medium the drive owns. Int13 checks the
 * drive and function, hands reads and writes to Transfer and formatting to Format, then puts their
 * status in AH and the carry flag. Both helpers read the geometry through vector_ at each call, so
 * a caller's table must be set before the request.
 */
#include "pc/floppy.h"

#include <utility>

namespace kvr {

using floppy::SectorId;
using floppy::Track;

FloppyDrive::FloppyDrive() = default;

FloppyDrive::FloppyDrive(std::unique_ptr<floppy::Medium> medium) : medium_(std::move(medium)) {}

FloppyDrive::~FloppyDrive() = default;

void FloppyDrive::Insert(std::unique_ptr<floppy::Medium> medium) {
  medium_ = std::move(medium);
}

std::unique_ptr<floppy::Medium> FloppyDrive::Eject() {
  // The move leaves medium_ null, so the drive is empty afterwards; ejecting from an empty drive
  // returns null.
  return std::move(medium_);
}

floppy::CommitResult FloppyDrive::Commit() {
  return medium_ ? medium_->Commit() : floppy::CommitResult{};
}

void FloppyDrive::Discard() {
  if (medium_) medium_->Discard();
}

void FloppyDrive::Revalidate() {
  if (medium_) medium_->Revalidate();
}

const uint8_t* FloppyDrive::GetVector(uint8_t number) const {
  return number == kParamVector ? vector_ : nullptr;
}

void FloppyDrive::SetVector(uint8_t number, const uint8_t* table) {
  // The pointer is kept, not the bytes: the table must outlive its use here and reach at least
  // byte 8, which Format reads. After a null pointer, transfers and formats end in kBadCommand.
  if (number == kParamVector) vector_ = table;
}

void FloppyDrive::Int13(Registers& r, std::span<uint8_t> es_bx) {
  uint8_t status = kOk;
  const uint8_t fn = r.ah();
  if (r.dl() != 0) {
    status = kBadCommand;  // only drive A: is fitted
    if (fn == 0x02 || fn == 0x03) r.set_al(0);
  } else if (fn == 0x00) {
    // A controller reset works without a disk.
  } else if (fn == 0x17) {
    // The media type is checked for range but not stored.
    if (r.al() < 1 || r.al() > 4)
      status = kBadCommand;
    else if (!HasDisk())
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
}

uint8_t FloppyDrive::Transfer(Registers& r, std::span<uint8_t> buffer, bool write) {
  const uint8_t count = r.al();
  // AL carries the count in and the result out, so it is saved first and cleared for the early
  // returns.
  r.set_al(0);
  if (!HasDisk()) return kTimeOut;
  if (!vector_) return kBadCommand;
  if (write && medium_->write_protected()) return kWriteProtected;
  if (count == 0 || r.dh() >= floppy::kFaces) return kBadCommand;
  const uint8_t cyl = r.ch(), head = r.dh();
  if (cyl >= floppy::kCylinders) return kSeekFailed;
  const uint8_t size_code = vector_[3], last = vector_[4];
  if (size_code > 7) return kBadCommand;
  const size_t bytes = size_t{128} << size_code;
  // The whole request must fit before any sector moves: 3 sectors of size code 2 need 3 * 512 =
  // 1536 bytes.
  if (buffer.size() < bytes * count) return kDmaBoundary;

  uint8_t status = kOk;
  int done = 0;
  for (int i = 0; i < count; ++i) {
    // An int does not wrap past 255, so the test against last holds. With CL = 8, a count of 3 and
    // last = 9, sectors 8 and 9 are done, 10 gives kSectorNotFound and AL returns 2.
    const int rec = r.cl() + i;
    if (rec == 0 || rec > last) {
      status = kSectorNotFound;
      break;
    }
    const SectorId id{cyl, head, static_cast<uint8_t>(rec), size_code};
    std::span<uint8_t> chunk = buffer.subspan(size_t(i) * bytes, bytes);
    status = write ? medium_->WriteSector(head, cyl, id, chunk)
                   : medium_->ReadSector(head, cyl, id, chunk);
    if (status != kOk) break;
    ++done;
  }
  r.set_al(static_cast<uint8_t>(done));
  return status;
}

uint8_t FloppyDrive::Format(const Registers& r, std::span<const uint8_t> buffer) {
  if (!HasDisk()) return kTimeOut;
  if (!vector_) return kBadCommand;
  if (medium_->write_protected()) return kWriteProtected;
  const uint8_t cyl = r.ch(), head = r.dh();
  if (head >= floppy::kFaces) return kBadCommand;
  if (cyl >= floppy::kCylinders) return kSeekFailed;
  const uint8_t size_code = vector_[3], count = vector_[4], fill = vector_[8];
  if (size_code > 7) return kBadCommand;
  // Each sector takes four address bytes, so 9 sectors need 36. The sector count comes from the
  // table, not from AL.
  if (buffer.size() < size_t{4} * count) return kDmaBoundary;
  // The track is laid out from the address list in physical order; the data field of every
  // sector has the size the table gives and holds the fill byte.
  Track track;
  track.reserve(count);
  for (int p = 0; p < count; ++p) {
    const uint8_t* a = buffer.data() + 4 * p;
    track.push_back(floppy::Sector{
        {a[0], a[1], a[2], a[3]}, std::vector<uint8_t>(size_t{128} << size_code, fill), false});
  }
  return medium_->FormatTrack(head, cyl, std::move(track));
}

}  // namespace kvr
