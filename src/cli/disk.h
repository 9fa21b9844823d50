#pragma once
// What the whole-disk commands share beyond the image session: a sector read as the program
// reads one, and the write-back of a .KVR image.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "volume/image_file.h"
#include "volume/volume.h"

namespace kvr::cli {

// Sector `sector` (1-16) of track `track` of face 0: one BIOS read of one sector with the
// volume's DiskParamTable in vector 1Eh, no retry. Returns the BIOS status (0 read).
uint8_t ReadOneSector(Volume& vol, int track, int sector, std::span<uint8_t, 256> out);

// A BIOS status for a message: "bad CRC (status 10h)".
std::string StatusText(uint8_t status);

// Menu item 6 once its file is read: formats the disk, then writes the image's tracks back.
// Returns the tracks the format could not lay out: the image's track 20, written back, does
// not reserve them. Errors: 209 (no usable track 20), 202 (a track of the image failed to be
// formatted and written, or a reset).
std::vector<int> FormatAndDecompact(Volume& vol, const ImageFile& image);

}  // namespace kvr::cli
