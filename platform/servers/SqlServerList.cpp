/*
 * Builds the server list from the FreeTDS files named by FreeTdsConfigFiles::Current, read in that
 * order. ReadFile tells a missing file, which is skipped, from an unreadable one, which raises.
 * SectionNames pulls the bracketed headers out of each file, and ListAvailableSQLServers drops
 * [global] and any name already taken under ASCII case folding. The result goes to TNameList,
 * indexed from 1.
 */
#include "SqlServerList.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "CodePage.h"

namespace {

// Where Debian's FreeTDS looks for its system-wide file.
constexpr const char* kSystemConfigFile = "/etc/freetds/freetds.conf";

// Folds only ASCII A to Z by adding 32, so bytes of multibyte UTF-8 names pass unchanged; "SrvA"
// becomes "srva".
std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c + 32);
  }
  return text;
}

// The whole file, or nothing when there is no such file; raises when it exists but cannot be
// read.
bool ReadFile(const std::string& path, std::string* contents) {
  if (path.empty())
    return false;
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) {
    // Only a path that does not exist, or that runs through something other than a folder, counts
    // as no file; any other stat failure is an error.
    if (errno == ENOENT || errno == ENOTDIR)
      return false;
    throw EInOutError("Cannot read the FreeTDS configuration " + path + ": " +
                      std::strerror(errno));
  }
  if (S_ISDIR(info.st_mode))
    throw EInOutError("Cannot read the FreeTDS configuration " + path + ": it is a folder");
  std::ifstream in(path, std::ios::binary);
  if (!in)
    throw EInOutError("Cannot read the FreeTDS configuration " + path + ": " +
                      std::strerror(errno));
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad())
    throw EInOutError("Cannot read the FreeTDS configuration " + path);
  *contents = text.str();
  return true;
}

// Section names in file order; FreeTDS takes "[name]" at the start of a line (after blanks)
// and treats lines opening with ";" or "#" as comments.
std::vector<std::string> SectionNames(const std::string& contents) {
  std::vector<std::string> names;
  std::istringstream lines(contents);
  std::string line;
  while (std::getline(lines, line)) {
    // The blanks skipped include \r, so the CR left on a CR LF line is not taken as text, and a
    // blank line has no start.
    const size_t start = line.find_first_not_of(" \t\r");
    if (start == std::string::npos || line[start] != '[')
      continue;
    const size_t end = line.find(']', start + 1);
    if (end == std::string::npos)
      continue;
    // The text between the brackets is trimmed, and a name left empty is dropped.
    std::string name = Trim(std::string_view(line).substr(start + 1, end - start - 1));
    if (!name.empty())
      names.push_back(std::move(name));
  }
  return names;
}

}  // namespace

FreeTdsConfigFiles FreeTdsConfigFiles::Current() {
  FreeTdsConfigFiles files;
  // A set FREETDSCONF is taken even when empty; ReadFile then passes over the empty path.
  if (const char* fromEnvironment = std::getenv("FREETDSCONF"))
    files.fromEnvironment = fromEnvironment;
  // Without a usable HOME the user path stays empty and is skipped.
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0')
    files.user = std::string(home) + "/.freetds.conf";
  files.system = kSystemConfigFile;
  return files;
}

AnsiString TNameList::Item(int index) const {
  if (index < 1 || index > Count())
    throw ERangeError("List index out of bounds (" + IntToStr(index) + ")");
  return names_[static_cast<size_t>(index - 1)];
}

TNameList TSqlServerApplication::ListAvailableSQLServers() const {
  std::vector<AnsiString> names;
  std::vector<std::string> seen;
  // The first file to name a server wins, so this order decides which spelling is listed.
  for (const std::string* path : {&files_.fromEnvironment, &files_.user, &files_.system}) {
    std::string contents;
    if (!ReadFile(*path, &contents))
      continue;
    for (std::string& name : SectionNames(contents)) {
      std::string key = Lower(name);
      if (key == "global")
        continue;
      bool known = false;
      for (const std::string& other : seen)
        known = known || other == key;
      if (known)
        continue;
      seen.push_back(std::move(key));
      // The listed name keeps the case of its first appearance; only the comparison key is
      // lowered.
      names.push_back(Utf8ToAnsi(name));
    }
  }
  return TNameList(std::move(names));
}

std::unique_ptr<TSqlServerApplication> CreateSqlServerApplication() {
  return std::make_unique<TSqlServerApplication>();
}
