// SelectPcFile: the PC file selector of menu items 2, 4 and 8.

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <string>

#include "pcfiles/pcfiles.h"
#include "pcfiles/readdir.h"

namespace kvr {
namespace {

constexpr int kMaxNumbered = 300;
constexpr int kFirstRow = 11, kPastLastRow = 21;

std::string Upper(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// The number a typed text begins with, as BASIC's VAL reads it: blanks anywhere are skipped,
// then a sign, digits with one decimal point, and an exponent; 0 when there are no digits.
double LeadingNumber(std::string_view text) {
  std::string clean;
  for (char c : text)
    if (c != ' ' && c != '\t') clean += c;
  size_t i = 0;
  std::string number;
  if (i < clean.size() && (clean[i] == '+' || clean[i] == '-')) number += clean[i++];
  bool digits = false, point = false;
  for (; i < clean.size(); ++i) {
    const char c = clean[i];
    if (std::isdigit(static_cast<unsigned char>(c))) {
      number += c, digits = true;
    } else if (c == '.' && !point) {
      number += c, point = true;
    } else {
      break;
    }
  }
  if (!digits) return 0;
  if (i < clean.size() && (std::toupper(static_cast<unsigned char>(clean[i])) == 'E' ||
                           std::toupper(static_cast<unsigned char>(clean[i])) == 'D')) {
    std::string exponent = "e";
    size_t j = i + 1;
    if (j < clean.size() && (clean[j] == '+' || clean[j] == '-')) exponent += clean[j++];
    bool exp_digits = false;
    for (; j < clean.size() && std::isdigit(static_cast<unsigned char>(clean[j])); ++j)
      exponent += clean[j], exp_digits = true;
    if (exp_digits) number += exponent;
  }
  return std::strtod(number.c_str(), nullptr);
}

// Waits for a key or a mouse button; then k is the key upper-cased and b the buttons.
void WaitKeyOrButton(State& s, std::string& k, std::string& b) {
  for (;;) {
    s.LastKey = s.con.ReadKeyNoWait();
    s.mouse.ReadButtonState();
    if (!s.LastKey.empty() || s.mouse.ButtonState != "AUCUN") break;
  }
  k = Upper(s.LastKey);
  b = s.mouse.ButtonState;
  s.mouse.WaitButtonsReleased();
}

// The path line, cleared to the box's inner edge first so that a shorter path leaves nothing
// of a longer one behind.
void ShowPath(State& s) {
  s.con.MoveTo(9, 13);
  s.con.Print(std::string(58, ' '));
  s.con.MoveTo(9, 13);
  s.con.Print(u8"Chemin ");
  s.con.PrintLine(CurrentDirectory(s));
}

std::string DriveLetterText(State& s) {
  return std::string(1, static_cast<char>(CurrentDriveLetter(s)));
}

// The listing line of the entry in the DTA, from column 22.
std::string EntryLine(const State& s) {
  const auto& d = s.Dta;
  std::string line(reinterpret_cast<const char*>(d.data() + 30), 12);
  line += "     ";
  const uint32_t size = d[26] | (d[27] << 8) | (d[28] << 16) | (static_cast<uint32_t>(d[29]) << 24);
  std::string digits = std::to_string(size);
  // A size too wide for its seven columns is printed whole after a "%".
  if (digits.size() >= 8)
    line.append("%").append(digits);
  else
    line.append(7 - digits.size(), ' ').append(digits);
  line += "   ";
  line += DosTimeText(static_cast<uint16_t>(d[22] | (d[23] << 8)));
  line += "   ";
  line += DosDateText(static_cast<uint16_t>(d[24] | (d[25] << 8)));
  line += " ";
  return line;
}

enum class PageAnswer { kReturn, kGoOn, kChoose };

PageAnswer PagePrompt(State& s, int browse_flag) {
  Console& con = s.con;
  con.MoveTo(22, 13);
  con.Print(std::string(58, ' '));
  for (;;) {
    con.SetForeground(14);
    con.MoveTo(22, 28);
    con.Print(u8"(S)");
    con.SetForeground(7);
    con.MoveTo(22, 32);
    con.Print(u8"Presser une touche ");
    con.SetForeground(14);
    con.MoveTo(22, 51);
    con.Print(u8"(F)");
    std::string k, b;
    WaitKeyOrButton(s, k, b);
    const bool finish = k == "F" || b == "DROIT";
    if (browse_flag != 0 && finish) return PageAnswer::kReturn;
    if (k == "S" || b == "GAUCHE") {
      con.MoveTo(22, 27);
      con.Print(std::string(27, ' '));
      return PageAnswer::kGoOn;
    }
    if (finish) return PageAnswer::kChoose;
  }
}

void ChooseNumber(State& s, int count) {
  Console& con = s.con;
  if (count == 0) {
    s.ChosenFileNumber = 0;
    return;
  }
  int16_t v;
  for (;;) {
    con.MoveTo(22, 13);
    con.PrintLine(std::string(58, ' '));
    con.MoveTo(22, 12);
    con.PrintLine(u8"Entrez le Numero du fichier à Transcoder (ou Transférer) ");
    con.SetForeground(12);
    con.MoveTo(22, 69);
    const std::string n = con.ReadLine();
    if (n.empty()) {
      s.ChosenFileNumber = 0;
      return;
    }
    // Halves go to the even neighbour; any number out of range, however large, asks again.
    const double rounded = std::nearbyint(LeadingNumber(n));
    if (rounded >= 1 && rounded <= count) {
      v = static_cast<int16_t>(rounded);
      break;
    }
  }
  s.ChosenFileNumber = v;
  con.MoveTo(22, 12);
  con.Print(std::string(59, ' '));
  con.MoveTo(22, 24);
  con.Print(u8"Entrez Son Extension ");
  con.SetForeground(14);
  con.MoveTo(22, 65);
  const std::string e = con.ReadLine();
  s.PcNameList[v].append(".").append(e);
}

}  // namespace

void SelectPcFile(State& s, std::string_view filter, int browse_flag) {
  Console& con = s.con;
  Mouse& mouse = s.mouse;
  for (int i = 1; i <= kMaxNumbered; ++i) s.PcNameList[i].clear();
  // The pointer is held in the top-left corner: only the buttons count here.
  mouse.MouseSetYRange(6, 22);
  mouse.MouseSetXRange(11, 60);
  mouse.MouseShow();
  int count = 0;
  int row = kFirstRow;

  con.MoveTo(2, 1);
  con.SetForeground(1);
  con.PrintLine(std::string(1760, '\xB1'));
  con.DrawBox(11, 5, 23, 61, 6, 8);
  con.SetForeground(15);
  con.MoveTo(6, 28);
  con.PrintLine(u8"** Selecteur de fichiers **");
  con.SetForeground(2);
  con.MoveTo(7, 13);
  con.Print(u8"Lecteur ");
  con.Print(DriveLetterText(s));
  con.SetForeground(5);
  con.MoveTo(8, 13);
  con.Print(u8"Extension -->> ");
  con.PrintLine(filter);
  con.MoveTo(7, 23);
  con.PrintLine(std::string(32, ' '));
  con.SetForeground(3);
  ShowPath(s);
  con.Bell();

  // Drive: only the first character counts; the root of that drive becomes current.
  con.SetForeground(7);
  con.MoveTo(22, 13);
  con.Print(u8"Entrez le Lecteur A--> Z ");
  con.SetForeground(12);
  const std::string d = con.ReadLine();
  if (!d.empty()) {
    const auto drive = static_cast<int16_t>(static_cast<unsigned char>(Upper(d)[0]) - 65);
    const uint16_t letter = SelectDrive(s, drive);
    ChangeDirectory(s, std::string(1, static_cast<char>(letter)) + ":\\");
  }
  con.SetForeground(2);
  con.MoveTo(7, 13);
  con.Print(u8"Lecteur ");
  con.Print(DriveLetterText(s));
  con.MoveTo(22, 13);
  con.PrintLine(std::string(58, ' '));

  // Path: always from the root of the current drive.
  con.SetForeground(7);
  con.MoveTo(22, 13);
  con.Print(u8"Entrez le Chemin             ");
  con.SetForeground(12);
  const std::string p = con.ReadLine();
  if (!p.empty()) ChangeDirectory(s, std::string("\\").append(p));
  con.SetForeground(2);
  con.MoveTo(7, 13);
  con.Print(u8"Lecteur ");
  con.PrintLine(DriveLetterText(s));
  con.SetForeground(3);
  ShowPath(s);

  SetDta(s);
  bool found = FindFirstEntry(s, filter);
  con.SetForeground(18);
  con.MoveTo(10, 16);
  con.PrintLine(u8"N°    Nom fichier       Taille     Heure       date ");

  bool choose_now = false;
  while (found) {
    con.SetForeground(15);
    const uint32_t size =
        s.Dta[26] | (s.Dta[27] << 8) | (s.Dta[28] << 16) | (static_cast<uint32_t>(s.Dta[29]) << 24);
    const std::string_view name(reinterpret_cast<const char*>(s.Dta.data() + 30), 12);
    if (size != 0 && count < kMaxNumbered) {
      const size_t dot = name.find('.');
      if (dot != std::string_view::npos) {
        std::string base(name.substr(0, dot));
        base.erase(base.find_last_not_of(' ') + 1);
        s.PcNameList[++count] = std::move(base);
      }
    }
    con.MoveTo(row, 14);
    const std::string number = std::to_string(count);
    con.Print(std::string(3 - number.size(), ' ') + number);
    con.MoveTo(row, 22);
    con.PrintLine(EntryLine(s));
    ++row;
    mouse.WaitButtonsReleased();  // a held button pauses the listing
    if (row == kPastLastRow) {
      const PageAnswer answer = PagePrompt(s, browse_flag);
      if (answer == PageAnswer::kReturn) return;
      if (answer == PageAnswer::kChoose) {
        choose_now = true;
        break;
      }
      row = kFirstRow;
    }
    std::fill_n(s.Dta.begin() + 30, 12, ' ');
    found = FindNextEntry(s);
  }

  if (!choose_now) {
    mouse.WaitButtonsReleased();
    con.SetForeground(14);
    con.MoveTo(22, 12);
    con.PrintLine(u8"    Fin du catalogue: Presser une touche    -->>");
    std::string k, b;
    WaitKeyOrButton(s, k, b);
    if (browse_flag != 0) return;
  }
  ChooseNumber(s, count);
}

}  // namespace kvr
