// Arbitrary listings through the tokenizer and the machine's listing. The first byte chooses the
// dialect, the encoding, protection and whether unnumbered lines lead; the rest is the listing.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

#include "transcode/detokenizer.h"
#include "transcode/listing.h"
#include "transcode/protection.h"
#include "transcode/tokenizer.h"

// The lines of the listing that hold more than blanks (CR, LF and CR LF end a line).
static int NonBlankLines(std::string_view listing) {
  int n = 0;
  for (size_t pos = 0; pos < listing.size();) {
    size_t eol = listing.find_first_of("\r\n", pos);
    if (eol == std::string_view::npos) eol = listing.size();
    const std::string_view line = listing.substr(pos, eol - pos);
    n += line.find_first_not_of(' ') != std::string_view::npos;
    pos = eol + (listing.substr(eol).starts_with("\r\n") ? 2 : 1);
  }
  return n;
}

// 16h 24h and 16h 26h list as "$" and "#", which are stored as themselves.
static bool HasPlainG2(std::span<const uint8_t> file) {
  for (size_t i = 0; i + 1 < file.size(); ++i)
    if (file[i] == 0x16 && (file[i + 1] == 0x24 || file[i + 1] == 0x26)) return true;
  return false;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  kvr::TokenizeOptions o;
  o.dialect = static_cast<kvr::Dialect>(data[0] % 4);
  o.encoding = data[0] & 4 ? kvr::TextEncoding::kUtf8 : kvr::TextEncoding::kCp437;
  o.protect = data[0] & 8;
  o.skip_unnumbered = data[0] & 16;
  const std::string_view listing(reinterpret_cast<const char*>(data + 1), size - 1);
  const kvr::Tokenized t = kvr::Tokenize(listing, o);
  if (t.error) {
    if (!t.file.empty() || t.error->text_line == 0) std::abort();
    return 0;
  }
  const std::span<const uint8_t> file(t.file);
  if (file.size() < 5 || file[0] != (o.protect ? kvr::kProtectedMark : kvr::kProgramMark))
    std::abort();
  if ((file[1] << 8 | file[2]) != kvr::LengthWord(o.dialect, file.size() - 3)) std::abort();
  kvr::ListOptions lo;
  lo.dialect = o.dialect;
  lo.encoding = o.encoding;
  const kvr::Listing listed = kvr::ListText(file, lo);
  if (listed.outcome != kvr::Outcome::kFinished || listed.unknown_keywords != 0) std::abort();
  // A UTF-8 byte order mark is no character of the listing.
  std::string_view text = listing;
  if (o.encoding == kvr::TextEncoding::kUtf8 && text.starts_with("\xEF\xBB\xBF"))
    text.remove_prefix(3);
  if (listed.lines + static_cast<int>(t.skipped_lines) != NonBlankLines(text)) std::abort();
  // The listing is the input in its normal form: tokenized again it gives the same program. A
  // "?" breaks this only where the letters before it join "PRINT" into another keyword (EX?
  // lists as EXPRINT, read back as EXP and letters), which may take more bytes than the line
  // has room for; 16h 24h and 16h 26h come back as "$" and "#".
  kvr::TokenizeOptions again = o;
  again.skip_unnumbered = false;
  const kvr::Tokenized t2 = kvr::Tokenize(listed.bytes, again);
  const bool exact =
      listing.find('?') == std::string_view::npos && !HasPlainG2(kvr::Unprotect(file));
  if (t2.error) {
    const kvr::LineFault f = t2.error->fault;
    if (exact || (f != kvr::LineFault::kRecordTooLong && f != kvr::LineFault::kProgramTooLarge))
      std::abort();
    return 0;
  }
  if (exact && t2.file != t.file) std::abort();
  if (kvr::ListText(t2.file, lo).lines != listed.lines) std::abort();
  return 0;
}
