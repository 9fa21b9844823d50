// kvr format: a disk formatted as the format screen does it, the image made when there is none.

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>

#include "cli/disk_files.h"
#include "cli/image.h"
#include "volume/volume.h"

namespace kvr::cli {
namespace {

struct FormatArgs {
  std::string image;
  bool force = false;
  int face = 0;
  std::string geometry;  // --geometry, empty: as the image shows
};

// Whether the face holds nothing: every track unformatted or every byte of its sectors alike,
// as a new or erased disk is.
bool Blank(const floppy::Medium& m) {
  std::optional<uint8_t> fill;
  for (int c = 0; c < floppy::kCylinders; ++c)
    for (const floppy::SectorView s : m.track(0, c))
      for (uint8_t b : s.data) {
        if (!fill) fill = b;
        if (b != *fill) return false;
      }
  return true;
}

// Why formatting would lose what the face holds, or "" when it would not.
std::string WhatIsLost(ImageSession& session) {
  try {
    const Catalogue& cat = session.vol().ReadCatalogue();
    const int files = cat.LastIndex + 1;
    if (files == 0) return "";
    return "holds " + std::to_string(files) + (files == 1 ? " file" : " files");
  } catch (const NumberedError&) {
    if (Blank(*session.drive().medium())) return "";
    return "holds data but no THOMSON directory that can be read";
  }
}

void RunFormat(const FormatArgs& a, Io& io) {
  std::error_code ec;
  const bool exists = std::filesystem::exists(a.image, ec);
  ImageSession session(a.image, a.face, true, a.geometry);
  RequireWritable(session);
  if (exists && !a.force)
    if (const std::string lost = WhatIsLost(session); !lost.empty())
      throw Failure(a.image, lost + "; --force formats it");
  int usable = 0;
  try {
    usable = session.vol().Format();
    if (usable == 0) Raise(kSystemTrackFailed);
  } catch (const NumberedError& e) {
    throw ChangeFailure(session, "formatting", e);
  }
  const int tracks = session.geometry().tracks;
  if (usable < tracks - 1)
    io.Warn(a.image, std::to_string(tracks - 1 - usable) +
                         " track(s) could not be formatted and are "
                         "reserved");
  session.Commit();
}

}  // namespace

Action DefineFormat(CLI::App& app) {
  auto a = std::make_shared<FormatArgs>();
  app.add_option("IMAGE", a->image, "the disk image, .fd or .sap; made when it does not exist")
      ->required()
      ->type_name("");
  app.add_flag("--force", a->force, "format a disk that holds files");
  AddFaceOption(app, a->face);
  AddGeometryOption(app, a->geometry);
  return [a](Io& io) { RunFormat(*a, io); };
}

}  // namespace kvr::cli
