#include "host/input_decoder.h"

#include <curses.h>

#include <algorithm>

#include "core/cp437.h"

namespace kvr {

std::optional<KeyPress> KeyFromCurses(int code, bool is_function) {
  if (is_function) {
    switch (code) {
      case KEY_UP:
        return KeyPress{0, 72};
      case KEY_DOWN:
        return KeyPress{0, 80};
      case KEY_LEFT:
        return KeyPress{0, 75};
      case KEY_RIGHT:
        return KeyPress{0, 77};
      case KEY_HOME:
        return KeyPress{0, 71};
      case KEY_END:
        return KeyPress{0, 79};
      case KEY_PPAGE:
        return KeyPress{0, 73};
      case KEY_NPAGE:
        return KeyPress{0, 81};
      case KEY_IC:
        return KeyPress{0, 82};
      case KEY_DC:
        return KeyPress{0, 83};
      case KEY_BACKSPACE:
        return KeyPress{8, 14};
      case KEY_ENTER:
        return KeyPress{13, 28};
      case KEY_F(11):
        return KeyPress{0, 133};
      case KEY_F(12):
        return KeyPress{0, 134};
      default:
        if (code >= KEY_F(1) && code <= KEY_F(10))
          return KeyPress{0, static_cast<uint8_t>(59 + code - KEY_F(1))};
        return std::nullopt;
    }
  }
  if (code == 127) return KeyPress{8, 14};  // most terminals send DEL for Backspace
  if (code == 10) return KeyPress{13, 28};
  if (code <= 0) return std::nullopt;  // NUL would read as an extended key
  if (code < 128) return KeyPress{static_cast<uint8_t>(code), 0};
  if (auto c = cp437::FromCodePoint(static_cast<char32_t>(code)); c && *c >= 128)
    return KeyPress{*c, 0};
  return std::nullopt;
}

namespace {

constexpr KeyPress kUp{0, 72}, kDown{0, 80}, kRight{0, 77}, kLeft{0, 75}, kHome{0, 71}, kEnd{0, 79},
    kIns{0, 82}, kDel{0, 83}, kPgUp{0, 73}, kPgDn{0, 81};

constexpr KeyPress F(int n) {
  return {0, static_cast<uint8_t>(n <= 10 ? 58 + n : 122 + n)};
}

constexpr KeySequence kVtKeys[] = {
    {"\x1b[A", kUp},    {"\x1b[B", kDown},   {"\x1b[C", kRight},  {"\x1b[D", kLeft},
    {"\x1b[H", kHome},  {"\x1b[F", kEnd},    {"\x1bOA", kUp},     {"\x1bOB", kDown},
    {"\x1bOC", kRight}, {"\x1bOD", kLeft},   {"\x1bOH", kHome},   {"\x1bOF", kEnd},
    {"\x1b[2~", kIns},  {"\x1b[3~", kDel},   {"\x1b[5~", kPgUp},  {"\x1b[6~", kPgDn},
    {"\x1b[1~", kHome}, {"\x1b[7~", kHome},  {"\x1b[4~", kEnd},   {"\x1b[8~", kEnd},
    {"\x1b[11~", F(1)}, {"\x1b[12~", F(2)},  {"\x1b[13~", F(3)},  {"\x1b[14~", F(4)},
    {"\x1b[15~", F(5)}, {"\x1b[17~", F(6)},  {"\x1b[18~", F(7)},  {"\x1b[19~", F(8)},
    {"\x1b[20~", F(9)}, {"\x1b[21~", F(10)}, {"\x1b[23~", F(11)}, {"\x1b[24~", F(12)},
    {"\x1bOP", F(1)},   {"\x1bOQ", F(2)},    {"\x1bOR", F(3)},    {"\x1bOS", F(4)},
};

}  // namespace

std::span<const KeySequence> VtKeySequences() {
  return kVtKeys;
}

std::optional<MouseReport> SgrMouseDecoder::Decode(std::string_view body) {
  if (body.size() < 6) return std::nullopt;
  const char final = body.back();
  if (final != 'M' && final != 'm') return std::nullopt;
  // Three numbers, read saturating: however many digits a report has, a cell beyond the
  // screen is clamped to its edge before anything is computed from it.
  constexpr int kCap = 1 << 20;
  int v[3] = {0, 0, 0};
  size_t p = 0;
  const size_t end = body.size() - 1;
  for (int i = 0; i < 3; ++i) {
    const size_t start = p;
    for (; p < end && body[p] >= '0' && body[p] <= '9'; ++p)
      v[i] = std::min(kCap, v[i] * 10 + (body[p] - '0'));
    if (p == start) return std::nullopt;
    if (i < 2) {
      if (p == end || body[p] != ';') return std::nullopt;
      ++p;
    }
  }
  if (p != end) return std::nullopt;
  const int b = v[0];
  if (b > 255) return std::nullopt;                 // no such button code
  if (b & 64) return std::nullopt;                  // wheel
  static constexpr uint8_t kBit[4] = {1, 4, 2, 0};  // left, middle, right, none
  const uint8_t bit = kBit[b & 3];
  if (b & 32) {
    if (bit == 0) held_ = 0;  // motion with no button: nothing is held
  } else if (final == 'M') {
    held_ |= bit;
  } else {
    held_ &= static_cast<uint8_t>(~bit);
    if (bit == 0) held_ = 0;
  }
  return MouseReport{std::clamp(v[1], 1, kCols), std::clamp(v[2], 1, kRows), held_};
}

}  // namespace kvr
