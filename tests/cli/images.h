#pragma once
// Disk images on the PC for the whole-disk commands: a THOMSON disk as a .fd, a .sap, or face 1
// of a two-face .fd whose face 0 holds another disk.

#include <span>
#include <string>
#include <vector>

#include "harness/image_bytes.h"
#include "harness/temp_folder.h"
#include "volume/disk_fixture.h"

namespace kvr::test {

enum class Holder { kFd, kSap, kFace1 };

inline const char* NameOf(Holder h) {
  return h == Holder::kFd ? ".fd" : h == Holder::kSap ? ".sap" : "face 1 of a two-face .fd";
}

inline std::string AsText(const std::vector<uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}
inline std::vector<uint8_t> AsBytes(const std::string& text) {
  return std::vector<uint8_t>(text.begin(), text.end());
}

// The disk on face 1 of a two-face .fd: face 0 holds a disk of its own.
inline floppy::Disk TwoFaces(const floppy::Disk& face0, const floppy::Disk& face1) {
  floppy::Disk d(2);
  for (int c = 0; c < floppy::kCylinders; ++c) {
    d.SetTrack(0, c, face0.track(0, c));
    floppy::Track t = face1.track(0, c).ToTrack();
    for (auto& s : t) s.id.h = 1;
    d.SetTrack(1, c, std::move(t));
  }
  return d;
}

inline ThomsonDisk OtherFace() {
  ThomsonDisk d;
  d.AddFile(0, "OTHER", "TXT", {70}, 0xC1, 9);
  return d;
}

struct ImageAt {
  std::string path;
  std::vector<std::string> face;  // the arguments that name its face: {} or {"--face", "1"}
};

// Writes `disk` (face 0 counts) in `folder` under `stem` + the holder's extension.
inline ImageAt PutImage(const TempFolder& folder, const std::string& stem, const floppy::Disk& disk,
                        Holder h) {
  const std::string name = stem + (h == Holder::kSap ? ".sap" : ".fd");
  const floppy::Disk whole = h == Holder::kFace1 ? TwoFaces(OtherFace().disk, disk) : disk;
  folder.Write(name, AsText(EncodeAs(whole, h == Holder::kSap ? ".sap" : ".fd")));
  return {(folder / name).string(), h == Holder::kFace1 ? std::vector<std::string>{"--face", "1"}
                                                        : std::vector<std::string>{}};
}

// The disk an image file holds on that face.
inline floppy::Disk DiskOf(const std::string& bytes, bool sap, int face = 0) {
  return DecodeAs(AsBytes(bytes), sap ? ".sap" : ".fd", face);
}
inline floppy::Disk DiskOf(const TempFolder& folder, const std::string& name, Holder h) {
  return DiskOf(folder.Read(name), h == Holder::kSap, h == Holder::kFace1 ? 1 : 0);
}

// Sector r of a track of face 0.
inline std::vector<uint8_t> SectorOf(const floppy::Disk& d, int track, int r) {
  const std::span<const uint8_t> data = d.Data(0, track, r);
  if (data.empty()) throw std::logic_error("no such sector");
  return {data.begin(), data.end()};
}

inline std::vector<std::string> operator+(std::vector<std::string> a,
                                          const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

}  // namespace kvr::test
