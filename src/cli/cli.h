#pragma once
// The command line: `kvr WORD ...` runs one command without the screen and exits.

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace kvr::cli {

// True when `word`, the first argument, names a command rather than starting the screen.
bool IsCommandWord(std::string_view word);

// Runs the command args[0] with the arguments after it (argv without argv[0]). Output goes to
// `out`, every error as one line to `err`. Returns the exit status: 0 done, 1 a failed
// operation, 2 a usage error.
int RunCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// The commands, one line each, for `kvr --help`.
std::string CommandSummary();

}  // namespace kvr::cli
