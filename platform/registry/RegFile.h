// RegFile: a registry hive held in the Windows registry export text format "REGEDIT4", the form
// in which the registry store keeps HKEY_LOCAL_MACHINE, and the reader with which a peer or a
// test reads such a file back.
//
// The format: a "REGEDIT4" line, then per key a "[<root>\<path>]" line followed by its values,
// one entry a line: "name"="text" (REG_SZ), dword:xxxxxxxx (REG_DWORD), hex:bb,bb,... (REG_BINARY)
// or hex(t):bb,... (type t), "@" naming the key's default value, a hex list continued on the next
// line after a trailing "\". Inside quotation marks "\\" stands for "\" and "\"" for a quotation
// mark. Text is 8-bit in the system code page (GBK) and is scanned character by character, so a
// trail byte 0x5C is part of its character, never an escape. Line ends are CR LF.
//
// REG_SZ data is the value's text; in the registry it is stored with a terminating zero byte
// (data length: text length plus 1), which the text form implies. A text holding a control
// character (a byte below 0x20, such as a line break) or a byte that is not GBK (a lead byte
// without its trail byte, 0xFF) cannot stand between quotation marks without breaking the file
// or being changed by an import, so it is written as hex(1): its bytes with the terminating
// zero; the reader gives both forms back as the same REG_SZ text.
//
// As an import reads the file, a later line overrides an earlier one: of two entries of the
// same value name in a key (sections of the same key count as one), the last one counts, and a
// change is made to it. Names of keys and values match without regard to ASCII letter case. A key
// exists when a section names it or a key below it. Lines that are none of the above (comments,
// deletion entries "[-...]" and "name"=-, anything damaged) are kept and otherwise ignored.
//
// Editing changes only the lines of the entry it sets and the lines it adds; every other byte of
// the text stays as it was.
//
// Thread: not thread-safe; one object per thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "SysUtils.h"

// Registry data types as Windows numbers them.
enum RegDataType : uint32_t {
  REG_NONE = 0,
  REG_SZ = 1,
  REG_EXPAND_SZ = 2,
  REG_BINARY = 3,
  REG_DWORD = 4,
  REG_MULTI_SZ = 7,
};

struct RegValue {
  AnsiString name;  // empty for the key's default value ("@")
  uint32_t type = REG_NONE;
  // REG_SZ: the text, without its terminating zero; every other type: the data bytes (a
  // REG_DWORD as 4 bytes, least significant first).
  AnsiString data;
};

class RegFile {
 public:
  // An empty hive: the header line and a blank line.
  RegFile();
  // Takes the text of a hive file as it is; never fails (see above for what is ignored).
  explicit RegFile(AnsiString text);

  // The file's text, with the changes made so far.
  const AnsiString& Text() const { return text_; }

  // Keys are full paths, "HKEY_LOCAL_MACHINE\SOFTWARE\...", without brackets.
  bool KeyExists(std::string_view key) const;
  // The keys that sections name, in the order of their first section, each once.
  std::vector<AnsiString> Keys() const;
  // The values of the key in file order of their first entry, each name once with the data of
  // its last entry. Empty for a missing key.
  std::vector<RegValue> Values(std::string_view key) const;
  std::optional<RegValue> Value(std::string_view key, std::string_view name) const;

  // Adds a section for the key, and one for each key above it below the root that does not exist
  // yet, at the end of the text; a key that a section already names is left alone.
  void CreateKey(std::string_view key);
  // Sets a REG_SZ value: replaces the entry that counts (its name keeps its spelling), or adds one
  // at the end of the key's last
  // section, creating the key (CreateKey) when no section names it. The name and the key must
  // pass CanHoldName; the caller checks.
  void SetString(std::string_view key, std::string_view name, std::string_view text);

  // False for a key or value name that the format cannot hold as it is: one with a control
  // character or a byte that is not GBK (see the hex form above, which names cannot take).
  static bool CanHoldName(std::string_view name);

 private:
  AnsiString text_;
};
