#include "cli/cli.h"

#include <array>
#include <memory>
#include <new>

#include "cli/command.h"
#include "cli/errors.h"

namespace kvr::cli {
namespace {

const std::array kCommands = {
    Command{"list", "FILE.BAS [-o OUT] [--utf8] [--basic DIALECT] [--force]",
            "the listing of a tokenized BASIC program, as menu item 4 writes it",
            "kvr list GAME.BAS -o GAME.TXT --utf8", DefineList},
    Command{"tokenize", "FILE.TXT [-o FILE.BAS] [--cp437] [--protect] [--basic DIALECT] [--force]",
            "a listing becomes a tokenized BASIC program",
            "kvr tokenize GAME.TXT -o GAME.BAS --basic 1.0-mo5", DefineTokenize},
    Command{"dir", "IMAGE [--json] [--face N]",
            "the catalogue of a disk: each file's name, type, size, blocks, comment and date, "
            "then the free space",
            "kvr dir GAMES.fd --json", DefineDir},
    Command{"get", "IMAGE [NAME.EXT... | --all] [-o DIR] [--force] [--face N]",
            "copy files of a disk to the PC, under the names menu item 3 gives them",
            "kvr get GAMES.fd '*.BAS' -o games", DefineGet},
    Command{"put", "IMAGE FILE... [--type T] [--as NAME.EXT] [--force] [--tokenize] [--face N]",
            "copy PC files onto a disk, as menu item 8 does",
            "kvr put GAMES.fd LOADER.BIN --as LOAD.BIN --type binary", DefinePut},
    Command{"del", "IMAGE NAME.EXT... [--face N]", "delete files of a disk",
            "kvr del GAMES.fd 'OLD*.BAS'", DefineDel},
    Command{"ren", "IMAGE OLD.EXT NEW.EXT [--face N]", "rename a file of a disk",
            "kvr ren GAMES.fd GAME.BAS GAME2.BAS", DefineRen},
    Command{"format", "IMAGE [--force] [--face N]",
            "format a disk as menu item 7 does; the image is made when it does not exist",
            "kvr format NEW.fd", DefineFormat},
    Command{"pack", "IMAGE OUT.KVR [--face N] [--force]",
            "the disk packed into a .KVR image of its sectors in use, as menu item 5 does",
            "kvr pack games.fd games.KVR", DefinePack},
    Command{"unpack", "IN.KVR IMAGE [--face N] [--force]",
            "a .KVR image written back onto a disk formatted first, as menu item 6 does",
            "kvr unpack games.KVR copy.sap", DefineUnpack},
    Command{"convert", "IN OUT [--face N] [--force]",
            "a disk image from .fd to .sap or back, every sector kept",
            "kvr convert two-faces.fd back.sap --face 1", DefineConvert},
    Command{"check", "IMAGE [--face N] [--json]",
            "verify the disk: unreadable sectors, the Fat, the chains and the directory",
            "kvr check games.sap --json", DefineCheck},
    Command{"dump", "IMAGE TRACK [SECTOR] [--face N]",
            "hex and text dump of a sector, or of a whole track", "kvr dump games.fd 20 2",
            DefineDump},
};

int Report(std::ostream& err, std::string_view word, const std::string& message, int status) {
  err << "kvr " << word << ": " << OneLine(message) << '\n';
  err.flush();
  return status;
}

}  // namespace

bool IsCommandWord(std::string_view word) {
  for (const Command& c : kCommands)
    if (c.word == word) return true;
  return false;
}

std::string CommandSummary() {
  std::string text =
      "\nCommands (run without the screen, then exit; kvr COMMAND --help explains each):\n\n";
  for (const Command& c : kCommands) {
    text += "  kvr " + std::string(c.word) + " " + std::string(c.synopsis) + "\n";
    text += "      " + std::string(c.summary) + "\n";
  }
  return text;
}

int RunCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (args.empty() || !IsCommandWord(args[0])) {
    err << "kvr: " << OneLine(args.empty() ? "" : args[0])
        << " is not a command (see kvr --help)\n";
    return 2;
  }
  const std::string& word = args[0];
  CLI::App app("Reads and writes THOMSON disks and files.", "kvr");
  app.require_subcommand(1, 1);
  // Only the command named is declared: declaring all of them took 38 % of the instructions
  // of a `dir` of a blank disk, and no command's parsing looks at another's.
  Action action;
  for (const Command& c : kCommands) {
    if (c.word != word) continue;
    CLI::App* sub = app.add_subcommand(std::string(c.word), std::string(c.summary));
    sub->footer("Example:\n  " + std::string(c.example));
    action = c.define(*sub);
  }

  try {
    std::vector<std::string> reversed(args.rbegin(), args.rend());  // CLI11 pops from the back
    app.parse(reversed);
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == 0) return app.exit(e, out, err);  // --help
    return Report(err, word, std::string(e.what()) + " (see kvr " + word + " --help)", 2);
  }

  Io io{word, out, err};
  try {
    action(io);
  } catch (const UsageError& e) {
    return Report(err, word, std::string(e.what()) + " (see kvr " + word + " --help)", 2);
  } catch (const Failure& e) {
    return Report(err, word, e.what(), 1);
  } catch (const NumberedError& e) {
    return Report(err, word, DescribeError(e), 1);
  } catch (const std::bad_alloc&) {
    return Report(err, word, "not enough memory", 1);
  } catch (const std::exception& e) {
    return Report(err, word, e.what(), 1);
  }
  out.flush();
  if (!out) return Report(err, word, "standard output: cannot write", 1);
  return 0;
}

}  // namespace kvr::cli
