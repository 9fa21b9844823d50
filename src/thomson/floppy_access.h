#pragma once
// The floppy access layer: blocks and tracks of a THOMSON disk in drive A:, side 0, through
// the BIOS diskette service with the system's own DiskParamTable in vector 1Eh.

#include <array>
#include <cstdint>
#include <span>

#include "shell/state.h"

namespace kvr {

inline constexpr int kBlocks = 160;
inline constexpr int kTracks = 80;
inline constexpr int kSystemTrack = 20;

// Block b is track b \ 2, sectors 1-8 (b even) or 9-16 (b odd).
constexpr uint8_t BlockTrack(int block) {
  return static_cast<uint8_t>(block / 2);
}
constexpr uint8_t BlockFirstSector(int block) {
  return static_cast<uint8_t>(1 + 8 * (block % 2));
}

// The install-and-restore bracket: keeps vector 1Eh and points it at the DiskParamTable for
// the scope's life, and puts the kept value back on every way out, an error included.
class DiskParamBracket {
 public:
  explicit DiskParamBracket(State& s);
  ~DiskParamBracket();
  DiskParamBracket(const DiskParamBracket&) = delete;
  DiskParamBracket& operator=(const DiskParamBracket&) = delete;

 private:
  State& s_;
  const uint8_t* kept_;
};

// One BIOS diskette request on drive A:, head 0; true when carry comes back clear.
bool DiskRequest(State& s, uint8_t function, uint8_t count, uint8_t track, uint8_t sector,
                 std::span<uint8_t> buffer);

// The retry loop: up to three passes, ResetDiskController before the second and third.
// Returns the counter at success (3, 2 or 1), 0 when all passes failed.
template <class Pass>
int RetryLoop(State& s, Pass&& pass);

// Sets the media type for a 720 KB diskette (outcome ignored), then resets the diskette
// system; a failed reset raises 202.
void ResetDiskController(State& s);

// The first 2048 bytes of TrackBuffer get the block's eight sectors. Failure: 201.
void ReadBlock(State& s, int block);
// TrackBuffer gets sectors 1-16 of the track. Failure: 201.
void ReadTrack(State& s, int track);
// Formats the track (16 sectors of 256 bytes, interleaved) and writes data to sectors 1-16;
// TrackBuffer holds data afterwards. Failure: 202.
void FormatWriteTrack(State& s, int track, std::span<const uint8_t, 4096> data);

// The format's address list: (track, 0, r, 1) for physical positions 0-15, r = 1 + 7p mod 16.
std::array<uint8_t, 64> TrackAddressList(int track);

template <class Pass>
int RetryLoop(State& s, Pass&& pass) {
  for (int counter = 3; counter > 0; --counter) {
    if (counter < 3) ResetDiskController(s);
    if (pass()) return counter;
  }
  return 0;
}

}  // namespace kvr
