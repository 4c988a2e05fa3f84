// Any hive text: the reader never fails, and a value set under any key reads back as set while
// every other key keeps every value it had.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "CodePage.h"
#include "RegFile.h"

namespace {

// Takes the bytes up to the first NUL and removes them and that NUL from input; with no NUL, the
// rest is taken and input is left empty. For "ab\0cd" it returns "ab" and leaves "cd".
std::string Field(std::string_view& input) {
  size_t zero = input.find('\0');
  std::string field(input.substr(0, zero));
  input.remove_prefix(zero == std::string_view::npos ? input.size() : zero + 1);
  return field;
}

// Compares in order, so values that are equal but reordered count as changed.
bool SameValues(const std::vector<RegValue>& a, const std::vector<RegValue>& b) {
  if (a.size() != b.size())
    return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].name != b[i].name || a[i].type != b[i].type || a[i].data != b[i].data)
      return false;
  }
  return true;
}

}  // namespace

// The input is split into hive text, value name and value data; only the data may hold NULs.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string text = Field(input);
  std::string name = Field(input);
  std::string value(input);
  // Names the hive cannot hold are skipped, so the check covers only writes the hive accepts.
  if (!RegFile::CanHoldName(name))
    return 0;

  RegFile hive(text);
  std::vector<AnsiString> keys = hive.Keys();
  // With no keys, a fixed path is written; nothing is compared afterwards because keys is empty.
  std::string key = keys.empty() ? "HKEY_LOCAL_MACHINE\\SOFTWARE\\Quillon" : keys.front();
  if (!RegFile::CanHoldName(key))
    return 0;
  std::vector<std::vector<RegValue>> before;
  for (const AnsiString& k : keys)
    before.push_back(hive.Values(k));

  hive.SetString(key, name, value);
  auto stored = hive.Value(key, name);
  if (!stored || stored->type != REG_SZ || stored->data != value)
    std::abort();
  for (size_t i = 0; i < keys.size(); ++i) {
    // Keys equal to key without regard to case are skipped, since repeated sections of that key
    // may change.
    if (!AnsiSameText(keys[i], key) && !SameValues(hive.Values(keys[i]), before[i]))
      std::abort();
  }
  return 0;
}
