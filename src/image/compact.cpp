// Menu item 5: the disk in drive A: packed into a .KVR image.

#include <optional>
#include <span>
#include <string>

#include "image/image.h"
#include "pc/dos.h"
#include "core/error.h"
#include "volume/volume.h"

namespace kvr {

namespace {

// The image file as the volume hands it over, with the progress line of each track read. It
// takes its name only when closed: every other way out drops it, so an error leaves no partial
// image and an older image of that name stays as it was.
class ImageWriter : public ImageSink {
 public:
  ImageWriter(State& s, const std::string& name) : s_(s), name_(name) {}
  ~ImageWriter() {
    if (file_) file_->Discard();
  }
  ImageWriter(const ImageWriter&) = delete;
  ImageWriter& operator=(const ImageWriter&) = delete;

  void Map(const SectorMap& map) override {
    // Creating it checks the name, so the file system's refusal (a folder of that name, a
    // read-only file) comes before any track past 20 is read.
    file_.emplace(s_.pc.dos().Create(name_));
    s_.con.SetColors(11, 0);
    s_.con.MoveTo(17, 20);
    s_.con.Print(u8" ..........    Ecriture en cours   ........");
    file_->Write(map);
  }
  void Track(int track, std::span<const uint8_t> sectors) override {
    s_.con.MoveTo(21, 30);
    s_.con.Print(u8"Lecture piste N° ");
    s_.con.PrintNumber(track);
    file_->Write(sectors);
  }
  void Close() {
    if (file_) file_->Close();
  }

 private:
  State& s_;
  const std::string& name_;
  std::optional<DosFile> file_;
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

  ImageWriter image(s, *name);
  s.vol.Compact(image);
  image.Close();
}

}  // namespace kvr
