#pragma once
// Tokenized programs built byte by byte for the tests.

#include <cstdint>
#include <string>
#include <vector>

namespace kvr::test {

using Bytes = std::vector<uint8_t>;

struct ProgramLine {
  uint16_t number;
  Bytes content;
};

// One line record: L counts the whole record, terminator included.
inline Bytes LineRecord(uint16_t number, const Bytes& content, uint8_t terminator = 0x00) {
  const size_t length = content.size() + 5;
  Bytes r = {static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length),
             static_cast<uint8_t>(number >> 8), static_cast<uint8_t>(number)};
  r.insert(r.end(), content.begin(), content.end());
  r.push_back(terminator);
  return r;
}

// FFh, the length word, the records and the end-of-program word. The length word counts the
// bytes after the header, plus `length_plus` (1 for the machine's BASIC 128 and 512 files).
inline Bytes Program(const std::vector<ProgramLine>& lines, size_t length_plus = 0) {
  Bytes body;
  for (const auto& l : lines) {
    Bytes r = LineRecord(l.number, l.content);
    body.insert(body.end(), r.begin(), r.end());
  }
  body.push_back(0x00);
  body.push_back(0x00);
  const size_t length = body.size() + length_plus;
  Bytes file = {0xFF, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)};
  file.insert(file.end(), body.begin(), body.end());
  return file;
}

inline Bytes Chars(std::string_view s) {
  return Bytes(s.begin(), s.end());
}

inline Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Printable form of listing bytes for failure messages.
inline std::string Escaped(std::string_view bytes) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out += static_cast<char>(c);
    } else {
      out += "\\x";
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

}  // namespace kvr::test
