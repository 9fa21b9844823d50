#include "volume/image_file.h"

#include <gtest/gtest.h>

#include <random>

#include "volume/layout.h"
#include "volume/system_track.h"

namespace kvr {
namespace {

// Every sector of track t holds the byte t * 16 + (sector - 1), so a stored sector names itself.
std::array<TrackImage, 80> LabelledTracks() {
  std::array<TrackImage, 80> tracks;
  for (int t = 0; t < 80; ++t)
    for (size_t i = 0; i < kTrackImageBytes; ++i)
      tracks[t][i] = static_cast<uint8_t>(t * 16 + i / 256);
  return tracks;
}

// The sector labels of an encoded image's stored sectors, in file order.
std::vector<int> Labels(const std::vector<uint8_t>& image) {
  std::vector<int> out;
  for (size_t at = kSectorMapBytes; at + 256 <= image.size(); at += 256) {
    EXPECT_EQ(std::count(image.begin() + at, image.begin() + at + 256, image[at]), 256);
    out.push_back(image[at]);
  }
  return out;
}

TEST(SectorMap, RuleFromFatEntry) {
  struct Case {
    int block;
    uint8_t fat;
    uint8_t map;
  } cases[] = {
      {0, 0x00, 0xFF},  {3, 0x9F, 0xFF},  {7, 0xA0, 0x00},  {7, 0xA5, 0x00},  {7, 0xC0, 0x00},
      {7, 0xC1, 0x01},  {7, 0xC2, 0x03},  {7, 0xC3, 0x07},  {7, 0xC4, 0x0F},  {7, 0xC7, 0x7F},
      {7, 0xC8, 0xFF},  {7, 0xC9, 0x00},  {7, 0xFD, 0x00},  {7, 0xFE, 0xFF},  {159, 0xFF, 0x00},
      {40, 0xFF, 0xFF}, {41, 0xFF, 0xFF}, {40, 0x00, 0xFF}, {41, 0xC1, 0xFF}, {41, 0xA5, 0xFF},
  };
  for (const Case& c : cases)
    EXPECT_EQ(SectorMapByte(c.block, c.fat), c.map)
        << "block " << c.block << ", Fat " << std::hex << int(c.fat);

  // A fresh disk: track 20 only.
  const std::array<uint8_t, 256> fat = FreshFat();
  const SectorMap map = SectorMapOf(std::span(fat).subspan<1, 160>());
  for (int b = 0; b < 160; ++b) EXPECT_EQ(map[b], b == 40 || b == 41 ? 0xFF : 0x00) << b;
  EXPECT_EQ(StoredSectorCount(map), 16u);
  EXPECT_EQ(ImageLength(map), 4256u);
  SectorMap full;
  full.fill(0xFF);
  EXPECT_EQ(ImageLength(full), 327840u);
}

TEST(ImageFileName, BlanksTrimmedAndKvrAppended) {
  struct Case {
    std::string_view typed;
    std::optional<std::string> name;
  } cases[] = {
      {"essai", "essai.KVR"}, {"  C:\\essai  ", "C:\\essai.KVR"},
      {"a b", "a b.KVR"},     {"essai.txt", "essai.txt.KVR"},
      {"", std::nullopt},     {"     ", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ImageFileName(c.typed), c.name) << '"' << c.typed << '"';
}

TEST(ImageFile, StoredSectorsInTrackThenSectorOrder) {
  const auto tracks = LabelledTracks();
  struct Case {
    const char* name;
    std::vector<std::pair<int, uint8_t>> bytes;  // map byte, value
    std::vector<int> labels;
  } cases[] = {
      {"07h for block 5: sectors 9-11 of track 2", {{5, 0x07}}, {0x28, 0x29, 0x2A}},
      {"07h for block 4: sectors 1-3 of track 2", {{4, 0x07}}, {0x20, 0x21, 0x22}},
      {"W(3) bits 0 and 15: sector 1 then 16", {{6, 0x01}, {7, 0x80}}, {0x30, 0x3F}},
      {"track 0 before track 79 (label 79 x 16 + 8 mod 256)",
       {{159, 0x01}, {0, 0x80}, {1, 0x01}},
       {0x07, 0x08, 0xF8}},
      {"nothing stored", {}, {}},
  };
  for (const Case& c : cases) {
    SectorMap map{};
    for (auto [b, v] : c.bytes) map[b] = v;
    const std::vector<uint8_t> image = EncodeImage(map, tracks);
    EXPECT_EQ(image.size(), 160 + 256 * c.labels.size()) << c.name;
    EXPECT_TRUE(std::equal(map.begin(), map.end(), image.begin())) << c.name;
    EXPECT_EQ(Labels(image), c.labels) << c.name;
  }
  SectorMap w{};
  w[6] = 0x01, w[7] = 0x80;
  EXPECT_EQ(TrackWord(w, 3), 0x8001);
}

// Both readers: the one that copies what the map announces and the one that keeps the buffer.
TEST(ImageFile, ReaderRefusesShortFilesAndIgnoresTheRest) {
  using Reader = std::optional<ImageFile> (*)(std::span<const uint8_t>);
  const std::pair<const char*, Reader> readers[] = {
      {"copying", [](std::span<const uint8_t> b) { return DecodeImage(b); }},
      {"keeping",
       [](std::span<const uint8_t> b) {
         return DecodeImage(std::vector<uint8_t>(b.begin(), b.end()));
       }},
  };
  for (const auto& [name, decode] : readers) {
    SectorMap map{};
    map[6] = 0x01;  // one sector: 416 bytes announced
    std::vector<uint8_t> bytes(map.begin(), map.end());
    bytes.resize(416, 0x77);
    for (size_t len : {size_t{0}, size_t{1}, size_t{159}, size_t{160}, size_t{415}})
      EXPECT_FALSE(decode(std::span(bytes).first(len))) << name << " " << len;
    SectorMap none{};
    const std::vector<uint8_t> just_map(none.begin(), none.end());
    EXPECT_TRUE(decode(just_map)) << name;

    bytes.resize(1000, 0x99);
    const std::optional<ImageFile> image = decode(bytes);
    ASSERT_TRUE(image) << name;
    EXPECT_TRUE(std::ranges::equal(image->sectors(), std::vector<uint8_t>(256, 0x77))) << name;
    const TrackImage t3 = RebuildTrack(*image, 3);
    EXPECT_TRUE(std::all_of(t3.begin(), t3.begin() + 256, [](uint8_t b) { return b == 0x77; }))
        << name;
    EXPECT_TRUE(std::all_of(t3.begin() + 256, t3.end(), [](uint8_t b) { return b == 0xE5; }))
        << name;
    const TrackImage t4 = RebuildTrack(*image, 4);
    EXPECT_TRUE(std::all_of(t4.begin(), t4.end(), [](uint8_t b) { return b == 0xE5; })) << name;
  }
}

// Any map, random contents: the reader rebuilds every stored sector where it came from.
TEST(ImageFile, RandomMapsRoundTrip) {
  std::mt19937 rng(6);
  for (int round = 0; round < 50; ++round) {
    std::array<TrackImage, 80> tracks;
    for (auto& t : tracks)
      for (auto& b : t) b = static_cast<uint8_t>(rng());
    SectorMap map;
    for (auto& b : map) b = static_cast<uint8_t>(rng() % 4 == 0 ? 0 : rng());
    const std::vector<uint8_t> bytes = EncodeImage(map, tracks);
    ASSERT_EQ(bytes.size(), ImageLength(map));
    const std::optional<ImageFile> image = DecodeImage(bytes);
    ASSERT_TRUE(image);
    for (int t = 0; t < 80; ++t) {
      const TrackImage back = RebuildTrack(*image, t);
      const uint16_t w = TrackWord(map, t);
      for (int s = 0; s < 16; ++s) {
        const auto got = std::span(back).subspan(256 * s, 256);
        if (w >> s & 1)
          ASSERT_TRUE(std::equal(got.begin(), got.end(), tracks[t].begin() + 256 * s))
              << "round " << round << " track " << t << " sector " << s + 1;
        else
          ASSERT_EQ(std::count(got.begin(), got.end(), 0xE5), 256)
              << "round " << round << " track " << t << " sector " << s + 1;
      }
    }
  }
}

}  // namespace
}  // namespace kvr
