#include <gtest/gtest.h>

#include <functional>

#include "core/error.h"
#include "disk_fixture.h"
#include "harness/harness.h"
#include "volume/volume.h"

namespace kvr {
namespace {

using test::ThomsonDisk;
using test::VolumeRig;
using Req = test::TestDrive::Request;

// The requests of the log as (function, AL, CH, CL) in order.
std::vector<std::array<int, 4>> Requests(const test::TestDrive& d) {
  std::vector<std::array<int, 4>> out;
  for (const Req& r : d.log()) out.push_back({r.function, r.al, r.ch, r.cl});
  return out;
}

// Every request ran on drive 0, head 0 with the DiskParamTable in force, and the BIOS table
// is back afterwards.
void ExpectBracketed(VolumeRig& h) {
  for (const Req& r : h.drive->log()) {
    EXPECT_EQ(r.table, h.vol.DiskParamTable().data()) << "function " << int(r.function);
    EXPECT_EQ(r.dl, 0);
    EXPECT_EQ(r.dh, 0);
  }
  EXPECT_EQ(h.drive->GetVector(0x1E), h.drive->BiosTable());
}

using test::ErrorOf;

constexpr std::array<int, 4> kMedia = {0x17, 0x04, 0, 0};
constexpr std::array<int, 4> kReset = {0x00, 0x00, 0, 0};

TEST(FloppyAccess, ReadBlockAsksForTheBlocksHalfTrack) {
  struct Case {
    int block, track, sector;
  } cases[] = {{0, 0, 1}, {40, 20, 1}, {41, 20, 9}, {159, 79, 9}};
  for (const Case& c : cases) {
    ThomsonDisk disk;
    for (int r = 1; r <= 16; ++r)
      std::ranges::fill(disk.Sector(c.track, r), static_cast<uint8_t>(r));
    auto h = std::make_unique<VolumeRig>(disk.Drive());
    h->vol.TrackBuffer().fill(0xAB);
    h->vol.ReadBlock(c.block);
    EXPECT_EQ(Requests(*h->drive), (std::vector<std::array<int, 4>>{{2, 8, c.track, c.sector}}))
        << "block " << c.block;
    ExpectBracketed(*h);
    for (int i = 0; i < 8; ++i)
      EXPECT_EQ(h->vol.TrackBuffer()[i * 256 + 17], c.sector + i) << c.block << " sector " << i;
    EXPECT_EQ(h->vol.TrackBuffer()[2048], 0xAB) << "the second half keeps what it held";
  }
}

TEST(FloppyAccess, ReadTrackReadsSixteenSectors) {
  ThomsonDisk disk;
  std::ranges::fill(disk.Sector(33, 16), uint8_t{0x77});
  auto h = std::make_unique<VolumeRig>(disk.Drive());
  h->vol.ReadTrack(33);
  EXPECT_EQ(Requests(*h->drive), (std::vector<std::array<int, 4>>{{2, 16, 33, 1}}));
  EXPECT_EQ(h->vol.TrackBuffer()[15 * 256], 0x77);
  EXPECT_EQ(h->vol.TrackBuffer()[0], 0x4E);
  ExpectBracketed(*h);
}

TEST(FloppyAccess, RetriesWithAResetBeforeTheSecondAndThirdAttempt) {
  const std::array<int, 4> read = {2, 8, 20, 9};
  struct Case {
    const char* name;
    int failures;        // of the read
    int reset_failures;  // of the controller reset
    int error;
    std::vector<std::array<int, 4>> requests;
  } cases[] = {
      {"one failure", 1, 0, 0, {read, kMedia, kReset, read}},
      {"two failures", 2, 0, 0, {read, kMedia, kReset, read, kMedia, kReset, read}},
      {"three failures", 3, 0, 201, {read, kMedia, kReset, read, kMedia, kReset, read}},
      {"always failing", -1, 0, 201, {read, kMedia, kReset, read, kMedia, kReset, read}},
      {"reset fails at the second attempt", -1, 1, 202, {read, kMedia, kReset}},
  };
  for (const Case& c : cases) {
    ThomsonDisk disk;
    auto h = std::make_unique<VolumeRig>(disk.Drive());
    h->drive->FailSector(20, 12, c.failures);
    h->drive->FailReset(c.reset_failures);
    EXPECT_EQ(ErrorOf([&] { h->vol.ReadBlock(41); }), c.error) << c.name;
    EXPECT_EQ(Requests(*h->drive), c.requests) << c.name;
    ExpectBracketed(*h);
  }
}

TEST(FloppyAccess, SetMediaTypeFailureIsIgnored) {
  auto h = std::make_unique<VolumeRig>(
      std::make_unique<test::TestDrive>());  // empty drive: reads and 17h time out, the reset works
  EXPECT_EQ(ErrorOf([&] { h->vol.ReadBlock(40); }), 201);
  ASSERT_EQ(h->drive->log().size(), 7u);
  EXPECT_EQ(h->drive->log()[1].status, test::TestDrive::kTimeOut);
  ExpectBracketed(*h);
}

TEST(FloppyAccess, TrackAddressListInterleavesSevenApart) {
  const std::array<uint8_t, 64> list = TrackAddressList(5);
  const int order[16] = {1, 8, 15, 6, 13, 4, 11, 2, 9, 16, 7, 14, 5, 12, 3, 10};
  for (int p = 0; p < 16; ++p) {
    EXPECT_EQ(list[4 * p], 5);
    EXPECT_EQ(list[4 * p + 1], 0);
    EXPECT_EQ(list[4 * p + 2], order[p]);
    EXPECT_EQ(list[4 * p + 3], 1);
  }
}

TEST(FloppyAccess, FormatWriteTrackFormatsAgainBeforeEachWrite) {
  std::array<uint8_t, 4096> data;
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i / 256 + i);
  const std::array<int, 4> format = {5, 16, 9, 0}, write = {3, 16, 9, 1};
  struct Case {
    const char* name;
    int write_failures;
    int error;
    std::vector<std::array<int, 4>> requests;
  } cases[] = {
      {"sound", 0, 0, {format, write}},
      {"write fails once", 1, 0, {format, write, kMedia, kReset, format, write}},
      {"write fails always",
       -1,
       202,
       {format, write, kMedia, kReset, format, write, kMedia, kReset, format, write}},
  };
  for (const Case& c : cases) {
    ThomsonDisk disk;
    disk.disk.SetTrack(0, 9, floppy::Track{});  // unformatted
    auto h = std::make_unique<VolumeRig>(disk.Drive());
    h->drive->FailSector(9, 4, c.write_failures);
    EXPECT_EQ(ErrorOf([&] { h->vol.FormatWriteTrack(9, data); }), c.error) << c.name;
    EXPECT_EQ(Requests(*h->drive), c.requests) << c.name;
    ExpectBracketed(*h);
    if (c.error) continue;
    EXPECT_EQ(h->vol.TrackBuffer(), data) << c.name;
    const floppy::TrackView t = h->drive->disk()->track(0, 9);
    ASSERT_EQ(t.size(), 16u);
    for (int p = 0; p < 16; ++p) {
      EXPECT_EQ(t[p].id.r, TrackAddressList(9)[4 * p + 2]) << "physical order";
      EXPECT_TRUE(
          std::equal(t[p].data.begin(), t[p].data.end(), data.begin() + (t[p].id.r - 1) * 256))
          << c.name << " sector " << int(t[p].id.r);
    }
  }
}

TEST(FloppyAccess, FormatWriteTrackTakesTrackBufferItself) {
  ThomsonDisk disk;
  auto h = std::make_unique<VolumeRig>(disk.Drive());
  for (size_t i = 0; i < 4096; ++i) h->vol.TrackBuffer()[i] = static_cast<uint8_t>(i * 3);
  const auto want = h->vol.TrackBuffer();
  h->vol.FormatWriteTrack(60, h->vol.TrackBuffer());
  h->vol.ReadTrack(60);
  EXPECT_EQ(h->vol.TrackBuffer(), want);
}

TEST(FloppyAccess, ResetFailureInFormatWriteTrackRestoresTheVector) {
  ThomsonDisk disk;
  auto h = std::make_unique<VolumeRig>(disk.Drive());
  h->drive->FailFormat(3, -1);
  h->drive->FailReset(-1);
  std::array<uint8_t, 4096> data{};
  EXPECT_EQ(ErrorOf([&] { h->vol.FormatWriteTrack(3, data); }), 202);
  EXPECT_EQ(Requests(*h->drive), (std::vector<std::array<int, 4>>{{5, 16, 3, 0}, kMedia, kReset}));
  ExpectBracketed(*h);
}

}  // namespace
}  // namespace kvr
