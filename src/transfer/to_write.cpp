#include "transfer/to_write.h"

#include <algorithm>

#include "platform/error.h"
#include "thomson/catalogue.h"
#include "thomson/floppy_access.h"
#include "transfer/transfer.h"

namespace kvr {

std::vector<uint8_t> FetchBlock(State& s, int block) {
  int left;
  {
    DiskParamBracket bracket(s);
    left = RetryLoop(s, [&] {
      return DiskRequest(s, 0x02, 8, BlockTrack(block), BlockFirstSector(block), s.TransferBuffer);
    });
  }
  if (left == 0) return {};
  return {s.TransferBuffer.begin(), s.TransferBuffer.begin() + 2048};
}

int StoreBlock(State& s, int block, std::span<const uint8_t, 2048> data) {
  DiskParamBracket bracket(s);
  return RetryLoop(s, [&] {
    std::copy(data.begin(), data.end(), s.TransferBuffer.begin());
    std::fill(s.TransferBuffer.begin() + 2048, s.TransferBuffer.end(), uint8_t{' '});
    return DiskRequest(s, 0x03, 8, BlockTrack(block), BlockFirstSector(block), s.TransferBuffer);
  });
}

std::string ExtensionOf(std::string_view pc_name) {
  const size_t dot = pc_name.find('.');
  if (dot == std::string_view::npos) return std::string(pc_name.substr(0, 3));
  return std::string(pc_name.substr(dot + 1, 3));
}

namespace {

uint8_t Upper(uint8_t c) {
  return c >= 'a' && c <= 'z' ? static_cast<uint8_t>(c - 'a' + 'A') : c;
}

}  // namespace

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

DirEntry MakeDirEntry(const ThomsonName& name, const FileType& type, uint8_t first_block,
                      uint8_t last_bytes, const DosDate& date) {
  DirEntry e{};
  std::copy(name.begin(), name.end(), e.begin());
  e[11] = type.type;
  e[12] = type.flag;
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
    if (std::equal(name.begin(), name.end(), image.begin() + static_cast<ptrdiff_t>(pos),
                   [](uint8_t want, uint8_t have) { return want == Upper(have); }))
      return {pos, true, false};
    if (image[pos] == 0xFF) break;
  }
  if (deleted) return {*deleted};
  return {pos, false, pos < image.size()};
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
    if (v >= kFatLastBlock && v <= kFatLastBlock + 8) return;
    Raise(kBadBlockNumber);
  }
}

namespace {

// The type screen; the chosen type, or nullopt for 7 (abandon).
std::optional<FileType> AskType(State& s) {
  Console& con = s.con;
  con.MoveTo(10, 32);
  con.PrintLine(u8"Type du fichier");
  con.SetForeground(4);
  con.MoveTo(11, 18);
  con.PrintLine(u8"Celui-ci est nécessaire pour pouvoir réutiliser ");
  con.MoveTo(12, 32);
  con.PrintLine(u8"vos fichiers sur TO !...");
  con.SetForeground(0);
  for (int k = 0; k < 7; ++k) {
    con.MoveTo(14 + k, 19);
    con.PrintLine(kFileTypes[static_cast<size_t>(k)].line);
  }
  for (;;) {
    con.MoveTo(22, 18);
    con.Print(u8" Votre Choix  ----->  ");
    const std::string key = con.WaitKeystroke();
    con.MoveTo(23, 44);
    con.PrintLine(key);
    if (key.size() == 1 && key[0] >= '1' && key[0] <= '7') {
      if (key[0] == '7') return std::nullopt;
      return kFileTypes[static_cast<size_t>(key[0] - '1')];
    }
  }
}

// The overwrite question; true for O.
bool AskOverwrite(State& s) {
  Console& con = s.con;
  s.pc.Tone(370, 18);
  con.SetForeground(16);
  con.MoveTo(11, 28);
  con.PrintLine(u8"Fichier existe déjà :ECRASER O/N ?");
  for (;;) {
    const std::string key = con.WaitKeystroke();
    if (key == "O" || key == "o") return true;
    if (key == "N" || key == "n") return false;
  }
}

// Track 20 as this copy works on it: block 40, and block 41 too when it is reserved for the
// directory (sectors 9-16).
std::vector<uint8_t> ReadSystemTrack(State& s) {
  std::vector<uint8_t> image = FetchBlock(s, 40);
  if (image.empty()) Raise(kFatUnreadable);
  if (image[kImageFat + 41] == kFatReserved) {
    std::vector<uint8_t> second = FetchBlock(s, 41);
    if (second.empty()) Raise(kFatUnreadable);
    image.insert(image.end(), second.begin(), second.end());
  }
  return image;
}

}  // namespace

