#pragma once
// Module READDIR: the current drive and directory, and the walk of a directory through DOS
// find first / find next into the DTA, with the decoding of its packed time and date.

#include <cstdint>
#include <string>
#include <string_view>

#include "screen/state.h"

namespace kvr {

// The letter of the current drive as a character code (65 for A:).
uint16_t CurrentDriveLetter(State& s);
// Makes drive (0 for A:) current when DOS knows it; returns 65 + drive for 0-25, else 0.
uint16_t SelectDrive(State& s, int16_t drive);
// The current directory of the current drive: "\" alone for the root, else "\GAMES\TO8".
std::string CurrentDirectory(State& s);
// Makes State::Dta the DTA of the scans.
void SetDta(State& s);
// Pattern "????????." + filter, folders included: true when the DTA holds an entry.
bool FindFirstEntry(State& s, std::string_view filter);
bool FindNextEntry(State& s);
// Raises 75 when DOS denies access, 76 for any other failure.
void ChangeDirectory(State& s, std::string_view path);

// "hh:mm:ss" and "dd.mm.yyyy" of the packed DOS words, every field taken as it is packed.
std::string DosTimeText(uint16_t time);
std::string DosDateText(uint16_t date);
// The text up to its first NUL; without one, the text less its trailing blanks.
std::string TrimAtNul(std::string_view text);

}  // namespace kvr
