#pragma once
// A numbered error: the one way any layer reports a failure that ends the run.

#include <exception>
#include <string>
#include <string_view>

namespace kvr {

// The numbers, each shown by the error screen with its own message (or the generic fatal one
// with the number).
// The system's own.
inline constexpr int kBasicMalformed = 200;      // a .BAS source that cannot be listed
inline constexpr int kDiskUnreadable = 201;      // no THOMSON disk, or a block or track unreadable
inline constexpr int kControllerFailed = 202;    // a reset, or a track format and write, failed
inline constexpr int kFatUnreadable = 203;       // track 20 unreadable for the copy onto a disk
inline constexpr int kDirectoryFull = 204;       // no free directory slot
inline constexpr int kChainOnSystemTrack = 205;  // a chain to free names block 40
inline constexpr int kBadBlockNumber = 206;      // a chain to free holds a free or odd value
inline constexpr int kDiskFull = 207;            // not enough free blocks for the file
inline constexpr int kNoSoundBlock = 208;        // write failures used up the free blocks
inline constexpr int kSystemTrackFailed = 209;   // track 20 cannot be formatted or written
// The file and console layer's (BASIC's run-time numbers).
inline constexpr int kIllegalFunction = 5;
inline constexpr int kOverflow = 6;
inline constexpr int kBadFileNumber = 52;  // a closed file
inline constexpr int kFileNotFound = 53;
inline constexpr int kBadFileMode = 54;  // writing a file opened for reading
inline constexpr int kDeviceIoError = 57;
inline constexpr int kFileAlreadyExists = 58;
inline constexpr int kPcDiskFull = 61;  // the PC disk full, or a file past 4 GiB
inline constexpr int kInputPastEnd = 62;
inline constexpr int kBadFileName = 64;
inline constexpr int kTooManyFiles = 67;
inline constexpr int kPermissionDenied = 70;
inline constexpr int kDiskNotReady = 71;  // the floppy named as a DOS drive
inline constexpr int kRenameAcrossDisks = 74;
inline constexpr int kPathFileAccess = 75;  // a folder or device named as a file
inline constexpr int kPathNotFound = 76;

// What a number means, in English, for the command line and any other front end that words
// errors itself (the screens show their own framed French texts for the same numbers); ""
// for a number no layer raises.
std::string_view ErrorMeaning(int number);

class NumberedError : public std::exception {
 public:
  explicit NumberedError(int number)
      : number_(number), what_("numbered error " + std::to_string(number)) {}
  int number() const noexcept { return number_; }
  const char* what() const noexcept override { return what_.c_str(); }

 private:
  int number_;
  std::string what_;
};

[[noreturn]] inline void Raise(int number) {
  throw NumberedError(number);
}

}  // namespace kvr
