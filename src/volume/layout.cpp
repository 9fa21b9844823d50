#include "volume/layout.h"

#include <algorithm>
#include <bitset>
#include <string>

#include "core/error.h"

namespace kvr {

namespace {

uint8_t Upper(uint8_t c) {
  return c >= 'a' && c <= 'z' ? static_cast<uint8_t>(c - 'a' + 'A') : c;
}

}  // namespace

int32_t SizeRule(int blocks, uint8_t last_fat, uint8_t last_bytes) {
  const int32_t size =
      (blocks - 1) * kBlockData + (int32_t{last_fat} - 193) * kSectorData + int32_t{last_bytes};
  return size == -kSectorData ? 0 : size;
}

FileLayout LayoutFor(uint32_t size) {
  // Counted from size - 1, not rounded up from size + 2039: no wrap for a size near 4 GiB.
  const uint32_t last = size == 0 ? 0 : (size - 1) / kBlockData;
  const uint32_t in_last = size - kBlockData * last;
  const uint32_t sectors = in_last == 0 ? 1 : (in_last - 1) / kSectorData + 1;
  return {static_cast<int>(last + 1), static_cast<int>(sectors),
          static_cast<int>(in_last - kSectorData * (sectors - 1))};
}

Chain FollowChain(std::span<const uint8_t, 160> fat, uint8_t first) {
  Chain c;
  std::bitset<kBlocks> seen;
  uint8_t b = first;
  c.blocks.push_back(b);
  seen[b] = true;
  for (;;) {
    const uint8_t v = fat[b];
    if (v >= kBlocks) {
      c.terminator = v;
      return c;
    }
    if (seen[v]) {
      c.looped = true;
      return c;
    }
    c.blocks.push_back(v);
    seen[v] = true;
    b = v;
  }
}

std::array<uint8_t, 64> TrackAddressList(int track) {
  std::array<uint8_t, 64> list{};
  for (int p = 0; p < 16; ++p) {
    list[4 * p] = static_cast<uint8_t>(track);
    list[4 * p + 1] = 0;
    list[4 * p + 2] = static_cast<uint8_t>(1 + (7 * p) % 16);
    list[4 * p + 3] = 1;
  }
  return list;
}

std::array<uint8_t, 256> FreshFat(std::span<const int> bad_tracks) {
  std::array<uint8_t, 256> fat{};
  std::fill(fat.begin() + 1, fat.begin() + 1 + kBlocks, uint8_t{0xFF});
  auto reserve = [&fat](int track) { fat[1 + 2 * track] = fat[2 + 2 * track] = 0xFE; };
  reserve(kSystemTrack);
  for (int t : bad_tracks) reserve(t);
  return fat;
}

std::array<uint8_t, 4096> FreshSystemTrack(const std::array<uint8_t, 256>& fat) {
  std::array<uint8_t, 4096> image{};
  constexpr char kLabel[] = "KVRVER1 ";
  std::copy(kLabel, kLabel + 8, image.begin());
  std::copy(fat.begin(), fat.end(), image.begin() + 256);
  std::fill(image.begin() + 512, image.end(), uint8_t{0xFF});
  return image;
}

ThomsonName ThomsonNameOf(std::string_view pc_name) {
  std::string_view rest = pc_name;
  if (size_t colon = rest.find(':'); colon != std::string_view::npos) rest.remove_prefix(colon + 1);
  if (size_t slash = rest.rfind('\\'); slash != std::string_view::npos)
    rest.remove_prefix(slash + 1);
  std::string text;
  if (size_t dot = rest.find('.'); dot != std::string_view::npos) {
    text = std::string(rest.substr(0, dot));
    text.resize(8, ' ');
    text += (std::string(rest.substr(dot + 1)) + "   ").substr(0, 3);
  } else {
    text = std::string(rest);
    text.resize(11, ' ');
  }
  ThomsonName name;
  for (size_t i = 0; i < name.size(); ++i) name[i] = Upper(static_cast<uint8_t>(text[i]));
  return name;
}

void CheckThomsonName(const ThomsonName& name) {
  if (name[0] == 0x00 || name[0] == 0xFF) Raise(kBadFileName);
}

bool SameName(const ThomsonName& name, std::span<const uint8_t> entry) {
  return entry.size() >= name.size() &&
         std::equal(name.begin(), name.end(), entry.begin(),
                    [](uint8_t want, uint8_t have) { return Upper(want) == Upper(have); });
}

int Catalogue::FreeBlocks() const {
  return static_cast<int>(std::count(Fat.begin(), Fat.end(), kFatFree));
}

std::optional<int> Catalogue::Find(const ThomsonName& name) const {
  for (int i = 0; i <= LastIndex; ++i)
    if (SameName(name, entries[i])) return i;
  return std::nullopt;
}

DirEntry MakeDirEntry(const ThomsonName& name, const FileKind& kind, uint8_t first_block,
                      uint8_t last_bytes, const DosDate& date) {
  DirEntry e{};
  std::copy(name.begin(), name.end(), e.begin());
  e[11] = kind.type;
  e[12] = kind.flag;
  e[kEntryFirstBlock] = first_block;
  e[14] = 0;
  e[kEntryLastBytes] = last_bytes;
  std::fill_n(e.begin() + kEntryComment, 8, uint8_t{' '});
  // Day, month, year: the order THOMSON machines read these bytes in.
  e[24] = static_cast<uint8_t>(date.day);
  e[25] = static_cast<uint8_t>(date.month);
  e[26] = static_cast<uint8_t>(date.year % 100);
  return e;
}

SlotChoice ChooseSlot(std::span<const uint8_t> image, const ThomsonName& name) {
  std::optional<size_t> deleted;
  size_t pos = kImageDirectory;
  for (; pos + kSlotSize <= image.size(); pos += kSlotSize) {
    if (image[pos] == 0x00 && !deleted) deleted = pos;
    if (SameName(name, image.subspan(pos, kSlotSize))) return {pos, true, false};
    if (image[pos] == 0xFF) break;
  }
  if (deleted) return {*deleted};
  return {pos, false, pos < image.size()};
}

std::optional<size_t> FindEntry(std::span<const uint8_t> image, const ThomsonName& name) {
  for (size_t pos = kImageDirectory; pos + kSlotSize <= image.size(); pos += kSlotSize) {
    if (image[pos] == 0xFF) break;
    if (image[pos] != 0x00 && SameName(name, image.subspan(pos, kSlotSize))) return pos;
  }
  return std::nullopt;
}

void FreeChain(std::span<uint8_t> image, uint8_t first) {
  if (first == kSystemTrack * 2) Raise(kChainOnSystemTrack);
  if (first >= kBlocks) Raise(kBadBlockNumber);
  uint8_t b = first;
  for (;;) {
    uint8_t& state = image[kImageFat + b];
    const uint8_t v = state;
    state = kFatFree;
    if (v == kSystemTrack * 2) Raise(kChainOnSystemTrack);
    if (v < kBlocks) {
      b = v;
      continue;
    }
    if (IsLastBlockValue(v)) return;
    Raise(kBadBlockNumber);
  }
}

}  // namespace kvr
