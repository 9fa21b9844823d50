#include "cli/command.h"

#include "cli/errors.h"

namespace kvr::cli {

std::string OneLine(std::string text) {
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  return text;
}

void Io::Warn(std::string_view file, std::string_view what) {
  err << "kvr " << word << ": " << OneLine(std::string(file) + ": warning: " + std::string(what))
      << '\n';
}

void Io::Note(std::string_view file, std::string_view what) {
  err << "kvr " << word << ": " << OneLine(std::string(file) + ": " + std::string(what)) << '\n';
}

Failure::Failure(std::string_view file, std::string_view cause)
    : std::runtime_error(std::string(file) + ": " + std::string(cause)) {}

Failure::Failure(std::string_view file, const NumberedError& e) : Failure(file, DescribeError(e)) {}

void AddDialectOption(CLI::App& app, Dialect& dialect) {
  app.add_option_function<std::string>(
         "--basic", [&dialect](const std::string& name) { dialect = *ParseDialect(name); },
         "the BASIC of the program: 128 (TO7/70, TO8, TO9, MO6; the default), 1.0-to7 or "
         "1.0-mo5")
      ->type_name("DIALECT")
      ->check(CLI::Validator(
          [](const std::string& name) {
            return ParseDialect(name) ? std::string()
                                      : "no BASIC " + name + "; use 128, 1.0-to7 or 1.0-mo5";
          },
          "", "dialect"));
}

void AddForceOption(CLI::App& app, bool& force) {
  app.add_flag("--force", force, "replace an output file that already exists");
}

void AddVerboseOption(CLI::App& app, bool& verbose) {
  app.add_flag("-v,--verbose", verbose, "say on standard error each file written or changed");
}

CLI::Option* AddFileOption(CLI::App& app, const std::string& name, std::string& file,
                           const std::string& description) {
  return app.add_option(name, file, description)
      ->check(CLI::Validator(
          [](const std::string& s) { return s.empty() ? "the file name is empty" : ""; }, "",
          "file name"));
}

}  // namespace kvr::cli
