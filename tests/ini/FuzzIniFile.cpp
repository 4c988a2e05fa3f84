// Any settings file and any key: a write either is refused and leaves the file as it was, or
// stores the value so that reading the key gives it back (as the reader takes a value: without
// surrounding blanks or a matching pair of quotation marks, at most 2047 bytes).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "IniFiles.h"
#include "TempFolder.h"

namespace {

std::string Field(std::string_view& input) {
  size_t zero = input.find('\0');
  std::string field(input.substr(0, zero));
  input.remove_prefix(zero == std::string_view::npos ? input.size() : zero + 1);
  return field;
}

const std::string& FilePath() {
  static const corvan::test::TempFolder folder("corvan-fuzz-ini");
  static const std::string path = folder.File("SetData.ini");
  return path;
}

std::string AsRead(std::string value) {
  value = Trim(value);
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front())
    value = value.substr(1, value.size() - 2);
  return value.substr(0, 2047);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string content = Field(input);
  std::string section = Field(input);
  std::string ident = Field(input);
  std::string value(input.substr(0, input.find('\0')));
  corvan::test::WriteBytes(FilePath(), content);
  TIniFile ini(FilePath());
  try {
    ini.WriteString(section, ident, value);
  } catch (const EIniFileException&) {
    if (corvan::test::ReadBytes(FilePath()) != content)
      std::abort();
    return 0;
  }
  if (ini.ReadString(section, ident, "\x01missing") != AsRead(value))
    std::abort();
  return 0;
}