void CopyPcFile(State& s, const std::string& name) {
  Console& con = s.con;
  con.PrintLine(u8"Copie fichiers PC vers THOMSON ");
  con.DrawBox(10, 9, 23, 62, 5, 3);
  con.SetForeground(1);
  if (ExtensionOf(name).empty()) {
    s.pc.Tone(370, 18);
    con.MoveTo(11, 28);
    con.PrintLine(u8"Fichier Sans Extension !...");
    con.WaitKeystroke();
    return;
  }
  const std::optional<FileType> type = AskType(s);
  if (!type) return;
  const ThomsonName tname = ThomsonNameOf(name);
  // FFh first would make the entry the directory's end marker, hiding it and every file after.
  if (tname[0] == 0xFF) Raise(kBadFileName);

  for (int k = 0; k < 3; ++k) con.Bell();
  con.SetForeground(28);
  con.MoveTo(23, 18);
  con.PrintLine(u8" Mettez votre disquette THOMSON  dans le lecteur  ");
  con.WaitKeystroke();

  std::vector<uint8_t> image = ReadSystemTrack(s);
  const SlotChoice slot = ChooseSlot(image, tname);
  if (slot.pos >= image.size()) Raise(kDirectoryFull);
  if (slot.existing) {
    if (!AskOverwrite(s)) return;
    con.SetForeground(4);
    con.MoveTo(11, 18);
    con.PrintLine(u8"Celui-ci est nécessaire pour pouvoir réutiliser ");
    FreeChain(image, image[slot.pos + kEntryFirstBlock]);
  }
  auto fat = [&image](int b) -> uint8_t& { return image[kImageFat + static_cast<size_t>(b)]; };
  // Block 40 holds this very image: it is never free, whatever its Fat entry says.
  auto usable = [&fat](int b) { return b != kSystemTrack * 2 && fat(b) == kFatFree; };
  int free_blocks = 0;
  for (int b = 0; b < kBlocks; ++b) free_blocks += usable(b);

  DosFile file = s.pc.dos().OpenRead(name);
  const uint32_t size = file.Length();
  const FileLayout layout = LayoutFor(size);
  if (layout.blocks > free_blocks) Raise(kDiskFull);

  // Block 41 is written back when the entry, or the end marker moved after it, lies there.
  bool second_half = slot.pos >= 2048;
  std::array<uint8_t, 2048> block_image{};
  std::array<uint8_t, kBlockData> data{};
  int b = -1, prev = -1;
  for (int i = 0; i < layout.blocks; ++i) {
    data.fill(0);
    file.Read(data);
    for (int j = 0; j < 8; ++j) {
      std::copy_n(data.begin() + kSectorData * j, kSectorData, block_image.begin() + 256 * j);
      block_image[256 * j + 255] = 0;
    }
    for (;;) {
      if (++b >= kBlocks) Raise(kNoSoundBlock);
      if (!usable(b)) continue;
      if (StoreBlock(s, b, block_image) != 0) break;
      fat(b) = kFatReserved;
    }
    if (i == 0) {
      const DirEntry e = MakeDirEntry(tname, *type, static_cast<uint8_t>(b),
                                      static_cast<uint8_t>(layout.last_bytes), s.pc.dos().Today());
      std::copy(e.begin(), e.end(), image.begin() + static_cast<ptrdiff_t>(slot.pos));
      // Taking the end marker's slot moves the marker down one slot.
      const size_t next = slot.pos + kSlotSize;
      if (slot.end_marker && next < image.size() && image[next] != 0xFF) {
        image[next] = 0xFF;
        second_half = second_half || next >= 2048;
      }
    } else {
      fat(prev) = static_cast<uint8_t>(b);
    }
    prev = b;
  }
  file.Close();
  fat(prev) = static_cast<uint8_t>(kFatLastBlock + layout.sectors);

  if (StoreBlock(s, 40, std::span<const uint8_t, 2048>(image.data(), 2048)) == 0)
    Raise(kSystemTrackFailed);
  if (second_half &&
      StoreBlock(s, 41, std::span<const uint8_t, 2048>(image.data() + 2048, 2048)) == 0)
    Raise(kSystemTrackFailed);
}

}  // namespace kvr
