#include "volume/check.h"

#include <bitset>
#include <cstdio>
#include <optional>

#include "volume/layout.h"

namespace kvr {

namespace {

constexpr int kTracksChecked = 80;
constexpr int kDirectorySectors = 14;  // sectors 3-16 of track 20
constexpr uint8_t kCrcStatus = 0x10;

std::string Hex(uint8_t v) {
  char text[8];
  std::snprintf(text, sizeof text, "%02Xh", v);
  return text;
}

std::string Block(int b) {
  return "block " + std::to_string(b);
}

// NAME.EXT without trailing blanks; bytes that are not printable ASCII as \xNN, so a report
// never carries terminal control codes.
std::string EntryName(std::span<const uint8_t> e) {
  auto part = [&e](int from, int size) {
    int end = from + size;
    while (end > from && e[end - 1] == ' ') --end;
    std::string text;
    for (int i = from; i < end; ++i) {
      if (e[i] >= 0x20 && e[i] < 0x7F) {
        text += static_cast<char>(e[i]);
      } else {
        char esc[8];
        std::snprintf(esc, sizeof esc, "\\x%02X", e[i]);
        text += esc;
      }
    }
    return text;
  };
  std::string name = part(0, 8);
  if (std::string ext = part(8, 3); !ext.empty()) name += "." + ext;
  return "file " + name;
}

// Values some rule gives a meaning to: a next block, a last block, reserved, free.
bool IsAllowed(uint8_t v) {
  return v < kBlocks || IsLastBlockValue(v) || v == kFatReserved || v == kFatFree;
}

}  // namespace

CheckReport CheckDisk(const SectorReader& read) {
  CheckReport report;
  auto error = [&report](std::string what, std::string where) {
    report.errors.push_back({std::move(what), std::move(where)});
  };
  auto warning = [&report](std::string what, std::string where) {
    report.warnings.push_back({std::move(what), std::move(where)});
  };

  // Every sector once; track 20 is kept.
  std::array<std::array<uint8_t, 256>, 17> system{};
  std::bitset<17> system_ok;
  std::vector<std::pair<int, uint8_t>> bad;  // (track * 16 + sector - 1, status)
  std::array<uint8_t, 256> buffer{};
  for (int t = 0; t < kTracksChecked; ++t) {
    for (int r = 1; r <= 16; ++r) {
      const uint8_t status = read(t, r, buffer);
      if (status != 0) {
        bad.emplace_back(t * 16 + r - 1, status);
        continue;
      }
      if (t == kSystemTrack) {
        system[r] = buffer;
        system_ok[r] = true;
      }
    }
  }
  auto sector_text = [](int index) {
    return "track " + std::to_string(index / 16) + ", sector " + std::to_string(index % 16 + 1);
  };

  if (!system_ok[2]) {
    error("the Fat cannot be read", sector_text(kSystemTrack * 16 + 1));
    return report;
  }
  std::array<uint8_t, kBlocks> fat{};
  std::copy_n(system[2].begin() + 1, kBlocks, fat.begin());

  for (int b = 0; b < kBlocks; ++b)
    if (!IsAllowed(fat[b])) error("Fat value " + Hex(fat[b]) + " allowed by no rule", Block(b));
  for (int b = kSystemTrack * 2; b < kSystemTrack * 2 + 2; ++b)
    if (fat[b] != kFatReserved)
      error("system track block not reserved (Fat value " + Hex(fat[b]) + ")", Block(b));

  // The directory up to its end marker; the slots after it are looked at for strays.
  std::array<int, kBlocks> owner;
  owner.fill(-1);
  std::vector<std::string> names;
  bool ended = false;
  for (int k = 0; k < kDirectorySectors; ++k) {
    const int r = 3 + k;
    if (!system_ok[r]) {
      error("directory sector cannot be read", sector_text(kSystemTrack * 16 + r - 1));
      continue;
    }
    for (int j = 0; j < 8; ++j) {
      const std::span<const uint8_t> e(system[r].data() + 32 * j, 32);
      const std::string slot = "slot " + std::to_string(8 * k + j);
      if (ended) {
        if (e[0] != 0x00 && e[0] != 0xFF)
          warning("entry after the end of the directory, not listed", slot + ", " + EntryName(e));
        continue;
      }
      if (e[0] == 0xFF) {
        ended = true;
        continue;
      }
      if (e[0] == 0x00) continue;

      const std::string name = EntryName(e);
      for (int i = 0; i < 11; ++i)
        if (e[i] < 0x20 || e[i] == 0x7F) {
          warning("name holds a control character", name);
          break;
        }
      const uint8_t first = e[kEntryFirstBlock];
      if (first >= kBlocks) {
        error("first block " + std::to_string(first) + " is beyond the disk", name);
        continue;
      }
      const int id = static_cast<int>(names.size());
      names.push_back(name);
      const Chain chain = FollowChain(fat, first);
      for (uint8_t b : chain.blocks) {
        const std::string where = name + ", " + Block(b);
        if (owner[b] >= 0) {
          error("chain crosses " + names[static_cast<size_t>(owner[b])], where);
          continue;
        }
        owner[b] = id;
        if (b / 2 == kSystemTrack) error("chain runs through the system track", where);
      }
      const std::string last = name + ", " + Block(chain.blocks.back());
      if (chain.looped)
        error("chain loops", last);
      else if (chain.terminator == kFatFree)
        error("chain runs into a free block", last);
      else if (chain.terminator == kFatReserved)
        error("chain runs into a reserved block", last);
      else if (chain.terminator < kFatLastBlock)
        error("chain leaves the disk (next block " + std::to_string(chain.terminator) + ")", last);
      else if (chain.terminator == kFatLastBlock)
        warning("last block has no sector in use", last);
      else if (!IsLastBlockValue(chain.terminator))
        error("chain ends on Fat value " + Hex(chain.terminator), last);
    }
  }

  for (int b = 0; b < kBlocks; ++b)
    if (owner[b] < 0 && b / 2 != kSystemTrack && (fat[b] < kBlocks || IsLastBlockValue(fat[b])))
      warning("block marked used but owned by no file", Block(b));

  for (const auto& [index, status] : bad) {
    const int block = index / 8;
    std::string what =
        status == kCrcStatus ? "bad CRC" : "unreadable sector (status " + Hex(status) + ")";
    const std::string where = sector_text(index) + " (" + Block(block) + ")";
    if (block / 2 == kSystemTrack) {
      // Sectors 2-16 were reported with the Fat or the directory; the label is never read.
      if (index % 16 == 0) warning(what + " in the disk label", where);
    } else if (owner[block] >= 0)
      error(what + " in " + names[static_cast<size_t>(owner[block])], where);
    else if (fat[block] == kFatReserved)
      warning(what + " in a reserved block", where);
    else
      warning(what + " in a block no file uses", where);
  }
  return report;
}

}  // namespace kvr
