// Builds the demo disk of `make run`: DIR/demo.fd, a blank image formatted by the system's own
// formatter, then given three sample files by the system's own copy onto a THOMSON disk, all
// run headlessly with the keys their prompts wait for. The sample files are made here: a
// tokenized THOMSON BASIC program with accents in its strings, a text and a small binary.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "pc/dos.h"
#include "core/error.h"
#include "pc/floppy.h"
#include "media/image_formats.h"
#include "pc/pc.h"
#include "host/scripted_terminal.h"
#include "screen/state.h"
#include "shell/kvr1.h"
#include "thomson/catalogue.h"
#include "thomson/thomson.h"
#include "transcode/detokenizer.h"
#include "transcode/keywords.h"
#include "transfer/transfer.h"
#include "volume/volume.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The token of a keyword: one byte for entries up to F8h, FFh and a second byte after.
Bytes Token(std::string_view keyword) {
  for (int i = kvr::kFirstKeyword; i <= kvr::kLastKeyword; ++i) {
    if (kvr::Keyword(i) != keyword) continue;
    if (i <= 0xF8) return {static_cast<uint8_t>(i)};
    return {0xFF, static_cast<uint8_t>(i - 121)};
  }
  throw std::logic_error("no keyword " + std::string(keyword));
}

// Text as the THOMSON stores it: an accented letter is 16h, the accent letter, the base letter.
Bytes Text(std::u8string_view utf8) {
  struct Accent {
    std::u8string_view letter;
    const char* sequence;
  };
  static constexpr Accent kAccents[] = {{u8"à", "Aa"}, {u8"â", "Ca"}, {u8"é", "Be"},
                                        {u8"è", "Ae"}, {u8"ê", "Ce"}, {u8"ç", "Kc"},
                                        {u8"ô", "Co"}, {u8"ù", "Au"}, {u8"î", "Ci"}};
  Bytes out;
  for (size_t i = 0; i < utf8.size();) {
    bool accent = false;
    for (const Accent& a : kAccents)
      if (utf8.substr(i, a.letter.size()) == a.letter) {
        out.insert(out.end(), {0x16, static_cast<uint8_t>(a.sequence[0]),
                               static_cast<uint8_t>(a.sequence[1])});
        i += a.letter.size();
        accent = true;
        break;
      }
    if (accent) continue;
    if (utf8[i] >= 0x80) throw std::logic_error("a letter the THOMSON cannot store");
    out.push_back(static_cast<uint8_t>(utf8[i++]));
  }
  return out;
}

// One line of a program: its parts are keywords (K) or stored text (T).
struct Part {
  bool keyword;
  std::u8string_view text;
};
Part K(std::u8string_view k) {
  return {true, k};
}
Part T(std::u8string_view t) {
  return {false, t};
}

// FFh, the length of what follows, the line records (length, number, content, 00h) and the
// end-of-program word 0000h.
Bytes Program(const std::vector<std::pair<uint16_t, std::vector<Part>>>& lines) {
  Bytes body;
  for (const auto& [number, parts] : lines) {
    Bytes content;
    for (const Part& p : parts) {
      Bytes b =
          p.keyword
              ? Token(std::string_view(reinterpret_cast<const char*>(p.text.data()), p.text.size()))
              : Text(p.text);
      content.insert(content.end(), b.begin(), b.end());
    }
    const size_t length = content.size() + 5;
    body.insert(body.end(), {static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length),
                             static_cast<uint8_t>(number >> 8), static_cast<uint8_t>(number)});
    body.insert(body.end(), content.begin(), content.end());
    body.push_back(0x00);
  }
  body.insert(body.end(), {0x00, 0x00});
  Bytes file = {0xFF, static_cast<uint8_t>(body.size() >> 8), static_cast<uint8_t>(body.size())};
  file.insert(file.end(), body.begin(), body.end());
  return file;
}

