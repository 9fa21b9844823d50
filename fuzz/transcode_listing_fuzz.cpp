// Menu item 4 as the program runs it: the .BAS file on a mounted folder is read through the
// DOS in windows and listed into the .TXT file line by line. Whatever the file holds, the
// action ends with the listing or stops with error 200, and the listing it leaves is exactly
// what the in-memory lister gives for the whole file: whole lines, each ended by CR LF, up to
// where the program stops being readable. A file refused at once leaves an old listing whole.
//
// Input: byte 0 the choices, then the file. Bits 0-2 all set: a filler of 28 + 2 x (byte 0 >>
// 4) KiB of plain lines goes after the file's 3-byte header, so that what follows straddles
// the 32 KiB reading windows (most runs go without: it is slow, though each filler is made
// once); bit 3: the file is stored protected, as SAVE "name",P does.
//
// The command line's machine listing of the same file (ListText) stops where menu item 4's
// does, with as many lines, and holds no control byte but its line ends: valid UTF-8, or code
// page 437 bytes.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "fuzz_support.h"
#include "host/scripted_terminal.h"
#include "pc/dos.h"
#include "pc/floppy.h"
#include "pc/pc.h"
#include "screen/state.h"
#include "transcode/detokenizer.h"
#include "transcode/listing.h"
#include "transcode/protection.h"
#include "transcode/transcode.h"
#include "volume/volume.h"

namespace {

using kvr::fuzz::Check;

// Well-formed UTF-8: lead bytes with their continuation bytes, no overlong two-byte form.
bool IsUtf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<uint8_t>(s[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    if (c < 0xC2 || c > 0xF4) return false;
    const size_t n = c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
    if (i + n >= s.size()) return false;
    for (size_t k = 1; k <= n; ++k)
      if ((static_cast<uint8_t>(s[i + k]) & 0xC0) != 0x80) return false;
    i += n + 1;
  }
  return true;
}

// Plain BASIC 128 line records of `bytes` bytes in all (0, or at least 5); returns their
// listing.
std::string AddFiller(std::vector<uint8_t>& file, size_t bytes) {
  std::string listing;
  uint16_t number = 1;
  while (bytes > 0) {
    size_t length = std::min<size_t>(bytes, 260);
    if (bytes - length > 0 && bytes - length < 5) length = bytes - 5;
    const uint8_t head[] = {static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length),
                            static_cast<uint8_t>(number >> 8), static_cast<uint8_t>(number)};
    file.insert(file.end(), std::begin(head), std::end(head));
    listing += std::to_string(number) + ' ';
    for (size_t i = 5; i < length; ++i) {
      file.push_back(static_cast<uint8_t>('A' + i % 26));
      listing += static_cast<char>('A' + i % 26);
    }
    file.push_back(0x00);
    listing += "\r\n";
    bytes -= length;
    ++number;
  }
  return listing;
}

// The filler of each size, made once: its records and their listing.
struct Filler {
  std::vector<uint8_t> records;
  std::string listing;
};
const Filler& FillerOf(uint8_t size_choice) {
  static std::array<std::optional<Filler>, 16> made;
  std::optional<Filler>& f = made[size_choice & 15];
  if (!f) {
    f.emplace();
    f->listing = AddFiller(f->records, (28 + size_t(size_choice & 15) * 2) * 1024 + 5);
  }
  return *f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const kvr::fuzz::SessionFolder folder;
  if (size == 0) return 0;
  const uint8_t choices = data[0];
  const std::span<const uint8_t> given(data + 1, size - 1);
  std::vector<uint8_t> file(given.begin(), given.end());
  // What the in-memory lister gives for the whole file. The filler's lines are known: only
  // the rest is listed, to keep runs quick.
  kvr::Listing want;
  const bool filled =
      (choices & 7) == 7 && file.size() >= kvr::kProgramHeaderBytes && file[0] == kvr::kProgramMark;
  if (filled) {
    const Filler& filler = FillerOf(choices >> 4);
    file.resize(kvr::kProgramHeaderBytes);
    file.insert(file.end(), filler.records.begin(), filler.records.end());
    file.insert(file.end(), given.begin() + kvr::kProgramHeaderBytes, given.end());
    want = kvr::ListProgram(given);
    want.bytes.insert(0, filler.listing);
  }
  if (choices & 8) file = kvr::Protect(file);
  if (!filled) want = kvr::ListProgram(file);

  folder.Clear();
  const std::string_view kOld = "an older listing\r\n";
  kvr::fuzz::WriteAll(folder / "GAME.BAS",
                      std::string_view(reinterpret_cast<const char*>(file.data()), file.size()));
  kvr::fuzz::WriteAll(folder / "GAME.TXT", kOld);

  kvr::ScriptedTerminal terminal(false);
  kvr::FloppyDrive drive;
  kvr::Dos dos({{'C', folder.path()}});
  kvr::Pc pc(terminal, drive, dos, false);
  kvr::Volume vol(drive);
  kvr::State s(pc, vol);
  s.PcNameList[1] = "GAME.bas";
  s.ChosenFileNumber = 1;
  terminal.Key(13);  // the key that ends the action after " OK ..."
  int error = 0;
  try {
    kvr::TranscodeBasicFile(s);
  } catch (const kvr::NumberedError& e) {
    error = e.number();
  }

  const std::string got = kvr::fuzz::ReadAll(folder / "GAME.TXT");
  if (want.outcome == kvr::Outcome::kNotProgram) {
    Check(error == kvr::kBasicMalformed);
    Check(got == kOld);
    return 0;
  }
  Check(error == (want.outcome == kvr::Outcome::kFinished ? 0 : kvr::kBasicMalformed));
  Check(got == want.bytes);
  Check(got.empty() || got.ends_with("\r\n"));
  // Only the finished listing waits for its key.
  Check(terminal.Exhausted() == (error == 0));
  std::string unknown;
  for (int c = 30; c < 45; ++c) unknown += static_cast<char>(pc.video.at(18, c).ch);
  Check((unknown == "MOT-CLE INCONNU") == (want.unknown_keywords > 0));

  // want leaves the filler's lines uncounted.
  const kvr::Listing menu = filled ? kvr::ListProgram(file) : want;
  for (const kvr::TextEncoding e : {kvr::TextEncoding::kUtf8, kvr::TextEncoding::kCp437}) {
    kvr::ListOptions o;
    o.encoding = e;
    const kvr::Listing machine = kvr::ListText(file, o);
    Check(machine.outcome == menu.outcome);
    Check(machine.lines == menu.lines);
    Check(machine.unknown_keywords == menu.unknown_keywords);
    const std::string_view eol = e == kvr::TextEncoding::kUtf8 ? "\n" : "\r\n";
    int lines = 0;
    for (size_t i = 0; i < machine.bytes.size(); ++i) {
      const auto c = static_cast<uint8_t>(machine.bytes[i]);
      if (std::string_view(machine.bytes).substr(i).starts_with(eol)) {
        ++lines;
        i += eol.size() - 1;
        continue;
      }
      Check(c >= 0x20 && c != 0x7F);
    }
    Check(lines == machine.lines);
    if (e == kvr::TextEncoding::kUtf8) Check(IsUtf8(machine.bytes));
  }

  // Each line goes through the accent pass; what it writes never forms a sequence again.
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string once = kvr::ExpandAccents(text);
  Check(once.size() <= text.size());
  Check(kvr::ExpandAccents(once) == once);
  return 0;
}
