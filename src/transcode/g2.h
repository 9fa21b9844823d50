#pragma once
// The THOMSON accents and symbols: the escape 16h then a code of the videotex G2 set, a
// diacritic followed by its letter or a symbol alone.
//
// The codes are those the screen routine of the monitor ROMs accepts after 16h (a 22-code list
// in the TO8, TO8D, TO9 and TO9+ monitors: 4Bh 23h 24h 26h 2Ch-2Fh 30h 31h 38h 3Ch-3Eh 41h-43h
// 48h 6Ah 7Ah 7Bh 27h; the TO7 and TO7/70 monitors hold the same list without 7Bh and 27h).
// What each code shows is its videotex G2 position; the five diacritics are the ones real
// programs carry (16h 42h 65h for é, capitals included).

#include <cstdint>
#include <optional>
#include <string>

namespace kvr {

inline constexpr uint8_t kG2Escape = 0x16;

// A G2 code that is a diacritic: the letter that follows it carries it.
constexpr bool IsG2Diacritic(uint8_t code) {
  return code == 0x41 || code == 0x42 || code == 0x43 || code == 0x48 || code == 0x4B;
}

// The character of the symbol `code`, or 0 when it is a diacritic or no code of the set.
char32_t G2Symbol(uint8_t code);
// The precomposed character of `letter` under `diacritic`, or 0 when Latin-1 has none.
char32_t G2Letter(uint8_t diacritic, uint8_t letter);

// The bytes after 16h that write `c`: one (a symbol) or two (a diacritic and its letter).
// ASCII characters, "$" and "#" among them, have none: they are stored as themselves.
struct G2Bytes {
  uint8_t size = 0;
  uint8_t bytes[2] = {0, 0};
};
std::optional<G2Bytes> G2Of(char32_t c);

// The UTF-8 form of a character, appended to out.
void AppendUtf8(std::string& out, char32_t c);

}  // namespace kvr
