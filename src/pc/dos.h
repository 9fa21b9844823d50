#pragma once
// DOS (interrupt 21h) over host folders: drives, current directories, find first/next, files
// and the clock. Names are DOS names in code page 437 bytes.
//
// Drive A: (and B:) is the floppy, which holds a THOMSON disk DOS cannot read: every directory
// or file access to it raises 71. C: to Z: are the host folders given at start; a letter
// without a folder names no drive. No path, typed or read from a disk, reaches a host file
// outside its mounted folder: ".." stops at the root, and a link is followed only when its
// target is inside the same folder.
//
// Host names that are DOS names are seen upper-cased; other names (long, several dots,
// non-ASCII, refused characters) under an alias such as LONGNA~1.TXT, and names starting with
// "." not at all. A file the system creates gets its upper-case DOS name on the host.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "core/date.h"
#include "host/syscalls.h"

namespace kvr {

class Dos;

// An open PC file; closed when destroyed (or by Close). Failures raise NumberedError with the
// file-layer numbers: 52 a closed file, 54 writing a file opened for reading, 57 device
// input/output error, 61 disk full (or past 4 GiB).
//
// Writes are buffered, as DOS's own buffers did: they reach the host file at the end of each
// 64 KB block of the file, before a read of the file, and at the close. A failure found then
// is raised by the call that found it (Write, Read or Close) with the number the write would
// have given; the destructor cannot raise, so call Close where a failure must be seen.
//
// A file created for writing (Create, or OpenReadWrite of a missing file) has no name on the
// host until it is closed (Close, the destructor, also while an error unwinds, or
// Dos::CloseAll): it then takes its name in one step, replacing any old file of that name,
// which stays whole until then (host/file_writer.h). A process killed before the close
// leaves the old file and nothing of the new one: an O_TMPFILE file vanishes; where the file
// system lacks O_TMPFILE (or /proc is missing) the file is written under a hidden temporary
// name (".NAME.kvr-PID-N", which DOS does not list), and that partial file stays until a later
// write into the folder finds its process gone. A kill inside the close, between linking the
// whole file under such a name and renaming it over the old one, leaves that whole copy. A
// file one of whose writes failed is dropped at the close instead, the old file kept. There is
// no fsync: the naming guards against the program stopping, not the machine.
class DosFile {
 public:
  DosFile() = default;
  DosFile(DosFile&& other) noexcept;
  DosFile& operator=(DosFile&& other) noexcept;
  DosFile(const DosFile&) = delete;
  DosFile& operator=(const DosFile&) = delete;
  ~DosFile();

  // Reads up to out.size() bytes from the current position; returns how many were read
  // (fewer at the end of the file, 0 past it).
  size_t Read(std::span<uint8_t> out);
  void Write(std::span<const uint8_t> data);
  uint32_t Length() const;
  void Close();
  // Drops a file created for writing without naming it: an old file of that name stays. Any
  // other file is closed as by Close, without raising.
  void Discard();

  bool is_open() const { return dos_ != nullptr; }

 private:
  friend class Dos;
  DosFile(Dos* dos, int handle) : dos_(dos), handle_(handle) {}
  Dos* dos_ = nullptr;
  int handle_ = -1;
};

class Dos {
 public:
  // drives: letter C to Z -> host folder. Throws std::runtime_error with one clear line when a
  // folder cannot be used. Files are opened, read and written through `sys`.
  explicit Dos(std::map<char, std::filesystem::path> drives = {},
               host::Syscalls& sys = host::RealSyscalls());
  ~Dos();
  Dos(const Dos&) = delete;
  Dos& operator=(const Dos&) = delete;

  // 19h: the current drive, 0 for A:.
  uint8_t CurrentDrive() const;
  // 0Eh: a number that names no drive leaves the current drive unchanged.
  void SelectDrive(uint8_t drive);
  // 47h: the current directory of a drive (0 the current one, 1 A:, ...), without drive and
  // leading backslash ("" for the root). Returns 0 or a DOS error code (15 invalid drive).
  int GetCurrentDirectory(uint8_t drive, std::string& path) const;
  // 3Bh: returns 0, or a DOS error code (3 path not found, 5 access denied); raises 71 for
  // the floppy. A trailing "\" or a component that is not an 8.3 name is path not found.
  int ChangeDirectory(std::string_view path);
  // 1Ah: the 43-byte find record that find first and find next fill.
  void SetDta(std::span<uint8_t, 43> dta);
  // 4Eh and 4Fh: false (carry set) when no entry matches, or no more entries. Entries come
  // in the host folder's own order (the same at every scan of an unchanged folder), "." and
  // ".." first in a subfolder; folders only with attribute 10h. The scan streams the folder:
  // each call reads on to its entry and stats that one; the names are read ahead, and what
  // the aliases need kept, only once a name that is not an upper-case DOS name is met. An
  // older copy of the DTA takes the scan back to where it was. The name field is the name
  // and NULs to its 13 bytes. Raises 71 for the floppy.
  bool FindFirst(std::string_view pattern, uint16_t attributes);
  bool FindNext();
  // 2Ah: today in local time.
  DosDate Today() const;

  // Files, relative to the current drive and directory unless the name says otherwise. They
  // raise 53 file not found, 64 bad file name (the last component), 76 path not found (a
  // folder of the path, or a drive without folder), 70 access denied, 75 a folder or device
  // named as a file, 67 more than 15 files open, 71 the floppy, 74 a rename across drives.
  // A read-only file (attribute 01h: no permission bit lets anyone write it, root included,
  // or this process may not) gives 70 to Create and OpenReadWrite. Create replaces an
  // existing file at the close (its permissions are checked now); the folder must accept a
  // new entry.
  DosFile Create(std::string_view name);
  DosFile OpenRead(std::string_view name);
  DosFile OpenReadWrite(std::string_view name);             // creates a missing file
  void Rename(std::string_view from, std::string_view to);  // replaces `to`
  void Delete(std::string_view name);
  // Closes every open file, naming those created for writing (the program's end).
  void CloseAll();

 private:
  friend class DosFile;
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kvr
