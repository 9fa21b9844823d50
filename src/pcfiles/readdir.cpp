#include "pcfiles/readdir.h"

#include <cstdio>

#include "pc/dos.h"
#include "core/error.h"

namespace kvr {
namespace {

constexpr uint16_t kFilesAndFolders = 0x10;
constexpr uint8_t kAccessDenied = 5;

std::string TwoDigits(unsigned v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02u", v);
  return buf;
}

}  // namespace

uint16_t CurrentDriveLetter(State& s) {
  return static_cast<uint16_t>(65 + s.pc.dos().CurrentDrive());
}

uint16_t SelectDrive(State& s, int16_t drive) {
  // DOS gets the low byte only; its answer is not looked at.
  s.pc.dos().SelectDrive(static_cast<uint8_t>(drive & 0xFF));
  return drive >= 0 && drive <= 25 ? static_cast<uint16_t>(65 + drive) : 0;
}

std::string CurrentDirectory(State& s) {
  std::string work(100, ' ');
  std::string path;
  if (s.pc.dos().GetCurrentDirectory(0, path) == 0 && path.size() < work.size()) {
    work.replace(0, path.size(), path);
    work[path.size()] = '\0';
  }
  return std::string("\\").append(TrimAtNul(work));
}

void SetDta(State& s) {
  s.pc.dos().SetDta(s.Dta);
}

bool FindFirstEntry(State& s, std::string_view filter) {
  std::string pattern = "????????.";
  pattern += filter;
  pattern += '\0';
  return s.pc.dos().FindFirst(pattern, kFilesAndFolders);
}

bool FindNextEntry(State& s) {
  return s.pc.dos().FindNext();
}

void ChangeDirectory(State& s, std::string_view path) {
  std::string asciiz(path);
  asciiz += '\0';
  const int code = s.pc.dos().ChangeDirectory(asciiz);
  if (code == kAccessDenied) Raise(kPathFileAccess);
  if (code != 0) Raise(kPathNotFound);
}

std::string DosTimeText(uint16_t t) {
  return TwoDigits(t >> 11) + ":" + TwoDigits((t >> 5) & 63) + ":" + TwoDigits(2 * (t & 31));
}

std::string DosDateText(uint16_t d) {
  return TwoDigits(d & 31) + "." + TwoDigits((d >> 5) & 15) + "." + std::to_string(1980 + (d >> 9));
}

std::string TrimAtNul(std::string_view text) {
  size_t nul = text.find('\0');
  if (nul != std::string_view::npos) return std::string(text.substr(0, nul));
  size_t end = text.find_last_not_of(' ');
  return std::string(end == std::string_view::npos ? std::string_view() : text.substr(0, end + 1));
}

}  // namespace kvr
