// kvr list: the listing of a tokenized BASIC program, as menu item 4 writes it.

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "cli/command.h"
#include "cli/disk_files.h"
#include "cli/errors.h"
#include "cli/files.h"
#include "cli/image.h"
#include "core/cp437.h"
#include "media/image_formats.h"
#include "transcode/protection.h"
#include "volume/volume.h"

namespace kvr::cli {
namespace {

struct ListArgs {
  std::string program;
  std::string output;  // empty: standard output
  bool utf8 = false;
  bool force = false;
  Dialect dialect = Dialect::kBasic128;
  int face = 0;  // of IMAGE in IMAGE:NAME.BAS
};

// IMAGE:NAME.BAS, a program on a disk: the part before the last ":" is a file whose name ends
// as a disk image's does (in either case). Anything else names a PC file.
std::optional<std::pair<std::string, std::string>> OnDisk(const std::string& arg) {
  const size_t colon = arg.rfind(':');
  if (colon == std::string::npos) return std::nullopt;
  const std::string image = arg.substr(0, colon);
  std::error_code ec;
  if (!floppy::FormatOf(image) || !std::filesystem::is_regular_file(image, ec)) return std::nullopt;
  return std::pair(image, arg.substr(colon + 1));
}

// The program's bytes, from the PC or from a disk.
std::string ReadProgram(const ListArgs& a, Io& io) {
  const auto disk = OnDisk(a.program);
  if (!disk) return ReadWhole(a.program);
  ImageSession session(disk->first, a.face);
  session.NoteOtherFace(io);
  try {
    const Catalogue& cat = session.vol().ReadCatalogue();
    const std::string name[] = {disk->second};
    const std::vector<uint8_t> bytes =
        session.vol().ReadFile(SelectEntries(cat, name, false, disk->first)[0]);
    return std::string(bytes.begin(), bytes.end());
  } catch (const NumberedError& e) {
    throw Failure(a.program, e);
  }
}

// A listing, or other text, given where a program was wanted: its first bytes are printable
// ASCII, line ends, tabs or UTF-8's letters.
bool LooksLikeText(std::string_view file) {
  if (file.empty()) return false;
  const std::string_view head = file.substr(0, 256);
  return std::all_of(head.begin(), head.end(),
                     [](char ch) {
                       const auto c = static_cast<unsigned char>(ch);
                       return (c >= 0x20 && c != 0x7F) || c == '\n' || c == '\r' || c == '\t';
                     }) &&
         static_cast<unsigned char>(file[0]) < 0x80;
}

// What is wrong with a program that does not list to its end.
std::string Flaw(const Listing& l, size_t file_size) {
  switch (l.outcome) {
    case Outcome::kNotProgram:
      return file_size == 0 ? "the file is empty" : "it does not start with FFh or FEh";
    case Outcome::kCutShort:
      return "it ends inside line record " + std::to_string(l.lines + 1);
    case Outcome::kBadTerminator:
      return "line record " + std::to_string(l.lines) + " does not end with 00h";
    case Outcome::kFinished:
      break;
  }
  return "";
}

// CR LF becomes LF and the letters above 7Fh their UTF-8 form; ASCII, control codes included,
// stays as it is, which is what the tokenizer reads back.
std::string ToUtf8Text(std::string_view listing) {
  std::string out;
  out.reserve(listing.size() + listing.size() / 8);
  for (size_t i = 0; i < listing.size(); ++i) {
    const auto c = static_cast<uint8_t>(listing[i]);
    if (c == '\r' && i + 1 < listing.size() && listing[i + 1] == '\n') continue;
    if (c < 0x80)
      out += static_cast<char>(c);
    else
      out += cp437::Glyph(c);
  }
  return out;
}

void RunList(const ListArgs& a, Io& io) {
  if (!a.output.empty())
    RefuseSameFile(OnDisk(a.program) ? OnDisk(a.program)->first : a.program, a.output);
  const std::string file = ReadProgram(a, io);
  const Listing l =
      ListProgram(std::span(reinterpret_cast<const uint8_t*>(file.data()), file.size()), a.dialect);
  if (l.outcome == Outcome::kNotProgram && LooksLikeText(file))
    throw Failure(a.program,
                  "is text, not a tokenized BASIC program (kvr tokenize makes one of a listing)");
  if (l.outcome != Outcome::kFinished)
    throw Failure(a.program,
                  DescribeError(NumberedError(kBasicMalformed)) + ": " + Flaw(l, file.size()));
  if (l.unknown_keywords > 0)
    io.Warn(a.program, std::to_string(l.unknown_keywords) + " token(s) name no keyword of BASIC " +
                           std::string(DialectName(a.dialect)) + " and were left out");
  const std::string text = a.utf8 ? ToUtf8Text(l.bytes) : l.bytes;
  WriteOutput(a.output.empty() ? "-" : a.output, text, a.force, io.out);
}

}  // namespace

Action DefineList(CLI::App& app) {
  auto a = std::make_shared<ListArgs>();
  app.add_option("FILE.BAS", a->program,
                 "the tokenized BASIC program, plain or protected; IMAGE:NAME.BAS reads it from "
                 "the disk image IMAGE (.fd or .sap); - is standard input")
      ->required()
      ->type_name("");
  AddFileOption(app, "-o,--output", a->output,
                "write the listing to OUT rather than to standard output (- is standard output)")
      ->type_name("OUT");
  app.add_flag("--utf8", a->utf8, "write UTF-8 and LF rather than code page 437 and CR LF");
  AddDialectOption(app, a->dialect);
  AddForceOption(app, a->force);
  AddFaceOption(app, a->face);
  return [a](Io& io) { RunList(*a, io); };
}

}  // namespace kvr::cli
