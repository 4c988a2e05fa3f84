// File-name helpers on 8-bit paths (the bytes the file system holds; Linux paths use "/").
//
// Thread: stateless, any thread.
#pragma once

#include "SysUtils.h"

// Full path of the running executable, read from the process itself (never derived from the
// current directory or argv[0]). Raises EInOutError when the system cannot tell it.
AnsiString ExeFileName();
// Tests put the "executable" into a folder of their own, so that the files the program keeps
// beside itself land there. An empty path restores the real one. Not thread-safe: set it
// before the code under test runs.
void SetExeFileNameForTesting(const AnsiString& fileName);
// The folder part of a path, up to and including its last "/" (empty when there is none).
AnsiString ExtractFilePath(const AnsiString& fileName);
// The part after the last "/".
AnsiString ExtractFileName(const AnsiString& fileName);
// True when the path names an existing directory (a file of that name does not count).
bool DirectoryExists(const AnsiString& path);
bool FileExists(const AnsiString& path);
