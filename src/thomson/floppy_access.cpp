#include "thomson/floppy_access.h"

#include <algorithm>

#include "platform/error.h"
#include "platform/floppy.h"

namespace kvr {

DiskParamBracket::DiskParamBracket(State& s)
    : s_(s), kept_(s.pc.floppy().GetVector(FloppyDrive::kParamVector)) {
  s_.pc.floppy().SetVector(FloppyDrive::kParamVector, s_.DiskParamTable.data());
}

DiskParamBracket::~DiskParamBracket() {
  s_.pc.floppy().SetVector(FloppyDrive::kParamVector, kept_);
}

bool DiskRequest(State& s, uint8_t function, uint8_t count, uint8_t track, uint8_t sector,
                 std::span<uint8_t> buffer) {
  Registers r;
  r.set_ah(function);
  r.set_al(count);
  r.set_ch(track);
  r.set_cl(sector);
  r.set_dh(0);
  r.set_dl(0);
  s.pc.floppy().Int13(r, buffer);
  return !r.carry();
}

void ResetDiskController(State& s) {
  Registers media;
  media.set_ah(0x17);
  media.set_al(0x04);
  s.pc.floppy().Int13(media, {});
  Registers reset;
  s.pc.floppy().Int13(reset, {});
  if (reset.carry()) Raise(kControllerFailed);
}

void ReadBlock(State& s, int block) {
  int left;
  {
    DiskParamBracket bracket(s);
    left = RetryLoop(s, [&] {
      return DiskRequest(s, 0x02, 8, BlockTrack(block), BlockFirstSector(block), s.TrackBuffer);
    });
  }
  if (left == 0) Raise(kDiskUnreadable);
}

void ReadTrack(State& s, int track) {
  int left;
  {
    DiskParamBracket bracket(s);
    left = RetryLoop(
        s, [&] { return DiskRequest(s, 0x02, 16, static_cast<uint8_t>(track), 1, s.TrackBuffer); });
  }
  if (left == 0) Raise(kDiskUnreadable);
}

std::array<uint8_t, 64> TrackAddressList(int track) {
  std::array<uint8_t, 64> list{};
  for (int p = 0; p < 16; ++p) {
    list[4 * p] = static_cast<uint8_t>(track);
    list[4 * p + 1] = 0;
    list[4 * p + 2] = static_cast<uint8_t>(1 + (7 * p) % 16);
    list[4 * p + 3] = 1;
  }
  return list;
}

void FormatWriteTrack(State& s, int track, std::span<const uint8_t, 4096> data) {
  // The caller may hand TrackBuffer itself, which the address list overwrites.
  const std::array<uint8_t, 4096> copy = [&] {
    std::array<uint8_t, 4096> a;
    std::copy(data.begin(), data.end(), a.begin());
    return a;
  }();
  const uint8_t t = static_cast<uint8_t>(track);
  int left;
  {
    DiskParamBracket bracket(s);
    left = RetryLoop(s, [&] {
      const std::array<uint8_t, 64> list = TrackAddressList(track);
      std::copy(list.begin(), list.end(), s.TrackBuffer.begin());
      if (!DiskRequest(s, 0x05, 16, t, 0, s.TrackBuffer)) return false;
      s.TrackBuffer = copy;
      return DiskRequest(s, 0x03, 16, t, 1, s.TrackBuffer);
    });
  }
  if (left == 0) Raise(kControllerFailed);
}

}  // namespace kvr
