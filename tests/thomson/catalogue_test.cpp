// The loading of the catalogue as the disk screens do it: the volume's catalogue and the
// free-space line.

#include "thomson/catalogue.h"

#include <gtest/gtest.h>

#include "disk_fixture.h"

namespace kvr {
namespace {

using test::HarnessWith;
using test::ThomsonDisk;

TEST(LoadCatalogue, FreeSpaceLineCountsFreeBlocksTwice) {
  struct Case {
    int used;
    const char* text;
  } cases[] = {{0, "Libre  316 Koctets"}, {2, "Libre  312 Koctets"}, {158, "Libre  0 Koctets"}};
  for (const Case& c : cases) {
    ThomsonDisk disk;
    for (int b = 0, n = 0; n < c.used; ++b)
      if (disk.Fat(b) == 0xFF) disk.Fat(b) = 0xFE, ++n;
    auto h = HarnessWith(disk.Drive());
    h->s.con.SetColors(3, 5);
    LoadCatalogue(h->s);
    const std::string want = std::string(c.text) + std::string(43, ' ');
    EXPECT_EQ(h->Text(3, 11, static_cast<int>(want.size())), want);
    EXPECT_EQ(h->Attr(3, 11), 0x07);
    EXPECT_EQ(h->Attr(3, 11 + static_cast<int>(want.size()) - 1), 0x07);
  }
}

}  // namespace
}  // namespace kvr
