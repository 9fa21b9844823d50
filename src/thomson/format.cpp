#include "thomson/format.h"

#include <algorithm>
#include <vector>

#include "thomson/floppy_access.h"
#include "thomson/thomson.h"

namespace kvr {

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

std::optional<int> FormatThomsonDisk(State& s) {
  Console& con = s.con;
  con.SetForeground(5);
  con.FillBlock(1, 2, 23, 80, 0xB2);
  con.DrawBox(10, 4, 8, 61, 1, 0);
  con.SetColors(15, 0);
  con.MoveTo(6, 14);
  con.Print(u8"Formatage d'une disquette au format THOMSON 640 KO  ");
  con.DrawBox(10, 10, 14, 61, 5, 1);
  con.SetForeground(7);
  con.MoveTo(11, 11);
  con.Print(u8"A noter :seule la face 0 (POUR THOMSON !...) sera formatée");
  con.MoveTo(12, 11);
  con.Print(u8"Car c'est la seule face utilisable sur un pc dans ce format.");
  con.SetColors(14, 4);
  con.MoveTo(18, 15);
  con.Print(u8"Inserez la disquette et appuyez sur une touche ...");
  con.SetColors(14, 0);
  con.MoveTo(20, 23);
  con.Print(u8"[Echappement] pour abandonner ...");
  if (con.WaitKeystroke() == "\x1b") {
    con.Bell();
    return std::nullopt;
  }

  DiskParamBracket bracket(s);
  std::vector<int> bad_tracks;
  int usable = 79;
  // Up to four attempts, the controller reset before each one after the first.
  auto attempts = [&s](auto&& attempt) {
    for (int a = 1; a <= 4; ++a) {
      if (a > 1) ResetDiskController(s);
      if (attempt()) return true;
    }
    return false;
  };
  std::span<uint8_t> buffer(s.TransferBuffer);
  for (int t = 0; t < kTracks; ++t) {
    const std::array<uint8_t, 64> list = TrackAddressList(t);
    const bool formatted = attempts([&] {
      con.MoveTo(22, 30);
      con.Print(u8"Formatage piste N° ");
      con.PrintNumber(t);
      std::copy(list.begin(), list.end(), buffer.begin());
      return DiskRequest(s, 0x05, 16, static_cast<uint8_t>(t), 0, buffer);
    });
    if (formatted) continue;
    if (t == kSystemTrack) return 0;
    bad_tracks.push_back(t);
    --usable;
  }
  const std::array<uint8_t, 4096> system = FreshSystemTrack(FreshFat(bad_tracks));
  const bool written = attempts([&] {
    std::copy(system.begin(), system.end(), buffer.begin());
    return DiskRequest(s, 0x03, 16, kSystemTrack, 1, buffer);
  });
  return written ? usable : 0;
}

}  // namespace kvr
