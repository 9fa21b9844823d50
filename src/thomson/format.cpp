// Menu item 7: the format screen; the volume formats.

#include <optional>

#include "thomson/thomson.h"
#include "volume/volume.h"

namespace kvr {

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
  return s.vol.Format([&con](int track) {
    con.MoveTo(22, 30);
    con.Print(u8"Formatage piste N° ");
    con.PrintNumber(track);
  });
}

}  // namespace kvr
