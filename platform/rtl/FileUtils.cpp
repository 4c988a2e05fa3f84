/*
 * Answers path questions from the system. It gives the executable's path from /proc/self/exe
 * unless a test override is set, splits a path into folder and name at its last "/", and tells
 * whether a path is a directory or a regular file.
 */
#include "FileUtils.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

namespace {
AnsiString& ExeFileNameOverride() {
  static AnsiString fileName;
  return fileName;
}
}  // namespace

ScopedExeFileName::ScopedExeFileName(AnsiString fileName)
    : previous_(std::exchange(ExeFileNameOverride(), std::move(fileName))) {}

ScopedExeFileName::~ScopedExeFileName() {
  ExeFileNameOverride() = std::move(previous_);
}

AnsiString ExeFileName() {
  if (!ExeFileNameOverride().empty())
    return ExeFileNameOverride();
  // readlink adds no terminating zero and cuts a long result silently. A result as long as the
  // buffer may be cut, so the buffer doubles (4096, 8192, ...) and the read is repeated.
  std::vector<char> buffer(4096);
  for (;;) {
    ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0)
      throw EInOutError(AnsiString("Cannot tell the executable's path: ") + std::strerror(errno));
    if (static_cast<size_t>(n) < buffer.size())
      return AnsiString(buffer.data(), static_cast<size_t>(n));
    buffer.resize(buffer.size() * 2);
  }
}

AnsiString ExtractFilePath(const AnsiString& fileName) {
  auto slash = fileName.rfind('/');
  // For "/var/lib/x.reg" this gives "/var/lib/"; for "x.reg" it gives an empty string.
  return slash == AnsiString::npos ? AnsiString() : fileName.substr(0, slash + 1);
}

AnsiString ExtractFileName(const AnsiString& fileName) {
  auto slash = fileName.rfind('/');
  return slash == AnsiString::npos ? fileName : fileName.substr(slash + 1);
}

bool DirectoryExists(const AnsiString& path) {
  struct stat st {};
  // stat follows links, so a link to a directory counts as one.
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool FileExists(const AnsiString& path) {
  struct stat st {};
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}
