// kvr check: the disk checker over the image's face, each sector read through drive A: as the
// program reads it.

#include "volume/check.h"

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli/command.h"
#include "cli/disk.h"
#include "cli/image.h"

namespace kvr::cli {
namespace {

struct CheckArgs {
  std::string image;
  int face = 0;
  bool json = false;
};

std::string Count(size_t n, const char* what) {
  return (n == 0 ? std::string("no") : std::to_string(n)) + " " + what + (n == 1 ? "" : "s");
}

nlohmann::ordered_json Listed(const std::vector<Finding>& findings) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const Finding& f : findings) list.push_back({{"what", f.what}, {"where", f.where}});
  return list;
}

void RunCheck(const CheckArgs& a, Io& io) {
  ImageSession session(a.image, a.face);
  const CheckReport report =
      CheckDisk([&session](int track, int sector, std::span<uint8_t, 256> out) {
        return ReadOneSector(session.vol(), track, sector, out);
      });
  if (a.json) {
    const nlohmann::ordered_json doc = {{"image", a.image},
                                        {"errors", Listed(report.errors)},
                                        {"warnings", Listed(report.warnings)}};
    // A file name need not be UTF-8: what JSON cannot carry becomes U+FFFD.
    io.out << doc.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << '\n';
  } else {
    for (const Finding& f : report.errors)
      io.out << OneLine("error: " + f.what + ": " + f.where) << '\n';
    for (const Finding& f : report.warnings)
      io.out << OneLine("warning: " + f.what + ": " + f.where) << '\n';
    io.out << OneLine(a.image + ": " + Count(report.errors.size(), "error") + ", " +
                      Count(report.warnings.size(), "warning"))
           << '\n';
  }
  if (!report.errors.empty())
    throw Failure(a.image, "the disk is damaged: " + Count(report.errors.size(), "error"));
}

}  // namespace

Action DefineCheck(CLI::App& app) {
  auto a = std::make_shared<CheckArgs>();
  AddFileOption(app, "IMAGE", a->image, "the .fd or .sap disk image")->required()->type_name("");
  AddFaceOption(app, a->face);
  app.add_flag("--json", a->json,
               "one JSON object: {\"image\", \"errors\": [{\"what\", \"where\"}], \"warnings\"}");
  return [a](Io& io) { RunCheck(*a, io); };
}

}  // namespace kvr::cli
