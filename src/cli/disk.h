#pragma once
// What the whole-disk commands share beyond the image session.

#include <cstdint>
#include <string>

namespace kvr::cli {

// A BIOS status for a message: "bad CRC (status 10h)".
std::string StatusText(uint8_t status);

}  // namespace kvr::cli
