#include "volume/thomson_drive.h"

#include <utility>

#include "pc/floppy.h"

namespace kvr {

ThomsonDrive::ThomsonDrive() : drive_(std::make_unique<FloppyDrive>()), vol_(*drive_) {}

ThomsonDrive::ThomsonDrive(std::unique_ptr<floppy::Medium> medium)
    : drive_(std::make_unique<FloppyDrive>(std::move(medium))), vol_(*drive_) {}

ThomsonDrive::~ThomsonDrive() = default;

void ThomsonDrive::Insert(std::unique_ptr<floppy::Medium> medium, const Geometry& geometry) {
  drive_->Insert(std::move(medium));
  vol_.set_geometry(geometry);
}

floppy::Medium* ThomsonDrive::medium() {
  return drive_->medium();
}
const floppy::Medium* ThomsonDrive::medium() const {
  return drive_->medium();
}

bool ThomsonDrive::WriteProtected() const {
  return drive_->WriteProtected();
}

floppy::CommitResult ThomsonDrive::Commit() {
  return drive_->Commit();
}

void ThomsonDrive::Discard() {
  drive_->Discard();
}

}  // namespace kvr
