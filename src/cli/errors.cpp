#include "cli/errors.h"

#include <algorithm>
#include <array>
#include <utility>

namespace kvr::cli {
namespace {

// The file and console layer's numbers, then the system's own 200 to 209.
constexpr std::array<std::pair<int, std::string_view>, 33> kMeanings = {{
    {5, "an argument outside its allowed range"},
    {6, "an arithmetic result too large for its type"},
    {7, "not enough memory"},
    {24, "device timeout"},
    {25, "device fault"},
    {52, "bad file name or file number"},
    {53, "file not found"},
    {54, "file opened in the wrong mode"},
    {55, "file already open"},
    {57, "device input/output error"},
    {58, "file already exists"},
    {61, "disk full"},
    {62, "read past the end of a file"},
    {63, "bad record number"},
    {64, "bad file name"},
    {67, "too many files"},
    {68, "device unavailable"},
    {70, "access denied"},
    {71, "disk not ready"},
    {72, "defective disk"},
    {74, "rename across disks"},
    {75, "path or file access error"},
    {76, "path not found"},
    {200, "the BASIC program is malformed"},
    {201, "the THOMSON disk is missing or unreadable, or has bad sectors"},
    {202, "the disk controller failed to reset, or a track failed to format or be written"},
    {203, "the allocation table of the THOMSON disk cannot be read"},
    {204, "no room left in the THOMSON directory"},
    {205, "a block chain holds an invalid block"},
    {206, "a block chain is numbered wrongly"},
    {207, "not enough room on the THOMSON disk"},
    {208, "not enough room: the free blocks are defective"},
    {209, "track 20, the directory track, failed to format or be written"},
}};

}  // namespace

std::string_view ErrorMeaning(int number) {
  const auto* it = std::find_if(kMeanings.begin(), kMeanings.end(),
                                [number](const auto& m) { return m.first == number; });
  return it == kMeanings.end() ? std::string_view() : it->second;
}

std::string DescribeError(const NumberedError& e) {
  const std::string_view meaning = ErrorMeaning(e.number());
  return "error " + std::to_string(e.number()) + " (" +
         (meaning.empty() ? std::string("no meaning known") : std::string(meaning)) + ")";
}

}  // namespace kvr::cli
