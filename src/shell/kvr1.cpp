#include "shell/kvr1.h"

#include "core/cp437.h"
#include "core/error.h"
#include "image/image.h"
#include "pc/dos.h"
#include "pc/floppy.h"
#include "pcfiles/pcfiles.h"
#include "shell/error_screen.h"
#include "shell/menu.h"
#include "thomson/thomson.h"
#include "transcode/transcode.h"
#include "transfer/transfer.h"

namespace kvr {

void StartUp(State& s) {
  // The DiskParamTable is the volume's, built with it.
  s.Banner = cp437::FromUtf8(std::u8string_view(kBanner));
}

void LoadMenuItems(State& s) {
  static constexpr const char8_t* kCaptions[] = {
      u8" Catalogue    Disk   ----- > TO",
      u8" Catalogue    Disk   ----- > PC",
      u8" Transfert  'Fichiers TO' -->  PC",
      u8" Transcodage 'BASIC TO'   ---> ASCII ",
      u8" Compactage   Disk TO et Ecriture --->  Vers PC",
      u8" Décompactage Disk TO et Ecriture --->  Vers Thomson",
      u8" Formatage  Disk Thomson",
      u8" Transfert  'Fichiers 'PC' -->  TO",
      u8" Fin du programme",
  };
  for (int i = 1; i <= 9; ++i)
    s.MenuItems[i] = cp437::FromUtf8(std::u8string_view(kCaptions[i - 1]));
}

namespace {

// Drops what the drive's medium holds uncommitted when it leaves scope before done is set.
struct DiscardUnlessDone {
  explicit DiscardUnlessDone(FloppyDrive& d) : drive(d) {}
  DiscardUnlessDone(const DiscardUnlessDone&) = delete;
  DiscardUnlessDone& operator=(const DiscardUnlessDone&) = delete;
  ~DiscardUnlessDone() {
    if (!done) drive.Discard();
  }
  FloppyDrive& drive;
  bool done = false;
};

}  // namespace

void MainLoop(State& s) {
  Console& con = s.con;
  Mouse& mouse = s.mouse;
  for (;;) {
    // The keyword table is constant data: there is nothing to reload.
    mouse.MouseReset();
    mouse.MouseSetTextCursor();
    mouse.MouseShow();
    mouse.MouseSetYRange(32, 170);
    mouse.MouseSetXRange(136, 480);

    con.SetWindow(1, 25);
    con.Clear();
    con.SetColors(1, 0);
    con.SetWindow(24, 25);
    con.Clear();
    con.SetWindow(1, 24);
    con.FillBlock(1, 1, 23, 80, 177);
    con.SetColors(14, 0);
    con.MoveTo(1, 1);
    con.PrintLine(
        u8"        Lecture des disquettes THOMSON  Transfert/Transcodage des Fichiers      ");
    con.MoveTo(24, 1);
    con.Print(u8" Lecture/Ecriture Disk  THOMSON <---> PC Compactage/Décompactage Disk Thomson ");
    con.SetColors(15, 0);
    con.MoveTo(25, 10);
    con.Print(s.Banner);
    LoadMenuItems(s);
    con.FillBlock(11, 5, 20, 61, 32);
    mouse.MouseHide();
    const int16_t choice = ShowMenu(s, "MENU GENERAL");
    // The disk may have been changed from outside since the last action (and a disk at hand
    // is read when it is first used).
    s.pc.floppy().Revalidate();
    // An action that ends on an error writes nothing back, not even when the disk is swapped
    // out on the error screen.
    DiscardUnlessDone action(s.pc.floppy());

    switch (choice) {
      case 1:
        con.FillBlock(11, 5, 20, 61, 32);
        con.SetColors(31, 0);
        con.MoveTo(3, 32);
        con.PrintLine("CATALOGUE THOMSON ");
        ShowCatalogue(s);
        mouse.WaitButtonsReleased();
        break;
      case 2:
        con.FillBlock(11, 5, 20, 61, 32);
        con.SetColors(31, 0);
        con.MoveTo(5, 34);
        con.PrintLine("CATALOGUE PC");
        SelectPcFile(s, "???", 1);
        mouse.WaitButtonsReleased();
        break;
      case 3:
        con.SetColors(2, 0);
        con.FillBlock(11, 2, 22, 61, 177);
        con.SetColors(31, 0);
        con.MoveTo(2, 32);
        con.PrintLine("TRANSFER TO-->PC");
        PickFiles(s);
        mouse.WaitButtonsReleased();
        break;
      case 4:
        con.FillBlock(11, 5, 21, 61, 32);
        SelectPcFile(s, "bas", 0);
        if (s.ChosenFileNumber != 0) TranscodeBasicFile(s);
        mouse.WaitButtonsReleased();
        break;
      case 5:
        con.SetForeground(1);
        con.FillBlock(1, 2, 23, 80, 177);
        CompactDisk(s);
        break;
      case 6:
        con.SetForeground(11);
        con.FillBlock(1, 2, 23, 80, 178);
        DecompactImage(s);
        break;
      case 7: {
        std::optional<int> outcome = FormatThomsonDisk(s);
        if (outcome && *outcome == 0) Raise(kSystemTrackFailed);
        break;
      }
      case 8:
        con.SetForeground(1);
        con.FillBlock(1, 2, 23, 80, 178);
        SelectPcFile(s, "???", 0);
        if (s.ChosenFileNumber > 0) {
          con.DrawBox(10, 4, 8, 62, 1, 7);
          con.SetColors(15, 0);
          con.MoveTo(6, 25);
          CopyPcFile(s, s.PcNameList[s.ChosenFileNumber]);
        }
        break;
      default:
        return;
    }
    // What the action wrote reaches the image whole, now that it ended well.
    if (!s.pc.floppy().Commit().ok) Raise(209);
    action.done = true;
  }
}

void ExitScreen(State& s) {
  Console& con = s.con;
  con.Bell();
  con.SetWindow(1, 25);
  con.Clear();
  con.SetColors(0, 7);
  con.FillBlock(1, 1, 25, 80, 176);
  con.SetColors(7, 0);
  con.MoveTo(15, 13);
  con.PrintLine(u8"Toutes remarques , suggestions, critiques, idées sont les");
  con.MoveTo(16, 21);
  con.PrintLine(u8" Bienvenues et à envoyer à cette adresse .!");
  con.SetForeground(25);
  con.MoveTo(17, 22);
  con.PrintLine(std::u8string_view(kContactLine));
  con.WaitKeystroke();
  con.SetColors(7, 0);
  con.Clear();
}

int RunSystem(State& s) {
  StartUp(s);
  try {
    MainLoop(s);
    ExitScreen(s);
  } catch (const NumberedError& e) {
    ErrorScreen(s, e.number());
  }
  s.pc.dos().CloseAll();
  s.pc.Present();
  return 0;
}

}  // namespace kvr
