#include "pc/disk_changer.h"

#include "core/error.h"

namespace kvr {

DiskChanger::DiskChanger(FloppyDrive& drive, std::vector<std::unique_ptr<floppy::Medium>> disks)
    : drive_(drive), slots_(std::move(disks)) {
  for (const auto& m : slots_) labels_.push_back(m ? m->label() : std::string());
  if (!slots_.empty()) drive_.Insert(std::move(slots_[0]));
}

void DiskChanger::Next() {
  if (!drive_.Commit().ok) Raise(209);
  if (at_ < slots_.size()) slots_[at_] = drive_.Eject();
  at_ = (at_ + 1) % (slots_.size() + 1);
  if (at_ < slots_.size()) {
    if (slots_[at_]) slots_[at_]->Revalidate();
    drive_.Insert(std::move(slots_[at_]));
  }
}

std::string DiskChanger::Describe() const {
  std::string what = at_ == slots_.size()   ? "vide"
                     : labels_[at_].empty() ? "disque " + std::to_string(at_ + 1)
                                            : labels_[at_];
  return "A: " + what + " (" + std::to_string(at_ + 1) + "/" + std::to_string(slots_.size() + 1) +
         ")";
}

}  // namespace kvr