Bytes DemoProgram() {
  return Program({
      {10, {K(u8"REM"), T(u8" Démonstration du transfert")}},
      {20, {K(u8"CLS")}},
      {30, {K(u8"PRINT"), T(u8"\"Bonjour ! Ce programme a été copié du PC\"")}},
      {40, {K(u8"FOR"), T(u8" I"), K(u8"="), T(u8"1 "), K(u8"TO"), T(u8" 3")}},
      {50, {K(u8"PRINT"), T(u8"\"Ligne\";I;\" : ça marche très bien à l'écran\"")}},
      {60, {K(u8"NEXT"), T(u8" I")}},
      {70,
       {K(u8"IF"), T(u8" I"), K(u8">"), T(u8"3 "), K(u8"THEN"), T(u8" "), K(u8"PRINT"),
        T(u8"\"Fin\"")}},
      {80, {K(u8"END")}},
  });
}

Bytes DemoText() {
  const std::string_view text =
      "Disquette de demonstration\r\n"
      "Menu 1 : le catalogue de cette disquette.\r\n"
      "Menu 3 : copie des fichiers vers le PC.\r\n"
      "Menu 8 : copie d'un fichier du PC sur la disquette.\r\n";
  return Bytes(text.begin(), text.end());
}

Bytes DemoBinary() {
  Bytes b;
  for (int i = 0; i < 300; ++i) b.push_back(static_cast<uint8_t>((i * 37 + 11) & 0xFF));
  return b;
}

void WriteFile(const std::filesystem::path& p, const Bytes& bytes) {
  std::ofstream out(p, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + p.string());
}

}  // namespace

int main(int argc, char** argv) {
  using namespace kvr;
  if (argc != 2) {
    std::fprintf(stderr, "usage: kvr-mkdemo DIR  (writes DIR/demo.fd)\n");
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  const std::filesystem::path image = dir / "demo.fd";
  const std::filesystem::path stage = dir / "mkdemo-files";
  // The sample files and the type key of each (1 tokenized BASIC, 5 text, 4 machine language).
  const struct {
    const char* name;
    Bytes bytes;
    char type;
  } samples[] = {
      {"DEMO.BAS", DemoProgram(), '1'},
      {"LISEZMOI.TXT", DemoText(), '5'},
      {"MOTIF.BIN", DemoBinary(), '4'},
  };
  int status = 0;
  try {
    std::filesystem::create_directories(dir);
    // A fresh disk every time: the formatter writes every track anyway.
    std::filesystem::remove(image);
    std::filesystem::remove_all(stage);
    std::filesystem::create_directories(stage);
    for (const auto& f : samples) WriteFile(stage / f.name, f.bytes);
    if (Detokenize(samples[0].bytes).outcome != Outcome::kFinished)
      throw std::logic_error("the demo program does not list");

    auto drive = std::make_unique<FloppyDrive>(std::move(floppy::OpenImage(image).front()));
    ScriptedTerminal terminal(false);
    terminal.Key(13);
    for (const auto& f : samples) terminal.Key(static_cast<uint8_t>(f.type)).Key(' ');
    Dos dos({{'C', stage}});
    Pc pc(terminal, *drive, dos, false);
    Volume vol(*drive);
    State s(pc, vol);
    StartUp(s);
    const std::optional<int> usable = FormatThomsonDisk(s);
    if (!usable || *usable != 79) {
      std::fprintf(stderr, "kvr-mkdemo: formatting %s gave %d usable tracks\n", image.c_str(),
                   usable.value_or(-1));
      status = 1;
    } else {
      for (const auto& f : samples) CopyPcFile(s, f.name);
      if (LoadCatalogue(s) != static_cast<int>(std::size(samples)) - 1) {
        std::fprintf(stderr, "kvr-mkdemo: %s does not list the sample files\n", image.c_str());
        status = 1;
      } else if (const floppy::CommitResult done = drive->Commit(); !done.ok) {
        std::fprintf(stderr, "kvr-mkdemo: %s\n", done.error.c_str());
        status = 1;
      }
    }
  } catch (const NumberedError& e) {
    std::fprintf(stderr, "kvr-mkdemo: %s: error %d\n", image.c_str(), e.number());
    status = 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kvr-mkdemo: %s\n", e.what());
    status = 1;
  }
  std::error_code ec;
  std::filesystem::remove_all(stage, ec);
  if (status == 0) std::printf("kvr-mkdemo: wrote %s\n", image.c_str());
  return status;
}
