// kvr dir: the catalogue of a disk, as text or as one JSON object.

#include <algorithm>
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "cli/disk_files.h"
#include "cli/image.h"
#include "core/cp437.h"
#include "volume/volume.h"

namespace kvr::cli {
namespace {

struct DirArgs {
  std::string image;
  int face = 0;
  bool json = false;
};

// A field without the blanks that pad it; `pads` may add other padding bytes.
std::string Trimmed(const DirEntry& e, int offset, int size, std::string_view pads = " ") {
  std::string f(reinterpret_cast<const char*>(e.data()) + offset, static_cast<size_t>(size));
  f.erase(f.find_last_not_of(pads) + 1);
  return f;
}

// Comments come padded with blanks, or with NULs from other tools.
std::string Comment(const DirEntry& e) {
  return Trimmed(e, kEntryComment, 8, std::string_view(" \0", 2));
}

// Offsets 24 to 26, day, month and year of the century as the copy onto a disk writes them;
// nothing when they are no date.
std::optional<std::string> DateOf(const DirEntry& e) {
  const int day = e[24], month = e[25], year = e[26];
  static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12 || year > 99 || day < 1 || day > kDays[month - 1]) return {};
  if (month == 2 && day == 29 && year % 4 != 0) return {};
  char text[16];
  std::snprintf(text, sizeof text, "%02d.%02d.%02d", day, month, year);
  return text;
}

// Disk bytes as a JSON string: ASCII as it is (control codes escaped by the writer), the
// bytes above 7Fh as the code page 437 letters the catalogue screen shows for them.
std::string JsonText(std::string_view bytes) {
  std::string text;
  for (char ch : bytes) {
    const auto b = static_cast<uint8_t>(ch);
    if (b < 0x80)
      text += ch;
    else
      text += cp437::Glyph(b);
  }
  return text;
}

struct Row {
  std::string name, ext, type, flag, kind, size, blocks, comment, date;
};

void WriteText(const std::vector<Row>& rows, int free_blocks, std::ostream& out) {
  const Row head{"NAME", "EXT", "TYPE", "FLAG", "KIND", "SIZE", "BLOCKS", "COMMENT", "DATE"};
  std::array<size_t, 9> width{};
  auto fields = [](const Row& r) {
    return std::array<const std::string*, 9>{&r.name, &r.ext,    &r.type,    &r.flag, &r.kind,
                                             &r.size, &r.blocks, &r.comment, &r.date};
  };
  for (size_t k = 0; k < 9; ++k) width[k] = fields(head)[k]->size();
  for (const Row& r : rows) {
    const auto f = fields(r);
    for (size_t k = 0; k < 9; ++k) width[k] = std::max(width[k], f[k]->size());
  }
  // Numbers right-aligned, text left-aligned; no blanks after the last column.
  constexpr std::array<bool, 9> kRight = {false, false, true,  false, false,
                                          true,  true,  false, false};
  auto line = [&](const Row& r) {
    const auto f = fields(r);
    std::string text;
    for (size_t k = 0; k < 9; ++k) {
      if (k > 0) text += "  ";
      const std::string pad(width[k] - f[k]->size(), ' ');
      text += kRight[k] ? pad + *f[k] : *f[k] + pad;
    }
    text.erase(text.find_last_not_of(' ') + 1);
    out << text << '\n';
  };
  line(head);
  for (const Row& r : rows) line(r);
  out << rows.size() << (rows.size() == 1 ? " file, " : " files, ") << free_blocks
      << " free blocks, " << free_blocks * kBlockData << " free bytes\n";
}

void RunDir(const DirArgs& a, Io& io) {
  ImageSession session(a.image, a.face);
  const Catalogue* cat = nullptr;
  try {
    cat = &session.vol().ReadCatalogue();
  } catch (const NumberedError& e) {
    throw Failure(a.image, e);
  }
  const int free_blocks = cat->FreeBlocks();
  if (a.json) {
    nlohmann::ordered_json files = nlohmann::ordered_json::array();
    for (int i = 0; i <= cat->LastIndex; ++i) {
      const DirEntry& e = cat->entries[static_cast<size_t>(i)];
      const std::optional<std::string> date = DateOf(e);
      files.push_back(
          {{"name", JsonText(Trimmed(e, 0, 8))},
           {"ext", JsonText(Trimmed(e, 8, 3))},
           {"type", e[11]},
           {"flag", e[12]},
           {"size", cat->FileSize[static_cast<size_t>(i)]},
           {"blocks", cat->BlockChain[static_cast<size_t>(i)].size()},
           {"comment", JsonText(Comment(e))},
           {"date", date ? nlohmann::ordered_json(*date) : nlohmann::ordered_json(nullptr)}});
    }
    const nlohmann::ordered_json dir = {{"image", a.image},
                                        {"files", std::move(files)},
                                        {"free_blocks", free_blocks},
                                        {"free_bytes", free_blocks * kBlockData}};
    // A path is bytes: one that is no UTF-8 gets U+FFFD where it is not.
    io.out << dir.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << '\n';
    return;
  }
  std::vector<Row> rows;
  for (int i = 0; i <= cat->LastIndex; ++i) {
    const DirEntry& e = cat->entries[static_cast<size_t>(i)];
    char flag[8];
    std::snprintf(flag, sizeof flag, "%02X", e[12]);
    const std::string_view kind = KindWord(e[11], e[12]);
    rows.push_back({Printable(Trimmed(e, 0, 8)), Printable(Trimmed(e, 8, 3)), std::to_string(e[11]),
                    flag, kind.empty() ? "-" : std::string(kind),
                    std::to_string(cat->FileSize[static_cast<size_t>(i)]),
                    std::to_string(cat->BlockChain[static_cast<size_t>(i)].size()),
                    Printable(Comment(e)), DateOf(e).value_or("-")});
  }
  WriteText(rows, free_blocks, io.out);
}

}  // namespace

Action DefineDir(CLI::App& app) {
  auto a = std::make_shared<DirArgs>();
  AddImageArgument(app, a->image);
  AddFaceOption(app, a->face);
  app.add_flag("--json", a->json, "write the catalogue as one JSON object");
  return [a](Io& io) { RunDir(*a, io); };
}

}  // namespace kvr::cli
