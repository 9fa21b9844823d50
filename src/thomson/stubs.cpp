#include "thomson/thomson.h"

namespace kvr {

void ShowCatalogue(State&) {}
std::optional<int> FormatThomsonDisk(State&) {
  return std::nullopt;
}

}  // namespace kvr
