#include "core/date.h"

#include <ctime>

namespace kvr {

DosDate HostToday() {
  time_t now = time(nullptr);
  tm local{};
  if (!localtime_r(&now, &local)) return {};
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

}  // namespace kvr
