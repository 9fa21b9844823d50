#include "transfer/picker.h"

#include <string>

#include "thomson/catalogue.h"
#include "transfer/to_pc.h"
#include "transfer/transfer.h"
#include "volume/names.h"
#include "volume/volume.h"

namespace kvr {

int ColumnGroup(int col) {
  if (col < kGridLeft + kPlaceWidth) return 0;  // below column 1 as well
  if (col >= kGridLeft + 5 * kPlaceWidth) return 5;
  return (col - kGridLeft) / kPlaceWidth;
}

int ColumnSnap(int col) {
  // Column 1 and everything past 66 snap to the last place.
  if (col < kGridLeft || col >= kGridLeft + 5 * kPlaceWidth) return kGridLeft + 5 * kPlaceWidth;
  return kGridLeft + kPlaceWidth * ((col - kGridLeft) / kPlaceWidth);
}

namespace {

struct Picker {
  State& s;
  int16_t n;  // LastIndex
  int rows;   // R
  int c = 0, y = kGridTop, x = kGridLeft;
  int t = 0;

  // Only entries 0 ... n can be chosen; the cursor and the pointer can stand beyond them.
  bool HoldsEntry(int k) const { return k >= 0 && k <= n; }

  void PrintEntry(int k, int row, int col) {
    s.con.MoveTo(row, col, true);
    s.con.Print(ScreenName(s.vol.catalogue().entries[k]));
  }

  // Prints the entries of rows 4 to last_row, each row up to its first empty slot, in the
  // colours colour_of(k) gives.
  template <class ColourOf>
  void DrawRows(int last_row, ColourOf&& colour_of) {
    for (int row = kGridTop; row <= last_row; ++row) {
      for (int j = 0; j < kGridColumns; ++j) {
        const int k = kGridColumns * (row - kGridTop) + j;
        if (k >= Catalogue::kSlots ||
            s.vol.catalogue().entries[k].slot_kind() == SlotKind::kDeleted)
          break;
        const auto [fg, bg] = colour_of(k);
        s.con.SetColors(fg, bg);
        PrintEntry(k, row, kGridLeft + kPlaceWidth * j);
      }
    }
  }

  void Redraw(int highlight) {
    DrawRows(rows + kGridTop - 1, [&](int k) -> std::pair<int, int> {
      if (k == highlight) return {0, 7};
      if (s.vol.catalogue().Selected[k] == -1) return {14, 0};
      return {7, 0};
    });
  }

  void Toggle(int e, int col) {
    int16_t& flag = s.vol.catalogue().Selected[e];
    if (flag == 0) {
      flag = -1;
      s.con.SetColors(14, 0);
    } else {
      flag = 0;
      s.con.SetColors(7, 0);
    }
    const int snapped = ColumnSnap(col);
    PrintEntry(e, e / kGridColumns + kGridTop, snapped);
    x = snapped;
    y = e / kGridColumns + kGridTop;
  }

  void Move(int16_t step) {
    switch (step) {
      case -1:
        if (y > kGridTop) --y, c -= kGridColumns;
        break;
      case 1:
        if (y < rows + kGridTop - 1) ++y, c += kGridColumns;
        break;
      case -2:
        if (x >= kGridLeft + kPlaceWidth) x -= kPlaceWidth, --c;
        break;
      case 2:
        if (x < kGridLeft + 5 * kPlaceWidth) x += kPlaceWidth, ++c;
        break;
      default:
        return;  // other keys, Home and End change nothing
    }
    Redraw(c);
    s.con.MoveTo(y, x, true);
  }

  bool AnyChosen() const {
    for (int i = 0; i <= n; ++i)
      if (s.vol.catalogue().Selected[i] == -1) return true;
    return false;
  }

  // Returns when the user leaves: Escape, or Enter after the transfer.
  void Run() {
    Console& con = s.con;
    Mouse& mouse = s.mouse;
    for (;;) {
      s.LastKey = con.ReadKeyNoWait();
      con.MoveTo(y, x, true);
      if (c < 0) c = 0;
      const std::string& key = s.LastKey;
      if (key == "\x1b") return;
      if (key == "\r") {
        if (AnyChosen()) {
          TransferToPc(s, n);
          return;
        }
      } else if (key == " ") {
        if (HoldsEntry(c)) Toggle(c, x);
        con.MoveTo(y, x, true);
        continue;
      } else if (!key.empty()) {
        Move(KeyStep(key));
      }

      mouse.ReadMouseCell();
      mouse.ReadMouseCell();
      mouse.ReadButtonState();
      mouse.MouseShow();
      if (mouse.ButtonState == "GAUCHE") {
        if (HoldsEntry(t)) {
          Redraw(t);
          mouse.MouseHide();
          Toggle(t, mouse.MouseCol);
          con.MoveTo(y, x, true);
          c = t;
        }
        mouse.WaitButtonsReleased();
      } else {
        mouse.ReadMouseCell();
        t = ColumnGroup(mouse.MouseCol) + (mouse.MouseRow - kGridTop) * kGridColumns;
      }
    }
  }
};

}  // namespace

void PickFiles(State& s) {
  Console& con = s.con;
  Mouse& mouse = s.mouse;
  con.SetForeground(26);
  con.MoveTo(23, 17);
  con.Print(u8"Insérez une disquette TO et pressez une touche...");
  // The button that chose the menu item may still be held: it must not answer this prompt.
  mouse.WaitButtonsReleased();
  for (;;) {
    s.LastKey = con.ReadKeyNoWait();
    mouse.ReadButtonState();
    if (!s.LastKey.empty() || mouse.ButtonState == "GAUCHE") break;
  }

  const int16_t n = LoadCatalogue(s);
  Picker p{s, n, n / kGridColumns + 1};
  const int last_row = p.rows + kGridTop;
  con.SetColors(7, 0);
  con.FillBlock(kGridLeft, kGridTop, last_row, 78, ' ');
  mouse.MouseSetYRange(30, p.rows * 8 + 24);
  mouse.MouseSetXRange(10, 624);
  mouse.MouseHide();
  con.SetForeground(0);
  con.MoveTo(22, 17);
  con.Print(std::string(49, ' '));
  con.MoveTo(kGridTop, kGridLeft);
  p.DrawRows(last_row, [](int) { return std::pair{7, 0}; });
  con.SetForeground(27);
  con.MoveTo(22, 17);
  con.Print(u8" ");
  con.MoveTo(23, 1);
  con.Print(u8"Espace ou  Souris pour choisir fichier  [ENT] Fin et transfert:[Ech]  Annulation");
  con.MoveTo(kGridTop, kGridLeft, true);
  p.Run();
}

}  // namespace kvr
