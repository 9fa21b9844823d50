#pragma once
// The numbered errors in English (core/error.h's meanings), for the command line's one-line
// messages.

#include <string>
#include <string_view>

#include "core/error.h"

namespace kvr::cli {

// "error 200 (the BASIC program is malformed)".
std::string DescribeError(const NumberedError& e);

}  // namespace kvr::cli
