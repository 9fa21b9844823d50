#pragma once
// Code page 437: the glyph of every code, and the way back from Unicode.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kvr::cp437 {

// UTF-8 text of the glyph shown for code c (codes 00h-1Fh and 7Fh are the PC's pictures).
std::string_view Glyph(uint8_t c);
char32_t CodePoint(uint8_t c);
// The code whose glyph is u, if any.
std::optional<uint8_t> FromCodePoint(char32_t u);
// UTF-8 text to code page 437 bytes; characters without a code become '?'.
std::string FromUtf8(std::u8string_view text);
std::string FromUtf8(std::string_view text);
// Code page 437 bytes to UTF-8 (for logs and test messages).
std::string ToUtf8(std::string_view bytes);

}  // namespace kvr::cp437
