#include "core/error.h"

#include <algorithm>
#include <array>
#include <utility>

namespace kvr {
namespace {

// The file and console layer's numbers (BASIC's run-time ones), then the system's own.
constexpr std::array<std::pair<int, std::string_view>, 33> kMeanings = {{
    {kIllegalFunction, "an argument outside its allowed range"},
    {kOverflow, "an arithmetic result too large for its type"},
    {7, "not enough memory"},
    {24, "device timeout"},
    {25, "device fault"},
    {kBadFileNumber, "bad file name or file number"},
    {kFileNotFound, "file not found"},
    {kBadFileMode, "file opened in the wrong mode"},
    {55, "file already open"},
    {kDeviceIoError, "device input/output error"},
    {kFileAlreadyExists, "file already exists"},
    {kPcDiskFull, "disk full"},
    {kInputPastEnd, "read past the end of a file"},
    {63, "bad record number"},
    {kBadFileName, "bad file name"},
    {kTooManyFiles, "too many files"},
    {68, "device unavailable"},
    {kPermissionDenied, "access denied"},
    {kDiskNotReady, "disk not ready"},
    {72, "defective disk"},
    {kRenameAcrossDisks, "rename across disks"},
    {kPathFileAccess, "path or file access error"},
    {kPathNotFound, "path not found"},
    {kBasicMalformed, "the BASIC program is malformed"},
    {kDiskUnreadable, "the THOMSON disk is missing or unreadable, or has bad sectors"},
    {kControllerFailed,
     "the disk controller failed to reset, or a track failed to format or be written"},
    {kFatUnreadable, "the allocation table of the THOMSON disk cannot be read"},
    {kDirectoryFull, "no room left in the THOMSON directory"},
    {kChainOnSystemTrack, "a block chain holds an invalid block"},
    {kBadBlockNumber, "a block chain is numbered wrongly"},
    {kDiskFull, "not enough room on the THOMSON disk"},
    {kNoSoundBlock, "not enough room: the free blocks are defective"},
    {kSystemTrackFailed, "track 20, the directory track, failed to format or be written"},
}};

}  // namespace

std::string_view ErrorMeaning(int number) {
  const auto* it = std::find_if(kMeanings.begin(), kMeanings.end(),
                                [number](const auto& m) { return m.first == number; });
  return it == kMeanings.end() ? std::string_view() : it->second;
}

}  // namespace kvr
