#pragma once
// A harness after start-up with a THOMSON disk in drive A:.

#include <memory>
#include <utility>

#include "harness/harness.h"
#include "harness/test_drive.h"
#include "volume/disk_fixture.h"

namespace kvr::test {

// A harness after start-up, with the disk in drive A: (none: an empty drive).
inline std::unique_ptr<Harness> HarnessWith(std::unique_ptr<test::TestDrive> drive,
                                            bool mouse = true) {
  HarnessOptions o;
  o.mouse = mouse;
  o.floppy = std::move(drive);
  auto h = std::make_unique<Harness>(std::move(o));
  h->StartUp();
  return h;
}

}  // namespace kvr::test
