// Menu item 6: a .KVR image written back onto the disk in drive A:, formatted first.

#include <algorithm>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/error.h"
#include "image/image.h"
#include "pc/dos.h"
#include "thomson/thomson.h"
#include "volume/volume.h"

namespace kvr {

namespace {

// The whole image, read before the disk is touched: a missing file raises its file error, a
// file shorter than its map announces 62.
ImageFile ReadImage(Dos& dos, const std::string& name) {
  DosFile file = dos.OpenRead(name);
  std::vector<uint8_t> bytes(kSectorMapBytes);
  bytes.resize(file.Read(bytes));
  if (bytes.size() == kSectorMapBytes) {
    SectorMap map;
    std::copy(bytes.begin(), bytes.end(), map.begin());
    bytes.resize(ImageLength(map));
    const size_t got = file.Read(std::span(bytes).subspan(kSectorMapBytes));
    bytes.resize(kSectorMapBytes + got);
  }
  file.Close();
  std::optional<ImageFile> image = DecodeImage(std::move(bytes));
  if (!image) Raise(kInputPastEnd);
  return std::move(*image);
}

}  // namespace

void DecompactImage(State& s) {
  Console& con = s.con;
  con.DrawBox(10, 4, 8, 61, 1, 5);
  con.SetColors(23, 0);
  con.MoveTo(6, 13);
  con.Print(u8"Décompactage d'un fichier PC vers une disquette Thomson ");
  con.DrawBox(10, 10, 14, 61, 5, 2);
  con.SetColors(0, 7);
  con.MoveTo(12, 16);
  con.Print(u8"Entrez le Chemin + Fichier (Exemple: C:\\essai )");
  con.SetColors(7, 0);
  con.MoveTo(13, 15);
  const std::optional<std::string> name = ImageFileName(con.ReadLine());
  if (!name) return;
  const ImageFile image = ReadImage(s.pc.dos(), *name);

  con.SetColors(2, 2);
  con.MoveTo(12, 15);
  con.Print(std::string(55, ' '));
  con.SetColors(0, 7);
  con.MoveTo(12, 17);
  con.Print(u8"  Inserez une disquette dans le lecteur ! ... ");
  con.SetColors(7, 0);
  con.MoveTo(13, 15);
  con.Print(u8"          Formatage de la disquette en cours ...  ");
  con.WaitKeystroke();
  con.SetColors(2, 2);
  con.MoveTo(13, 10);
  con.Print(std::string(60, ' '));
  con.SetColors(0, 7);

  const std::optional<int> usable = FormatThomsonDisk(s);
  if (!usable) return;
  if (*usable == 0) Raise(kSystemTrackFailed);

  con.SetColors(11, 0);
  con.MoveTo(17, 18);
  con.Print(u8"              Ecriture en cours              ");
  s.vol.Decompact(image, [&con](int track) {
    con.MoveTo(22, 30);
    con.Print(u8" Ecriture  piste  N°   ");
    con.PrintNumber(track);
  });
}

}  // namespace kvr
