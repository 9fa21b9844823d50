// kvr get: files of a disk copied to a PC folder under the names the copy to a PC gives them.

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cli/check.h"
#include "cli/disk_files.h"
#include "cli/errors.h"
#include "cli/files.h"
#include "cli/image.h"
#include "volume/names.h"
#include "volume/volume.h"

namespace kvr::cli {
namespace {

struct GetArgs {
  std::string image;
  std::vector<std::string> names;
  bool all = false;
  std::string folder = ".";
  bool force = false;
  int face = 0;
  bool salvage = false;
  std::string geometry;  // --geometry, empty: as the image shows
};

struct Planned {
  std::string path;
  std::vector<uint8_t> bytes;
};

void RunGet(const GetArgs& a, Io& io) {
  if (a.all == !a.names.empty())
    throw UsageError(a.all ? "give NAME.EXT... or --all, not both" : "give NAME.EXT... or --all");
  struct stat st {};
  if (stat(a.folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    throw Failure(a.folder, "no such folder");

  ImageSession session(a.image, a.face, false, a.geometry);
  Volume& vol = session.vol();
  std::vector<int> indices;
  bool incomplete = false;
  try {
    const Catalogue& cat = ReadEntries(session, io, incomplete);
    if (a.all)
      for (int i = 0; i <= cat.LastIndex; ++i) indices.push_back(i);
    else
      indices = SelectEntries(cat, a.names, true, a.image);
  } catch (const NumberedError& e) {
    throw Failure(a.image, e);
  }

  // Every name is settled, and every file read, before the first PC file is written.
  const Catalogue& cat = vol.catalogue();
  std::vector<Planned> plan;
  std::map<std::string, int> taken;  // PC name -> catalogue index
  int failed = 0;
  for (int i : indices) {
    DirEntry e = cat.entries[static_cast<size_t>(i)];
    const std::string shown = Printable(EntryName(e));
    MakeDosName(e, i);
    std::string name;
    try {
      name = PcHostName(e);
    } catch (const NumberedError&) {
      throw Failure(a.image, shown + ": its PC name " + Printable(EntryName(e)) +
                                 " is no DOS file name (rename it with kvr ren)");
    }
    if (const auto [it, fresh] = taken.emplace(name, i); !fresh)
      throw Failure(a.image,
                    "two files go to the PC name " + name + ": " +
                        Printable(EntryName(cat.entries[static_cast<size_t>(it->second)])) +
                        " and " + shown + " (rename one with kvr ren)");
    const std::string path = (std::filesystem::path(a.folder) / name).string();
    std::error_code ec;
    if (!a.force && std::filesystem::exists(std::filesystem::symlink_status(path, ec)))
      throw Failure(path, "already exists; --force replaces it");
    // A damaged file, or one that does not read, is left out and the others go on.
    const std::vector<Finding>& faults = cat.Faults[static_cast<size_t>(i)];
    if (!faults.empty() && !a.salvage) {
      ReportFileError(io, a.image, shown + ": " + FaultText(faults));
      ++failed;
      continue;
    }
    for (const Finding& f : faults)
      io.Warn(a.image, shown + ": " + FaultText(f) + "; its first " +
                           std::to_string(cat.Readable[static_cast<size_t>(i)]) +
                           " block(s) are written whole");
    try {
      plan.push_back({path, faults.empty() ? vol.ReadFile(i) : vol.SalvageFile(i)});
    } catch (const NumberedError& e) {
      ReportFileError(io, a.image, shown + ": " + DescribeError(e));
      ++failed;
    }
  }
  std::vector<OutputFile> files;
  for (const Planned& p : plan)
    files.push_back(
        {p.path, std::string_view(reinterpret_cast<const char*>(p.bytes.data()), p.bytes.size())});
  WriteWholeFiles(files, a.force);
  if (failed > 0)
    throw Failure(a.image, std::to_string(failed) + (failed == 1 ? " file was" : " files were") +
                               " not copied");
  if (incomplete) throw Failure(a.image, "the directory was not read whole");
}

}  // namespace

Action DefineGet(CLI::App& app) {
  auto a = std::make_shared<GetArgs>();
  AddImageArgument(app, a->image);
  AddNamesArgument(app, a->names, "copy");
  app.add_flag("--all", a->all, "copy every file of the disk");
  AddFileOption(app, "-o,--output", a->folder, "the folder to copy into (default: the current one)")
      ->type_name("DIR");
  app.add_flag("--force", a->force, "replace PC files that already exist");
  AddFaceOption(app, a->face);
  AddSalvageOption(app, a->salvage);
  AddGeometryOption(app, a->geometry);
  return [a](Io& io) { RunGet(*a, io); };
}

}  // namespace kvr::cli
