#include "transfer/to_write.h"

#include <optional>
#include <span>
#include <utility>

#include "pc/dos.h"
#include "transfer/transfer.h"
#include "volume/volume.h"

namespace kvr {

std::string ExtensionOf(std::string_view pc_name) {
  const size_t dot = pc_name.find('.');
  if (dot == std::string_view::npos) return std::string(pc_name.substr(0, 3));
  return std::string(pc_name.substr(dot + 1, 3));
}

namespace {

// The type screen; the chosen type, or nullopt for 7 (abandon).
std::optional<FileType> AskType(State& s) {
  Console& con = s.con;
  con.MoveTo(10, 32);
  con.PrintLine(u8"Type du fichier");
  con.SetForeground(4);
  con.MoveTo(11, 18);
  con.PrintLine(u8"Celui-ci est nécessaire pour pouvoir réutiliser ");
  con.MoveTo(12, 32);
  con.PrintLine(u8"vos fichiers sur TO !...");
  con.SetForeground(0);
  for (int k = 0; k < 7; ++k) {
    con.MoveTo(14 + k, 19);
    con.PrintLine(kFileTypes[static_cast<size_t>(k)].line);
  }
  for (;;) {
    con.MoveTo(22, 18);
    con.Print(u8" Votre Choix  ----->  ");
    const std::string key = con.WaitKeystroke();
    con.MoveTo(23, 44);
    con.PrintLine(key);
    if (key.size() == 1 && key[0] >= '1' && key[0] <= '7') {
      if (key[0] == '7') return std::nullopt;
      return kFileTypes[static_cast<size_t>(key[0] - '1')];
    }
  }
}

// The PC file, opened only once the volume has the room for it.
class PcFileSource : public ByteSource {
 public:
  PcFileSource(Dos& dos, const std::string& name) : dos_(dos), name_(name) {}
  uint32_t Open() override {
    file_ = dos_.OpenRead(name_);
    return file_.Length();
  }
  size_t Read(std::span<uint8_t> out) override { return file_.Read(out); }
  void Close() override { file_.Close(); }

 private:
  Dos& dos_;
  const std::string& name_;
  DosFile file_;
};

// The overwrite question; true for O.
bool AskOverwrite(State& s) {
  Console& con = s.con;
  s.pc.Tone(370, 18);
  con.SetForeground(16);
  con.MoveTo(11, 28);
  con.PrintLine(u8"Fichier existe déjà :ECRASER O/N ?");
  for (;;) {
    const std::string key = con.WaitKeystroke();
    if (key == "O" || key == "o") return true;
    if (key == "N" || key == "n") return false;
  }
}

}  // namespace

void CopyPcFile(State& s, const std::string& name) {
  Console& con = s.con;
  con.PrintLine(u8"Copie fichiers PC vers THOMSON ");
  con.DrawBox(10, 9, 23, 62, 5, 3);
  con.SetForeground(1);
  if (ExtensionOf(name).empty()) {
    s.pc.Tone(370, 18);
    con.MoveTo(11, 28);
    con.PrintLine(u8"Fichier Sans Extension !...");
    con.WaitKeystroke();
    return;
  }
  const std::optional<FileType> type = AskType(s);
  if (!type) return;
  const ThomsonName tname = ThomsonNameOf(name);
  // Refused before the disk prompt.
  CheckThomsonName(tname);

  for (int k = 0; k < 3; ++k) con.Bell();
  con.SetForeground(28);
  con.MoveTo(23, 18);
  con.PrintLine(u8" Mettez votre disquette THOMSON  dans le lecteur  ");
  con.WaitKeystroke();

  PendingWrite pending = s.vol.BeginWrite(tname);
  if (pending.existing()) {
    if (!AskOverwrite(s)) return;
    con.SetForeground(4);
    con.MoveTo(11, 18);
    con.PrintLine(u8"Celui-ci est nécessaire pour pouvoir réutiliser ");
  }
  PcFileSource source(s.pc.dos(), name);
  s.vol.FinishWrite(std::move(pending), FileKind{type->type, type->flag}, source,
                    s.pc.dos().Today());
}

}  // namespace kvr
