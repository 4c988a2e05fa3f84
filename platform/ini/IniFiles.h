// TIniFile: the settings-file accessor, with the behaviour of the Windows private-profile
// functions that settings files written on Windows rely on.
//
// The file is 8-bit text in the system code page: "[Section]" header lines, then "Key=Value"
// lines. Section and key names match without regard to ASCII letter case (a double-byte GBK
// character is compared exactly); blanks and control characters around a section name inside its
// brackets, around a key and around a value are ignored; a value enclosed in a matching pair of
// double or single quotation marks is read without them. Lines whose first character is ";",
// and lines that are neither a header nor hold a "=", are comments and never match. A section
// that stands more than once is read as one, in file order; of equal keys the first one counts.
//
// Writing stores one key at once and leaves every other byte of the file as it was: comments,
// other sections and keys, the spelling of the key, its blanks up to the value, and each line's
// own line ending (CR LF, LF or none on the last line). Lines it adds end in CR LF. Each write
// replaces the whole file atomically (ReplaceFileAtomically), so a failed write leaves the
// previous file whole; a new file is readable by its owner only, an existing one keeps its
// permissions. Nothing is buffered: each read looks at the file as it is now.
//
// Each write reads, changes and replaces the file under an exclusive advisory lock (flock) on the
// folder that holds it (the folder of a symbolic link's target), so a key that one process
// writes between another's read and replace is never lost: the second writer waits for the
// first. The folder, not a lock file, is locked, so nothing is left beside the settings file. A
// write waits at most kIniFileLockWait for another holder; reads take no lock, since a replaced
// file is always whole.
//
// Texts pass through as the private-profile functions take them, as C strings: a section, key or
// value ends at its first zero byte.
//
// Ownership: a TIniFile holds only its path; it may be copied.
// Thread: not thread-safe; use one object from one thread. Several objects and processes may
// write one file at once (see the lock above).
#pragma once

#include <chrono>
#include <cstdint>

#include "SysUtils.h"

// "Unable to write to <path>": a write that did not reach the file.
CORVAN_DECLARE_EXCEPTION(EIniFileException, Exception);

// How long one write waits while another process holds the lock. Writes run on the GUI thread, so
// the window stands still that long at most for each.
inline constexpr std::chrono::milliseconds kIniFileLockWait{3000};

class TIniFile {
 public:
  // Only records the path; no file is touched. The path is used as given (a relative one against
  // the current directory at each access), and so it stands in the error message.
  explicit TIniFile(AnsiString fileName);

  const AnsiString& FileName() const { return fileName_; }

  // The value of the key, cut after its first 2047 bytes (the length a 2048-byte buffer with its
  // terminating zero holds). An empty value reads as the empty text. When the file, the section
  // or the key is missing, or the file cannot be read, def is given instead, without its
  // trailing blanks and cut alike. Reports no error.
  AnsiString ReadString(const AnsiString& section, const AnsiString& ident,
                        const AnsiString& def) const;
  // The value read by ReadString and taken as a signed 32-bit integer by TryStrToInt (decimal,
  // or hexadecimal after "0x", "x" or "$"); def when the key is missing or empty or its value is
  // not such a number. Reports no error.
  int32_t ReadInteger(const AnsiString& section, const AnsiString& ident, int32_t def) const;

  // Stores value under the key: replaces the value of the first such key, or adds the key at the
  // end of the first such section, or adds the section at the end of the file, or creates the
  // file. Raises EIniFileException "Unable to write to <FileName()>" when the file cannot be
  // written (a read-only file, a folder without write rights or missing, a full disk, the lock
  // held by another process for longer than kIniFileLockWait or a folder that cannot be opened
  // to lock it), or when
  // the names or the value hold a line break or a name has a form the file cannot hold (a key
  // name with "=", or starting with "[" or ";", an empty key name, a section name ending in a
  // lone GBK lead byte): such a text would change the structure of the file rather than be
  // stored in it. The file is then unchanged.
  void WriteString(const AnsiString& section, const AnsiString& ident, const AnsiString& value);
  // Writes the decimal text of value through WriteString.
  void WriteInteger(const AnsiString& section, const AnsiString& ident, int32_t value);

 private:
  AnsiString fileName_;
};
