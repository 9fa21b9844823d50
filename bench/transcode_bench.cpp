// Menu item 4 on a 60 KB tokenized program, beside a plain copy of the same file through the
// same emulated DOS, in one run; and the tokenizer on the program's listing (kvr tokenize's
// work) beside the machine listing of the program (kvr list's). Usage: transcode_bench [runs]

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/scripted_terminal.h"
#include "pc/dos.h"
#include "pc/floppy.h"
#include "pc/pc.h"
#include "screen/state.h"
#include "transcode/detokenizer.h"
#include "transcode/listing.h"
#include "transcode/tokenizer.h"
#include "transcode/transcode.h"
#include "volume/volume.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

Bytes Chars(std::string_view s) {
  return Bytes(s.begin(), s.end());
}

// Lines of the kinds a real program holds: loops, prints with accents, functions, comments.
Bytes Program(size_t at_least) {
  const std::vector<Bytes> kinds = {
      Bytes{0x81, ' ', 'I', 0xD4, '1',  ' ', 0xBB, ' ', '4', '0', ':', 0xAB, ' ',  'A', '$', '(',
            'I',  ')', ';', 0xFF, 0x9A, '(', 'B',  '$', ',', 'I', ')', ':',  0x82, ' ', 'I'},
      Chars("\xAB\"Caf\x16"
            "Be cr\x16"
            "Cme \x16"
            "Aa la cr\x16"
            "Ae"
            "me, 20\x16"
            "0\";X"),
      Bytes{0x89, ' ', 'X', 0xD3, '1', '0', ' ',  0xC4, ' ', 0x87, 0xBC,
            ' ',  '9', '0', '0',  ' ', ':', 0x8F, ' ',  'X', 0xD4, 'X',
            0xC7, '1', ':', 0x8D, ' ', 'c', 'o',  'm',  'p', 't',  'e'},
      Bytes{0xA4, ' ',  '2',  ',', '0', ':', 0x9C, ' ',  '1',  '0',  ',', '5', ':', 0xAB,
            ' ',  0xFF, 0x8F, '(', '6', '5', ')',  0xC7, 0xFF, 0x8C, '(', 'N', ')'},
      Chars("\x8C Sous-programme d'affichage des r\x16"
            "Be"
            "sultats"),
  };
  Bytes body;
  for (uint16_t n = 10; body.size() + 2 < at_least; n += 10) {
    const Bytes& c = kinds[(n / 10) % kinds.size()];
    const size_t length = c.size() + 5;
    body.insert(body.end(), {static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length),
                             static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)});
    body.insert(body.end(), c.begin(), c.end());
    body.push_back(0x00);
  }
  body.insert(body.end(), {0x00, 0x00});
  // The length word as BASIC 512 writes it: one more than the bytes that follow.
  const size_t length = body.size() + 1;
  Bytes file = {0xFF, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)};
  file.insert(file.end(), body.begin(), body.end());
  return file;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

template <class F>
double Millis(F&& f) {
  const auto t0 = Clock::now();
  f();
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 51;
  const fs::path dir =
      fs::temp_directory_path() / ("kvr-transcode-bench-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const Bytes program = Program(60 * 1024);
  std::ofstream(dir / "PROG.BAS", std::ios::binary)
      .write(reinterpret_cast<const char*>(program.data()),
             static_cast<std::streamsize>(program.size()));

  int status = 0;
  try {
    kvr::ScriptedTerminal term(false);
    kvr::FloppyDrive floppy;
    kvr::Dos dos({{'C', dir}});
    kvr::Pc pc(term, floppy, dos, false);
    kvr::Volume vol(floppy);
    kvr::State s(pc, vol);
    s.PcNameList[1] = "PROG.bas";
    s.ChosenFileNumber = 1;

    kvr::TokenizeOptions utf8;
    utf8.encoding = kvr::TextEncoding::kUtf8;
    const std::string listing = kvr::ListText(program).bytes;
    if (kvr::Tokenize(listing, utf8).file != program) throw std::runtime_error("no round trip");
    std::vector<double> transcode, copy, core, list, tokenize;
    for (int r = 0; r < runs; ++r) {
      term.Key(13);
      transcode.push_back(Millis([&] { kvr::TranscodeBasicFile(s); }));
      copy.push_back(Millis([&] {
        kvr::DosFile in = dos.OpenRead("PROG.BAS");
        kvr::DosFile out = dos.Create("COPY.BAS");
        std::vector<uint8_t> buf(32 * 1024);
        while (size_t got = in.Read(buf)) out.Write(std::span(buf).first(got));
        out.Close();
        in.Close();
      }));
      core.push_back(Millis([&] {
        if (kvr::Detokenize(program).outcome != kvr::Outcome::kFinished) std::abort();
      }));
      list.push_back(Millis([&] {
        if (kvr::ListText(program).outcome != kvr::Outcome::kFinished) std::abort();
      }));
      tokenize.push_back(Millis([&] {
        if (kvr::Tokenize(listing, utf8).error) std::abort();
      }));
    }
    std::printf("program %zu bytes, %d lines, listing %ju bytes, %d runs (median ms)\n",
                program.size(), kvr::Detokenize(program).lines,
                static_cast<uintmax_t>(fs::file_size(dir / "PROG.TXT")), runs);
    std::printf("transcode (menu item 4 action) %8.3f\n", Median(transcode));
    std::printf("plain copy through DOS         %8.3f\n", Median(copy));
    std::printf("detokenizer core, in memory    %8.3f\n", Median(core));
    std::printf("machine listing, in memory     %8.3f\n", Median(list));
    std::printf("tokenizer on the listing       %8.3f (%.2fx the machine listing)\n",
                Median(tokenize), Median(tokenize) / Median(list));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "transcode_bench: %s\n", e.what());
    status = 1;
  }
  fs::remove_all(dir);
  return status;
}
