// Arbitrary listings through the tokenizer. The first byte chooses the dialect, the encoding
// and protection; the rest is the listing.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

#include "transcode/detokenizer.h"
#include "transcode/protection.h"
#include "transcode/tokenizer.h"

// The lines of the listing that hold more than blanks.
static int NonBlankLines(std::string_view listing) {
  int n = 0;
  for (size_t pos = 0; pos < listing.size();) {
    size_t eol = listing.find('\n', pos);
    if (eol == std::string_view::npos) eol = listing.size();
    std::string_view line = listing.substr(pos, eol - pos);
    if (line.ends_with('\r')) line.remove_suffix(1);
    n += line.find_first_not_of(' ') != std::string_view::npos;
    pos = eol + 1;
  }
  return n;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  kvr::TokenizeOptions o;
  o.dialect = static_cast<kvr::Dialect>(data[0] % 3);
  o.encoding = data[0] & 4 ? kvr::TextEncoding::kUtf8 : kvr::TextEncoding::kCp437;
  o.protect = data[0] & 8;
  const std::string_view listing(reinterpret_cast<const char*>(data + 1), size - 1);
  const kvr::Tokenized t = kvr::Tokenize(listing, o);
  if (t.error) {
    if (!t.file.empty() || t.error->text_line == 0) std::abort();
    return 0;
  }
  const std::span<const uint8_t> file(t.file);
  if (file.size() < 5 || file[0] != (o.protect ? kvr::kProtectedMark : kvr::kProgramMark))
    std::abort();
  if ((file[1] << 8 | file[2]) != static_cast<int>(file.size() - 3)) std::abort();
  const kvr::Listing listed = kvr::ListProgram(file, o.dialect);
  if (listed.outcome != kvr::Outcome::kFinished || listed.unknown_keywords != 0) std::abort();
  // A UTF-8 byte order mark is no character of the listing.
  std::string_view text = listing;
  if (o.encoding == kvr::TextEncoding::kUtf8 && text.starts_with("\xEF\xBB\xBF"))
    text.remove_prefix(3);
  if (listed.lines != NonBlankLines(text)) std::abort();
  // The listing is the input in its normal form: tokenized again (as code page 437, the
  // listing's own code) it gives the same program. A "?" breaks this only where the letters
  // before it join "PRINT" into another keyword (EX? lists as EXPRINT, read back as EXP RINT),
  // which takes more bytes: a line near the limit no longer fits.
  kvr::TokenizeOptions again = o;
  again.encoding = kvr::TextEncoding::kCp437;
  const kvr::Tokenized t2 = kvr::Tokenize(listed.bytes, again);
  const bool has_print_alias = listing.find('?') != std::string_view::npos;
  if (t2.error) {
    const kvr::LineFault f = t2.error->fault;
    if (!has_print_alias ||
        (f != kvr::LineFault::kRecordTooLong && f != kvr::LineFault::kProgramTooLarge))
      std::abort();
    return 0;
  }
  if (!has_print_alias && t2.file != t.file) std::abort();
  if (kvr::ListProgram(t2.file, o.dialect).lines != listed.lines) std::abort();
  return 0;
}
