#include <cctype>
#include <cstdio>
#include <string>

#include "thomson/catalogue.h"
#include "thomson/thomson.h"
#include "volume/volume.h"

namespace kvr {
namespace {

// Polls until a key arrives or the buttons meet `done`.
template <class Done>
void WaitKeyOrButton(State& s, Done&& done) {
  for (;;) {
    s.LastKey = s.con.ReadKeyNoWait();
    s.mouse.ReadButtonState();
    if (!s.LastKey.empty() || done(s.mouse.ButtonState)) return;
  }
}

bool AnyButton(const std::string& b) {
  return b != "AUCUN";
}

std::string EntryLine(const Catalogue& cat, int i) {
  const DirEntry& e = cat.entries[i];
  char number[8], size[16];
  std::snprintf(number, sizeof number, "%3d", i);
  std::snprintf(size, sizeof size, "%6d", static_cast<int>(cat.FileSize[i]));
  std::string line = number;
  line += std::string(4, ' ');
  line += e.base();
  line += ". ";
  line += e.extension();
  line += std::string(9, ' ');
  line += e.comment();
  line += std::string(6 + 7, ' ');
  line += size;
  line += std::string(3, ' ');
  return line;
}

// Page prompt after a full page: true to go on with the next page, false to stop listing.
bool PagePrompt(State& s) {
  s.mouse.WaitButtonsReleased();
  for (;;) {
    s.con.SetForeground(14);
    s.con.MoveTo(22, 17);
    s.con.Print(u8" Appuyez sur (S) Pour Suite    ou (F) pour Fin   ");
    WaitKeyOrButton(s, AnyButton);
    const std::string key =
        s.LastKey.size() == 1
            ? std::string(1,
                          static_cast<char>(std::toupper(static_cast<unsigned char>(s.LastKey[0]))))
            : s.LastKey;
    if (key == "S" || s.mouse.ButtonState == "GAUCHE") return true;
    if (key == "F" || s.mouse.ButtonState == "DROIT") return false;
  }
}

}  // namespace

void ShowCatalogue(State& s) {
  Console& con = s.con;
  Mouse& mouse = s.mouse;
  mouse.MouseSetYRange(41, 169);
  mouse.MouseSetXRange(89, 490);
  mouse.MouseHide();
  con.FillBlock(7, 2, 22, 68, ' ');
  con.SetForeground(14);
  con.MoveTo(22, 17);
  con.Print(u8"Insérez une disquette TO et pressez une touche...");
  mouse.WaitButtonsReleased();
  WaitKeyOrButton(s, AnyButton);
  con.SetForeground(0);
  con.MoveTo(22, 17);
  con.Print(std::string(49, ' '));

  const int16_t n = LoadCatalogue(s);
  con.SetColors(14, 0);
  con.MoveTo(5, 13);
  con.Print(u8"N°    Nom fichier       Commentaire             Taille    ");

  int row = 6;
  for (int i = 0; i <= n; ++i) {
    con.SetColors(10, 0);
    for (int r = row; r <= 21; ++r) {
      con.MoveTo(r, 11, true);
      con.Print(std::string(60, ' '));
    }
    mouse.MouseShow();
    con.MoveTo(row, 11, true);
    con.Print(EntryLine(s.vol.catalogue(), i));
    if (row < 21) {
      ++row;
      continue;
    }
    if (!PagePrompt(s)) break;
    row = 6;
  }

  con.SetForeground(14);
  con.MoveTo(22, 17);
  con.Print(u8"  Fin du Catalogue -->>  Appuyez sur une touche...");
  mouse.WaitButtonsReleased();
  WaitKeyOrButton(s, [](const std::string& b) { return b == "GAUCHE"; });
}

}  // namespace kvr
