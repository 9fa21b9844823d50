#pragma once
// A calendar date as DOS keeps it, and today's by the host's clock.

namespace kvr {

struct DosDate {
  int year = 1980;  // four digits
  int month = 1;    // 1-12
  int day = 1;      // 1-31
};

// Today in the host's local time: the clock of 2Ah, for callers that have no Dos.
DosDate HostToday();

}  // namespace kvr
