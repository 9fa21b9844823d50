// A .KVR file is outside input, and menu item 6 reads it whole through the DOS before it
// touches the disk. Whatever the file holds: a file shorter than its map announces stops the
// action with error 62 and no request reaches the disk; any other is read without going out
// of bounds, its stored sectors 256 bytes for each bit of the map, and once the disk is
// formatted every track the map names holds the image's sectors, E5h in the others, and every
// other track is formatted.
//
// Input: byte 0 the choices (bit 0: answer the questions after the reading, so that the disk
// is formatted and written), then the file.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "core/error.h"
#include "fuzz_support.h"
#include "harness/test_drive.h"
#include "host/scripted_terminal.h"
#include "image/image.h"
#include "pc/dos.h"
#include "pc/pc.h"
#include "screen/state.h"
#include "volume/image_file.h"
#include "volume/volume.h"

using kvr::fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const kvr::fuzz::SessionFolder folder;
  if (size == 0) return 0;
  const bool go_on = data[0] & 1;
  const std::span<const uint8_t> bytes(data + 1, size - 1);
  // The action only reads: the one file is overwritten, the folder never emptied.
  kvr::fuzz::WriteAll(folder / "DISK.KVR",
                      std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));

  // What the file announces.
  bool whole = bytes.size() >= kvr::kSectorMapBytes;
  kvr::SectorMap map{};
  if (whole) {
    std::copy_n(bytes.begin(), map.size(), map.begin());
    whole = bytes.size() >= kvr::ImageLength(map);
  }
  const std::optional<kvr::ImageFile> image = kvr::DecodeImage(bytes);
  Check(image.has_value() == whole);
  if (image) {
    Check(image->map() == map);
    const std::span<const uint8_t> sectors = image->sectors();
    Check(sectors.size() == kvr::kStoredSectorBytes * kvr::StoredSectorCount(map));
    Check(std::equal(sectors.begin(), sectors.end(), bytes.begin() + kvr::kSectorMapBytes));
  }

  // A blank disk: the action formats every track before it writes, so a disk formatted here
  // would only be built and thrown away (most of a run's time), and a track it failed to
  // format would show.
  auto drive = kvr::test::TestDrive::InMemory(kvr::FloppyDrive::BlankDisk());
  kvr::ScriptedTerminal terminal(false);
  kvr::Dos dos({{'C', folder.path()}});
  kvr::Pc pc(terminal, *drive, dos, false);
  kvr::Volume vol(*drive);
  kvr::State s(pc, vol);
  terminal.Keys(" disk ").Key(13);
  if (go_on) terminal.Key(13).Key(13);  // the disk is in; format it
  int error = 0;
  bool waited = false;
  try {
    kvr::DecompactImage(s);
  } catch (const kvr::NumberedError& e) {
    error = e.number();
  } catch (const kvr::ScriptExhausted&) {
    waited = true;
  }

  if (!image) {
    Check(error == kvr::kInputPastEnd);
    Check(drive->log().empty());
    return 0;
  }
  Check(error == 0);
  if (!go_on) {
    // It waits for the disk, which nothing has touched yet.
    Check(waited && drive->log().empty());
    return 0;
  }
  Check(!waited && terminal.Exhausted());
  for (int t = 0; t < 80; ++t) {
    if (kvr::TrackWord(map, t) == 0) {
      Check(drive->SectorData(t, 16).size() == kvr::kStoredSectorBytes);
      continue;
    }
    const kvr::TrackImage want = kvr::RebuildTrack(*image, t);
    for (int r = 1; r <= 16; ++r) {
      const std::span<uint8_t> got = drive->SectorData(t, r);
      Check(got.size() == kvr::kStoredSectorBytes &&
            std::equal(got.begin(), got.end(), want.begin() + (r - 1) * 256));
    }
  }
  return 0;
}
