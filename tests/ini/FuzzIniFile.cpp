// Any settings file and any key: a write either is refused and leaves the file as it was, or
// stores the value so that reading the key gives it back (as the reader takes a value: without
// surrounding blanks or a matching pair of quotation marks, at most 2047 bytes).
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "IniFiles.h"

namespace {

std::string Field(std::string_view& input) {
  size_t zero = input.find('\0');
  std::string field(input.substr(0, zero));
  input.remove_prefix(zero == std::string_view::npos ? input.size() : zero + 1);
  return field;
}

const std::string& FilePath() {
  static const std::string path = [] {
    std::string folder = "/tmp/corvan-fuzz-ini-XXXXXX";
    if (mkdtemp(folder.data()) == nullptr)
      std::abort();
    return folder + "/SetData.ini";
  }();
  return path;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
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
  {
    std::ofstream out(FilePath(), std::ios::binary | std::ios::trunc);
    out << content;
  }
  TIniFile ini(FilePath());
  try {
    ini.WriteString(section, ident, value);
  } catch (const EIniFileException&) {
    if (ReadAll(FilePath()) != content)
      std::abort();
    return 0;
  }
  if (ini.ReadString(section, ident, "\x01missing") != AsRead(value))
    std::abort();
  return 0;
}
