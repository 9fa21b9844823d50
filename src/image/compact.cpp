// Menu item 5: the disk in drive A: packed into a .KVR image.

#include <optional>
#include <span>
#include <string>

#include "image/image.h"
#include "image/image_file.h"
#include "platform/dos.h"
#include "platform/error.h"
#include "thomson/floppy_access.h"

namespace kvr {

namespace {

// Drops the image on every way out but its close: an error leaves no partial image, and an
// older image of that name stays as it was.
struct DropUnlessClosed {
  DosFile& file;
  ~DropUnlessClosed() { file.Discard(); }
};

}  // namespace

void CompactDisk(State& s) {
  Console& con = s.con;
  con.DrawBox(10, 4, 8, 61, 1, 5);
  con.SetColors(23, 0);
  con.MoveTo(6, 14);
  con.Print(u8"Compactage d'une disquette Thomson vers un fichier PC");
  con.DrawBox(10, 10, 13, 61, 5, 1);
  con.SetColors(0, 7);
  con.MoveTo(11, 16);
  con.Print(u8"Entrez le Chemin + Fichier (Exemple: C:\\essai )");
  con.SetColors(7, 0);
  con.MoveTo(12, 15);
  const std::optional<std::string> name = ImageFileName(con.ReadLine());
  if (!name) return;
  con.SetColors(1, 1);
  con.MoveTo(12, 11);
  con.Print(std::string(59, ' '));
  con.Bell();
  con.SetColors(30, 0);
  con.MoveTo(11, 16);
  con.Print(u8"        Inserez la Disquette THOMSON SVP        ");
  con.WaitKeystroke();
  con.DrawBox(10, 15, 18, 61, 0, 3);
  con.SetForeground(27);
  con.MoveTo(16, 16);
  con.Print(u8"             Lecture de la Fat .....          ");

  ReadTrack(s, kSystemTrack);
  const SectorMap map = SectorMapOf(std::span(s.TrackBuffer).subspan<257, 160>());
  // The image takes its name only when closed. Creating it checks the name, so the file
  // system's refusal (a folder of that name, a read-only file) comes before any track past 20
  // is read.
  DosFile image = s.pc.dos().Create(*name);
  const DropUnlessClosed guard{image};
  con.SetColors(11, 0);
  con.MoveTo(17, 20);
  con.Print(u8" ..........    Ecriture en cours   ........");
  image.Write(map);
  for (int t = 0; t < kTracks; ++t) {
    const uint16_t word = TrackWord(map, t);
    if (word == 0) continue;
    ReadTrack(s, t);
    con.MoveTo(21, 30);
    con.Print(u8"Lecture piste N° ");
    con.PrintNumber(t);
    image.Write(StoredSectors(word, s.TrackBuffer));
  }
  image.Close();
}

}  // namespace kvr
