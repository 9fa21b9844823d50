// Writing, deleting and renaming files. All changes are made in an image of the system track
// in memory, which reaches the disk only after the data blocks.

#include <algorithm>

#include "core/error.h"
#include "volume/volume.h"

namespace kvr {

uint32_t MemorySource::Open() {
  at_ = 0;
  return static_cast<uint32_t>(std::min<size_t>(bytes_.size(), 0xFFFFFFFFu));
}

size_t MemorySource::Read(std::span<uint8_t> out) {
  const size_t n = std::min(out.size(), bytes_.size() - at_);
  std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(at_), n, out.begin());
  at_ += n;
  return n;
}

std::vector<uint8_t> Volume::ReadSystemTrack() {
  std::vector<uint8_t> image = FetchBlock(40);
  if (image.empty()) Raise(kFatUnreadable);
  if (image[kImageFat + 41] == kFatReserved) {
    std::vector<uint8_t> second = FetchBlock(41);
    if (second.empty()) Raise(kFatUnreadable);
    image.insert(image.end(), second.begin(), second.end());
  }
  return image;
}

void Volume::WriteSystemTrack(std::span<const uint8_t> image, bool second_half) {
  if (StoreBlock(40, image.first<kHalfTrack>()) == 0) Raise(kSystemTrackFailed);
  if (second_half && StoreBlock(41, image.subspan(kHalfTrack).first<kHalfTrack>()) == 0)
    Raise(kSystemTrackFailed);
}

PendingWrite Volume::BeginWrite(const ThomsonName& name) {
  CheckThomsonName(name);
  std::vector<uint8_t> image = ReadSystemTrack();
  const SlotChoice slot = ChooseSlot(image, name);
  if (slot.pos >= image.size()) Raise(kDirectoryFull);
  return PendingWrite(name, std::move(image), slot);
}

void Volume::FinishWrite(PendingWrite&& pending, const FileKind& kind, ByteSource& source,
                         const DosDate& date) {
  std::vector<uint8_t> image = std::move(pending.image_);
  const SlotChoice slot = pending.slot_;
  if (slot.existing) FreeChain(image, image[slot.pos + kEntryFirstBlock]);
  auto fat = [&image](int b) -> uint8_t& { return image[kImageFat + static_cast<size_t>(b)]; };
  // Block 40 holds this very image: it is never free, whatever its Fat entry says.
  auto usable = [&fat](int b) { return b != kSystemTrack * 2 && fat(b) == kFatFree; };
  int free_blocks = 0;
  for (int b = 0; b < kBlocks; ++b) free_blocks += usable(b);

  const uint32_t size = source.Open();
  const FileLayout layout = LayoutFor(size);
  if (layout.blocks > free_blocks) Raise(kDiskFull);

  // Block 41 is written back when the entry, or the end marker moved after it, lies there.
  bool second_half = slot.pos >= kHalfTrack;
  std::array<uint8_t, 2048> block_image{};
  std::array<uint8_t, kBlockData> data{};
  int b = -1, prev = -1;
  for (int i = 0; i < layout.blocks; ++i) {
    data.fill(0);
    source.Read(data);
    for (int j = 0; j < 8; ++j) {
      std::copy_n(data.begin() + kSectorData * j, kSectorData, block_image.begin() + 256 * j);
      block_image[256 * j + 255] = 0;
    }
    for (;;) {
      if (++b >= kBlocks) Raise(kNoSoundBlock);
      if (!usable(b)) continue;
      if (StoreBlock(b, block_image) != 0) break;
      fat(b) = kFatReserved;
    }
    if (i == 0) {
      const DirEntry e = MakeDirEntry(pending.name_, kind, static_cast<uint8_t>(b),
                                      static_cast<uint8_t>(layout.last_bytes), date);
      std::copy(e.begin(), e.end(), image.begin() + static_cast<ptrdiff_t>(slot.pos));
      // Taking the end marker's slot moves the marker down one slot.
      const size_t next = slot.pos + kSlotSize;
      if (slot.end_marker && next < image.size() && image[next] != 0xFF) {
        image[next] = 0xFF;
        second_half = second_half || next >= kHalfTrack;
      }
    } else {
      fat(prev) = static_cast<uint8_t>(b);
    }
    prev = b;
  }
  source.Close();
  fat(prev) = static_cast<uint8_t>(kFatLastBlock + layout.sectors);
  WriteSystemTrack(image, second_half);
}

void Volume::WriteFile(const ThomsonName& name, const FileKind& kind, ByteSource& data,
                       const DosDate& date, IfExists if_exists) {
  PendingWrite pending = BeginWrite(name);
  if (pending.existing() && if_exists == IfExists::kRefuse) Raise(kFileAlreadyExists);
  FinishWrite(std::move(pending), kind, data, date);
}

void Volume::WriteFile(const ThomsonName& name, const FileKind& kind,
                       std::span<const uint8_t> bytes, const DosDate& date, IfExists if_exists) {
  MemorySource source(bytes);
  WriteFile(name, kind, source, date, if_exists);
}

void Volume::DeleteFile(const ThomsonName& name) {
  std::vector<uint8_t> image = ReadSystemTrack();
  const std::optional<size_t> pos = FindEntry(image, name);
  if (!pos) Raise(kFileNotFound);
  FreeChain(image, image[*pos + kEntryFirstBlock]);
  image[*pos] = 0x00;
  WriteSystemTrack(image, *pos >= kHalfTrack);
}

void Volume::RenameFile(const ThomsonName& from, const ThomsonName& to) {
  CheckThomsonName(to);
  std::vector<uint8_t> image = ReadSystemTrack();
  const std::optional<size_t> pos = FindEntry(image, from);
  if (!pos) Raise(kFileNotFound);
  // The same entry may take its own name in another case.
  if (const std::optional<size_t> other = FindEntry(image, to); other && *other != *pos)
    Raise(kFileAlreadyExists);
  std::copy(to.begin(), to.end(), image.begin() + static_cast<ptrdiff_t>(*pos));
  WriteSystemTrack(image, *pos >= kHalfTrack);
}

}  // namespace kvr
