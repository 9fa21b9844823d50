#include "cli/errors.h"

namespace kvr::cli {

std::string DescribeError(const NumberedError& e) {
  const std::string_view meaning = ErrorMeaning(e.number());
  return "error " + std::to_string(e.number()) + " (" +
         (meaning.empty() ? std::string("no meaning known") : std::string(meaning)) + ")";
}

}  // namespace kvr::cli
