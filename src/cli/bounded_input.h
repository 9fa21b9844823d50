#pragma once
// An input file read whole only when it is no larger than a bound: a larger one is refused from
// its size, before it is read, and a stream (a pipe, a device) is read no further than one
// byte past the bound.

#include <cstddef>
#include <string>

namespace kvr::cli {

// The bytes of `path`, or of standard input when `path` is "-". Throws Failure naming `path`,
// saying `what` the bound is (e.g. "any BASIC program file"), when the input is larger.
std::string ReadBounded(const std::string& path, size_t bound, const std::string& what);

}  // namespace kvr::cli
