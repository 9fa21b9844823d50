#include "harness/test_drive.h"

#include "media/image_formats.h"
#include "media/memory_medium.h"

namespace kvr::test {

using floppy::SectorId;

std::optional<uint8_t> Faults::Trip(std::map<int, Fault>& faults, int key) {
  auto it = faults.find(key);
  if (it == faults.end() || it->second.times == 0) return std::nullopt;
  if (it->second.times > 0) --it->second.times;
  return it->second.status;
}

bool FaultyMedium::Reaches(int face, int cylinder, const SectorId& id, size_t bytes) const {
  // Faults are on face 0, and only where the controller finds the sector.
  if (face != 0) return false;
  for (const floppy::SectorView s : inner_->track(face, cylinder))
    if (s.id == id) return s.data.size() == bytes;
  return false;
}

uint8_t FaultyMedium::ReadSector(int face, int cylinder, const SectorId& id,
                                 std::span<uint8_t> out) {
  if (Reaches(face, cylinder, id, out.size()))
    if (auto fault = Faults::Trip(faults_.sector, cylinder * 256 + id.r)) return *fault;
  return inner_->ReadSector(face, cylinder, id, out);
}

uint8_t FaultyMedium::WriteSector(int face, int cylinder, const SectorId& id,
                                  std::span<const uint8_t> data) {
  if (faults_.write_protected) return floppy::kWriteProtected;
  if (Reaches(face, cylinder, id, data.size())) {
    auto fault = Faults::Trip(faults_.sector, cylinder * 256 + id.r);
    if (!fault) fault = Faults::Trip(faults_.write, cylinder * 256 + id.r);
    if (fault) return *fault;
  }
  return inner_->WriteSector(face, cylinder, id, data);
}

uint8_t FaultyMedium::FormatTrack(int face, int cylinder, floppy::Track track) {
  if (faults_.write_protected) return floppy::kWriteProtected;
  if (face == 0)
    if (auto fault = Faults::Trip(faults_.format, cylinder)) return *fault;
  return inner_->FormatTrack(face, cylinder, std::move(track));
}

std::unique_ptr<TestDrive> TestDrive::InMemory(floppy::Disk disk) {
  return std::make_unique<TestDrive>(std::make_unique<floppy::MemoryMedium>(std::move(disk)));
}

std::unique_ptr<TestDrive> TestDrive::Open(const std::filesystem::path& path, int face) {
  auto faces = floppy::OpenImage(path);
  return std::make_unique<TestDrive>(std::move(faces.at(static_cast<size_t>(face))));
}

void TestDrive::Insert(std::unique_ptr<floppy::Medium> medium) {
  // A medium that was in this drive before comes back with its wrapper.
  auto* wrapped = dynamic_cast<FaultyMedium*>(medium.get());
  if (medium && !(wrapped && wrapped->faults() == &faults_))
    medium = std::make_unique<FaultyMedium>(std::move(medium), faults_);
  FloppyDrive::Insert(std::move(medium));
}

void TestDrive::Int13(Registers& r, std::span<uint8_t> es_bx) {
  Request req{r.ah(), r.al(), r.ch(), r.cl(), r.dh(), r.dl(), GetVector(kParamVector), 0};
  if (r.ah() == 0x00 && r.dl() == 0 && reset_fault_.times != 0) {
    if (reset_fault_.times > 0) --reset_fault_.times;
    r.set_ah(reset_fault_.status);
    r.set_carry(true);
  } else {
    FloppyDrive::Int13(r, es_bx);
  }
  req.status = r.ah();
  log_.push_back(req);
}

void TestDrive::FailSector(int cylinder, int sector, int times, uint8_t status) {
  faults_.sector[cylinder * 256 + sector] = Faults::Fault{times, status};
}

void TestDrive::FailSectorWrite(int cylinder, int sector, int times, uint8_t status) {
  faults_.write[cylinder * 256 + sector] = Faults::Fault{times, status};
}

void TestDrive::FailFormat(int cylinder, int times, uint8_t status) {
  faults_.format[cylinder] = Faults::Fault{times, status};
}

void TestDrive::FailReset(int times) {
  reset_fault_ = Faults::Fault{times, kControllerFailure};
}

floppy::Medium* TestDrive::inner() {
  auto* wrapped = dynamic_cast<FaultyMedium*>(medium());
  return wrapped ? &wrapped->inner() : medium();
}

const floppy::Medium* TestDrive::inner() const {
  auto* wrapped = dynamic_cast<const FaultyMedium*>(medium());
  return wrapped ? &wrapped->inner() : medium();
}

const floppy::Disk* TestDrive::disk() const {
  auto* m = dynamic_cast<const floppy::MemoryMedium*>(inner());
  return m && m->present() ? &m->disk() : nullptr;
}

std::span<uint8_t> TestDrive::SectorData(int cylinder, int r, int face) {
  auto* m = dynamic_cast<floppy::MemoryMedium*>(inner());
  if (!m || cylinder < 0 || cylinder >= floppy::kCylinders || face < 0 || face >= floppy::kFaces)
    return {};
  return m->disk().Data(face, cylinder, r);
}

}  // namespace kvr::test
