// Menu item 5: the disk in drive A: packed into a .KVR image.

#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "image/image.h"
#include "platform/dos.h"
#include "platform/error.h"
#include "volume/volume.h"

namespace kvr {

namespace {

// Whether an entry of that name is there: a file, a folder, or one we may not open.
bool Taken(Dos& dos, const std::string& name) {
  try {
    dos.OpenRead(name).Close();
    return true;
  } catch (const NumberedError& e) {
    if (e.number() == kFileNotFound) return false;
    if (e.number() == kPermissionDenied || e.number() == kPathFileAccess) return true;
    throw;
  }
}

// The destination must be missing or a file that may be replaced: the file system's refusal
// (a folder of that name, a read-only file) comes now, before the disk is read past track 20.
void CheckReplaceable(Dos& dos, const std::string& name) {
  try {
    dos.OpenRead(name).Close();
  } catch (const NumberedError& e) {
    if (e.number() == kFileNotFound) return;
    throw;
  }
  dos.OpenReadWrite(name).Close();
}

// The image is written to a new file beside the destination and renamed over it only once
// complete; until then the destination keeps what it held. Going out of scope uncommitted
// (a disk or file error) removes the new file.
class PendingImage {
 public:
  // Pre: destination ends in ".KVR".
  PendingImage(Dos& dos, std::string destination)
      : dos_(dos), destination_(std::move(destination)) {
    CheckReplaceable(dos_, destination_);
    // Same folder and stem as the destination, so the same names are refused.
    const std::string stem = destination_.substr(0, destination_.size() - 4);
    for (int i = 0; i < 100; ++i) {
      char ext[6];
      std::snprintf(ext, sizeof ext, ".$%02d", i);
      if (Taken(dos_, stem + ext)) continue;
      name_ = stem + ext;
      file_ = dos_.Create(name_);
      return;
    }
    Raise(kFileAlreadyExists);
  }
  ~PendingImage() {
    if (committed_ || name_.empty()) return;
    try {
      file_.Close();
    } catch (const NumberedError&) {
    }
    try {
      dos_.Delete(name_);
    } catch (const NumberedError&) {
    }
  }
  PendingImage(const PendingImage&) = delete;
  PendingImage& operator=(const PendingImage&) = delete;

  void Write(std::span<const uint8_t> bytes) { file_.Write(bytes); }
  void Commit() {
    file_.Close();
    dos_.Rename(name_, destination_);
    committed_ = true;
  }

 private:
  Dos& dos_;
  std::string destination_;
  std::string name_;
  DosFile file_;
  bool committed_ = false;
};

// The image file as the volume hands it over, with the progress line of each track read.
class ImageWriter : public ImageSink {
 public:
  ImageWriter(State& s, const std::string& name) : s_(s), name_(name) {}
  void Map(const SectorMap& map) override {
    file_.emplace(s_.pc.dos(), name_);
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
  void Commit() {
    if (file_) file_->Commit();
  }

 private:
  State& s_;
  const std::string& name_;
  std::optional<PendingImage> file_;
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

  // The file is made once track 20 is read: a name the file system refuses is reported before
  // any other track is.
  ImageWriter image(s, *name);
  s.vol.Compact(image);
  image.Commit();
}

}  // namespace kvr
