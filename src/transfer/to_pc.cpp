#include "transfer/to_pc.h"

#include <algorithm>
#include <span>

#include "core/error.h"
#include "pc/dos.h"
#include "volume/volume.h"

namespace kvr {

namespace {

void ShowExplanation(State& s) {
  Console& con = s.con;
  con.SetColors(7, 0);
  con.FillBlock(1, 3, 23, 80, 178);
  con.SetColors(7, 9);
  con.Bell();
  static constexpr const char8_t* kLines[] = {
      u8"  Les fichiers que vous avez choisis vont maintenant être transférés du    ",
      u8"  Support THOMSON sur le Support PC que vous allez maintenant indiquer     ",
      u8"  Les noms de fichiers THOMSON comportant des caractères interdits sous DOS",
      u8"  Seront renommés comme suit :'FICH'+ l'indice de la table dans laquelle   ",
      u8"  il se trouvait                                                           ",
  };
  for (int k = 0; k < 5; ++k) {
    con.MoveTo(6 + k, 4);
    con.Print(std::u8string_view(kLines[k]));
  }
  con.MoveTo(12, 4);
  con.Print(u8"  ATTENTION ,les espaces contenus dans les noms ne sont pas contrôlés !...");
  con.SetColors(0, 7);
  con.MoveTo(15, 8);
  con.Print(u8"Copie vers (donnez le chemin de la destination) syntaxe DOS ex c:\\");
}

std::string ReadDestination(State& s) {
  Console& con = s.con;
  for (;;) {
    con.SetColors(7, 0);
    con.MoveTo(17, 2);
    con.Print(std::string(78, '\xB1'));
    con.SetColors(5, 7);
    con.MoveTo(17, 2);
    std::string text = con.ReadLine();
    if (!text.empty()) return text;
  }
}

std::string ShownName(const DirEntry& e) {
  return "Fichier " + ScreenName(e);
}

}  // namespace

void TransferToPc(State& s, int16_t n) {
  Console& con = s.con;
  Catalogue& cat = s.vol.catalogue();
  ShowExplanation(s);
  const std::string destination = ReadDestination(s);
  con.SetColors(2, 0);
  for (int i = 0; i <= n; ++i) {
    if (cat.Selected[i] != -1) continue;
    DirEntry& e = cat.entries[i];
    MakeDosName(e, i);
    con.SetColors(30, 0);
    con.MoveTo(18, 15);
    con.Print(u8"SOURCE");
    con.SetColors(23, 0);
    con.MoveTo(18, 56);
    con.Print(u8"DESTIN");

    // A damaged Fat can give a size beyond the chain; found before the PC file is replaced.
    s.vol.CheckChain(i);
    DosFile file = s.pc.dos().Create(PcFileName(destination, e));

    con.SetColors(7, 0);
    con.MoveTo(20, 8);
    con.Print(ShownName(e));
    con.MoveTo(20, 45);
    con.Print(destination + "--- >> " + ShownName(e));

    // Each block goes to the file as it is read: a read error keeps what came before it.
    s.vol.ReadFile(i, [&file](std::span<const uint8_t> data) { file.Write(data); });
    file.Close();
  }
}

}  // namespace kvr
