// Whole-file reading and replacing for the settings stores (the settings file and the registry
// hive file). A store is never edited in place: its new content goes to a temporary file in the
// same folder, is flushed to the disk and then renamed over the old file, so a crash, a full disk
// or a failed write leaves either the old file or the new one, whole, never a mix.
//
// Thread: the functions may be called from any thread; two writers of the same file must agree on
// a lock of their own (FileLock.h), or the last rename wins. The fault seam is process-wide.
#pragma once

#include <functional>
#include <optional>
#include <string_view>

#include "SysUtils.h"

// The whole content of a file, or nullopt when there is no file at path (or a folder on the way
// is missing). Raises EInOutError for any other failure (no right to read it, a folder at path).
std::optional<AnsiString> ReadWholeFile(const AnsiString& path);

// True when path names an existing file that may not be written in place: no write permission
// bit is set on it at all (the read-only attribute of the Windows stores this replaces), or the
// system denies this process write access. The mode bits are looked at as well because root may
// write any file, yet a read-only store must stay read-only for it too. A missing file is not
// read-only.
bool IsReadOnlyFile(const AnsiString& path);

// The file a replacement of path lands on: path itself, or the file a symbolic link at path names
// (resolved, also when it dangles), so that the link survives.
AnsiString ReplacementTarget(const AnsiString& path);

// Replaces the content of the file at path with content, atomically (see above). A new file gets
// mode 0600 (it may hold a sealed password); an existing one keeps its mode and, where this
// process may set it, its owner. A symbolic link at path is followed: ReplacementTarget is replaced.
// Raises EInOutError (naming the step and the system's reason) when the file is read-only (see
// IsReadOnlyFile), the folder cannot take the temporary file, or writing, flushing or renaming
// fails; the old file is then untouched and no temporary file is left behind.
void ReplaceFileAtomically(const AnsiString& path, std::string_view content);

// Test seam: the steps of a replacement at which a fault can be injected.
enum class ReplaceStep {
  kWrite,   // after half of the new content reached the temporary file, as a full disk stops it
  kSync,    // flushing the temporary file to the disk
  kRename,  // renaming it over the old file
};
// Called at each step of every replacement with the target path; a non-zero result is taken as
// the errno with which that step fails. An empty hook injects nothing.
using ReplaceFaultHook = std::function<int(const AnsiString& path, ReplaceStep step)>;

// Puts hook in force for every replacement in the process while the guard lives, then gives
// back the hook in force before (none, unless guards are nested). Guards end in the reverse
// order of their making. Install one only while no other thread replaces files.
class ScopedReplaceFaultHook {
 public:
  explicit ScopedReplaceFaultHook(ReplaceFaultHook hook);
  ~ScopedReplaceFaultHook();
  ScopedReplaceFaultHook(const ScopedReplaceFaultHook&) = delete;
  ScopedReplaceFaultHook& operator=(const ScopedReplaceFaultHook&) = delete;

 private:
  ReplaceFaultHook previous_;
};
