// File-name helpers on 8-bit paths (the bytes the file system holds; Linux paths use "/").
//
// Thread: stateless, any thread, except for the test seam below.
#pragma once

#include "SysUtils.h"

// Full path of the running executable, read from the process itself (never derived from the
// current directory or argv[0]). Raises EInOutError when the system cannot tell it.
AnsiString ExeFileName();
// Test seam: while the guard lives, ExeFileName gives fileName, so that the files the program
// keeps beside itself land in a folder of the test's own; then the name in force before comes
// back (the real one, unless guards are nested). Guards end in the reverse order of their
// making. Not thread-safe: make one before the code under test runs.
class ScopedExeFileName {
 public:
  explicit ScopedExeFileName(AnsiString fileName);
  ~ScopedExeFileName();
  ScopedExeFileName(const ScopedExeFileName&) = delete;
  ScopedExeFileName& operator=(const ScopedExeFileName&) = delete;

 private:
  AnsiString previous_;
};
// The folder part of a path, up to and including its last "/" (empty when there is none).
AnsiString ExtractFilePath(const AnsiString& fileName);
// The part after the last "/".
AnsiString ExtractFileName(const AnsiString& fileName);
// True when the path names an existing directory (a file of that name does not count).
bool DirectoryExists(const AnsiString& path);
bool FileExists(const AnsiString& path);
