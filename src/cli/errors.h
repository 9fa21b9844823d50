#pragma once
// The numbered errors in English, for the command line's one-line messages.

#include <string>
#include <string_view>

#include "core/error.h"

namespace kvr::cli {

// What the number means; "" for a number no layer raises.
std::string_view ErrorMeaning(int number);

// "error 200 (the BASIC program is malformed)".
std::string DescribeError(const NumberedError& e);

}  // namespace kvr::cli
