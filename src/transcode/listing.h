#pragma once
// A tokenized program listed as the machine's LIST shows it, in UTF-8 or code page 437: the
// listing that Tokenize reads back to the same bytes.
//
// - The colon the tokenizer stores before ELSE and before the apostrophe is not shown (the
//   machine's LIST hides it; a colon typed before them is stored as a second one and shown).
// - 16h and a G2 code (g2.h) is the character it stands for, in code page 437 only where that
//   page has it.
// - A byte no character stands for (a control byte, a byte above 7Fh inside a string, a 16h
//   whose code has no character here) is written \xHH, and a backslash that would read as
//   such an escape, or as the escaped backslash \\, is written \\. The code after an
//   unresolved 16h is escaped too, so that it does not start a keyword when read again.

#include <cstdint>
#include <span>

#include "transcode/detokenizer.h"
#include "transcode/dialects.h"

namespace kvr {

enum class TextEncoding { kCp437, kUtf8 };

struct ListOptions {
  Dialect dialect = Dialect::kBasic512;
  TextEncoding encoding = TextEncoding::kUtf8;  // UTF-8 lines end with LF, code page 437 CR LF
};

// Plain or protected programs; Listing::bytes holds the text in the chosen encoding.
Listing ListText(std::span<const uint8_t> file, const ListOptions& options = {});

}  // namespace kvr
