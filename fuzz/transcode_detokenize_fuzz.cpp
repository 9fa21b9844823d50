// Arbitrary files through the detokenizer, and arbitrary lines through the accent pass.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "transcode/detokenizer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> file(data, size);
  const kvr::Listing listing = kvr::Detokenize(file);
  const bool is_program = size > 0 && data[0] == kvr::kProgramMark;
  if ((listing.outcome == kvr::Outcome::kNotProgram) == is_program) std::abort();
  if (!is_program && !listing.bytes.empty()) std::abort();
  // A line is at most "65535 ", eight letters per byte read, and CR LF.
  if (listing.bytes.size() > static_cast<size_t>(listing.lines) * 8 + 8 * size) std::abort();

  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string once = kvr::ExpandAccents(text);
  if (once.size() > text.size()) std::abort();
  // What the pass writes never forms a sequence again.
  if (kvr::ExpandAccents(once) != once) std::abort();
  return 0;
}
