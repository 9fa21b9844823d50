#pragma once
// Drive A: for tests, tools' checks and fuzzers: the production drive with a request log,
// controller resets that can be made to fail, and every medium put in it wrapped so that its
// sectors and tracks can be made to fail or the disk write-protected. None of this exists in
// the program itself.

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "pc/floppy.h"

namespace kvr::test {

// A medium standing in for a worn or protected disk; the faults belong to the drive, so they
// stay when media are changed.
struct Faults {
  struct Fault {
    int times = 0;
    uint8_t status = 0;
  };
  std::map<int, Fault> sector;  // key: cylinder * 256 + sector, reads and writes
  std::map<int, Fault> write;   // same key, writes only
  std::map<int, Fault> format;  // key: cylinder
  bool write_protected = false;
  // Counts one use of a fault; its status when it fails now.
  static std::optional<uint8_t> Trip(std::map<int, Fault>& faults, int key);
};

class FaultyMedium : public floppy::Medium {
 public:
  FaultyMedium(std::unique_ptr<floppy::Medium> inner, Faults& faults)
      : inner_(std::move(inner)), faults_(faults) {}

  bool present() const override { return inner_->present(); }
  int faces() const override { return inner_->faces(); }
  bool write_protected() const override {
    return faults_.write_protected || inner_->write_protected();
  }
  floppy::TrackView track(int face, int cylinder) const override {
    return inner_->track(face, cylinder);
  }
  uint8_t ReadSector(int face, int cylinder, const floppy::SectorId& id,
                     std::span<uint8_t> out) override;
  uint8_t WriteSector(int face, int cylinder, const floppy::SectorId& id,
                      std::span<const uint8_t> data) override;
  uint8_t FormatTrack(int face, int cylinder, floppy::Track track) override;
  floppy::CommitResult Commit() override { return inner_->Commit(); }
  void Discard() override { inner_->Discard(); }
  bool changed() const override { return inner_->changed(); }
  floppy::CommitResult Reserve() override { return inner_->Reserve(); }
  void Revalidate() override { inner_->Revalidate(); }
  std::string label() const override { return inner_->label(); }

  floppy::Medium& inner() { return *inner_; }
  const floppy::Medium& inner() const { return *inner_; }
  const Faults* faults() const { return &faults_; }

 private:
  // Whether the request reaches a sector that exists, so that a fault can trip on it.
  bool Reaches(int face, int cylinder, const floppy::SectorId& id, size_t bytes) const;
  std::unique_ptr<floppy::Medium> inner_;
  Faults& faults_;
};

class TestDrive : public FloppyDrive {
 public:
  TestDrive() = default;
  explicit TestDrive(std::unique_ptr<floppy::Medium> medium) { Insert(std::move(medium)); }

  // A disk held in memory only.
  static std::unique_ptr<TestDrive> InMemory(floppy::Disk disk);
  // Face `face` of the image file at path (see floppy::OpenImage).
  static std::unique_ptr<TestDrive> Open(const std::filesystem::path& path, int face = 0);

  void Int13(Registers& r, std::span<uint8_t> es_bx) override;
  void Insert(std::unique_ptr<floppy::Medium> medium) override;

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
  // Formats of the track fail `times` times (< 0: all).
  void FailFormat(int cylinder, int times, uint8_t status = kSectorNotFound);
  // The next `times` resets fail (< 0: all).
  void FailReset(int times);
  void SetWriteProtected(bool on) { faults_.write_protected = on; }

  // The medium in the drive under the fault wrapper; nullptr for an empty drive.
  floppy::Medium* inner();
  const floppy::Medium* inner() const;
  // The disk as it stands, when the medium holds one in memory (every back-end here does).
  const floppy::Disk* disk() const;
  // The data of sector r of a track, bypassing the service; empty when there is no such
  // sector. Changes are the medium's, but do not count as writes.
  std::span<uint8_t> SectorData(int cylinder, int r, int face = 0);

 private:
  Faults faults_;
  Faults::Fault reset_fault_;
  std::vector<Request> log_;
};

}  // namespace kvr::test
