#include "shell/error_screen.h"

#include <algorithm>

#include "core/error.h"

namespace kvr {
namespace {

const std::vector<ErrorMessage>& Messages() {
  static const std::vector<ErrorMessage> table = {
      {{kBasicMalformed, kOverflow},
       20,
       13,
       17,
       42,
       {{14, 21, u8"Il y a une erreur dans le fichier source"},
        {15, 21, u8" impossible de le transcoder en ASCII ! "},
        {16, 21, u8"    Veuillez contrôler  et relancer !   "}}},
      {{kDiskUnreadable},
       13,
       14,
       17,
       60,
       {{15, 18, u8"Disquette THOMSON absente/illisible/secteurs HS ? "},
        {16, 18, u8"         Veuillez contrôler et relancer !         "}}},
      {{kControllerFailed},
       20,
       14,
       17,
       46,
       {{15, 22, u8"Impossible de réinitialiser le contrôleur "},
        {16, 22, u8"      de disque:  Veuillez relancer !     "}}},
      {{kFatUnreadable},
       20,
       14,
       17,
       46,
       {{15, 24, u8"      Impossible de lire la FAT       "},
        {16, 24, u8"          Veuillez relancer           "}}},
      {{kDirectoryFull},
       20,
       14,
       17,
       46,
       {{15, 22, u8"    Place insuffisante au catalogue !...  "},
        {16, 22, u8"            Veuillez relancer             "}}},
      {{kChainOnSystemTrack},
       20,
       14,
       17,
       46,
       {{15, 26, u8"       Erreurs sur Blocs !...     "},
        {16, 26, u8"       Veuillez relancer          "}}},
      {{kBadBlockNumber},
       20,
       14,
       17,
       46,
       {{15, 23, u8"   Numérotation de blocs incorrecte !..."},
        {16, 23, u8"           Veuillez relancer            "}}},
      {{kDiskFull},
       20,
       14,
       17,
       46,
       {{15, 23, u8"Place insuffisante sur la disquette !..."},
        {16, 23, u8"            Veuillez relancer           "}}},
      {{kNoSoundBlock},
       20,
       13,
       17,
       46,
       {{14, 22, u8"Place insuffisante sur la disquette !..."},
        {15, 22, u8"          Secteurs défectueux           "},
        {16, 22, u8"           Veuillez relancer            "}}},
      {{kSystemTrackFailed},
       20,
       14,
       17,
       46,
       {{15, 27, u8"Piste 20 de la disquette Hs !..."},
        {16, 27, u8"      Veuillez relancer         "}}},
      {{kIllegalFunction}, 22, 14, 16, 42, {{15, 24, u8"Fonction illègale Veuillez relancer !"}}},
      {{kBadFileName}, 22, 14, 16, 42, {{15, 28, u8"Nom de fichier incorrect !..."}}},
      {{kTooManyFiles},
       22,
       14,
       17,
       42,
       {{15, 32, u8" Trop de fichiers !..."}, {16, 32, u8" Voir syntaxe DOS !..."}}},
      {{kDiskNotReady}, 20, 14, 16, 40, {{15, 22, u8"Disque non prêt Veuillez relancer !"}}},
      {{kPathNotFound},
       10,
       10,
       20,
       61,
       {{10, 26, u8"Chemin d'accès non trouvé !..."},
        {12, 12, u8"     Veuillez respecter la syntaxe et relancer !         "},
        {13, 12, u8"    SYNTAXE :Pour le lecteur : ne donner que sa lettre   "},
        {14, 12, u8"     ET pour le chemin :ne donnez que le nom du ou des   "},
        {15, 12, u8"     Sous-repertoires mais en omettant le '\\' à la fin   "},
        {16, 12, u8"De votre chemin celui-ci etant rajouté par le programme !"},
        {17, 12, u8"                  EXEMPLE:  A:\\pere\\fils                 "}}},
      {{}, 20, 14, 16, 40, {{15, 22, u8"   DESOLE :Erreur FATALE !... -->>"}}, true},
  };
  return table;
}

}  // namespace

const ErrorMessage& MessageFor(int number) {
  const auto& table = Messages();
  for (const auto& m : table) {
    if (m.numbers.empty()) return m;
    if (std::find(m.numbers.begin(), m.numbers.end(), number) != m.numbers.end()) return m;
  }
  return table.back();
}

void ErrorScreen(State& s, int number) {
  Console& con = s.con;
  con.SetWindow(1, 25);
  con.Clear();
  con.SetForeground(1);
  con.FillBlock(1, 1, 25, 80, 177);
  con.SetColors(0, 7);
  const ErrorMessage& m = MessageFor(number);
  con.FillBlock(m.block_col, m.block_top, m.block_bottom, m.block_width, 178);
  for (size_t i = 0; i < m.lines.size(); ++i) {
    con.MoveTo(m.lines[i].row, m.lines[i].col);
    con.Print(m.lines[i].text);
    if (m.shows_number && i + 1 == m.lines.size()) con.PrintNumber(number);
    con.LineBreak();
  }
  con.WaitKeystroke();
  con.SetColors(7, 0);
  con.Clear();
}

}  // namespace kvr
