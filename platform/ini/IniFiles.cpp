#include "IniFiles.h"

#include <optional>
#include <string_view>
#include <vector>

#include "AtomicFile.h"
#include "CodePage.h"
#include "FileLock.h"
#include "FileUtils.h"
#include "TextLines.h"

namespace {

// A value longer than this is cut: the reader's buffer holds 2048 bytes with the zero.
constexpr size_t kMaxValueLength = 2047;
constexpr std::string_view kNewLine = "\r\n";

bool IsBlank(char c) {
  return static_cast<unsigned char>(c) <= 32;
}

// Texts reach the file as C strings do: up to their first zero byte.
std::string_view CString(const AnsiString& text) {
  std::string_view view(text);
  return view.substr(0, view.find('\0'));
}

bool HasLineBreak(std::string_view text) {
  return text.find_first_of("\r\n") != std::string_view::npos;
}

enum class LineKind { kOther, kSection, kKey };

struct ParsedLine {
  LineKind kind = LineKind::kOther;
  std::string_view name;   // section or key name, trimmed
  std::string_view value;  // key value, trimmed
  size_t valueBegin = 0;   // offset in the file where the value starts, after "=" and its blanks
};

std::string_view TrimView(std::string_view text) {
  while (!text.empty() && IsBlank(text.front()))
    text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back()))
    text.remove_suffix(1);
  return text;
}

ParsedLine ParseLine(std::string_view text, const TextLine& line) {
  ParsedLine parsed;
  size_t start = line.begin;
  while (start < line.end && IsBlank(text[start]))
    ++start;
  std::string_view content = text.substr(start, line.end - start);
  if (content.empty() || content[0] == ';')
    return parsed;
  if (content[0] == '[') {
    // The last "]" closes the name; a trail byte of the same value is part of a character.
    size_t close = std::string_view::npos;
    for (size_t i = 1; i < content.size(); i += AnsiCharLength(content, i)) {
      if (content[i] == ']')
        close = i;
    }
    if (close != std::string_view::npos) {
      parsed.kind = LineKind::kSection;
      parsed.name = TrimView(content.substr(1, close - 1));
    }
    return parsed;
  }
  // "=" (0x3D) is never a GBK trail byte, so a plain search is safe.
  size_t equals = content.find('=');
  if (equals == std::string_view::npos)
    return parsed;
  parsed.name = TrimView(content.substr(0, equals));
  if (parsed.name.empty())
    return parsed;
  parsed.kind = LineKind::kKey;
  size_t valueBegin = start + equals + 1;
  while (valueBegin < line.end && IsBlank(text[valueBegin]))
    ++valueBegin;
  parsed.valueBegin = valueBegin;
  parsed.value = TrimView(text.substr(valueBegin, line.end - valueBegin));
  return parsed;
}

// Where a section and a key stand in the file, as far as they do.
struct Location {
  std::optional<size_t> firstSection;  // index of the first matching section's header line
  size_t lastLineOfFirstSection = 0;   // index of its last key line (its header when it has none)
  std::optional<size_t> key;           // index of the first matching key line
  ParsedLine keyLine;
};

Location Locate(std::string_view text, const std::vector<TextLine>& lines, std::string_view section,
                std::string_view ident) {
  Location where;
  bool inSection = false;
  bool inFirstSection = false;
  for (size_t i = 0; i < lines.size(); ++i) {
    ParsedLine parsed = ParseLine(text, lines[i]);
    if (parsed.kind == LineKind::kSection) {
      inSection = AnsiSameText(parsed.name, section);
      inFirstSection = inSection && !where.firstSection;
      if (inFirstSection) {
        where.firstSection = i;
        where.lastLineOfFirstSection = i;
      }
      continue;
    }
    if (parsed.kind != LineKind::kKey || !inSection)
      continue;
    if (inFirstSection)
      where.lastLineOfFirstSection = i;
    if (!where.key && AnsiSameText(parsed.name, ident)) {
      where.key = i;
      where.keyLine = parsed;
    }
  }
  return where;
}

std::string_view Unquote(std::string_view value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front())
    return value.substr(1, value.size() - 2);
  return value;
}

AnsiString CutValue(std::string_view value) {
  return AnsiString(value.substr(0, kMaxValueLength));
}

// True when the header line and the key line written for these names read back as them: a name
// the file cannot hold (a key with "=", or starting with "[" or ";", a section ending in a lone
// GBK lead byte that would pair with its "]") would be lost or change what the file says.
bool CanHold(std::string_view section, std::string_view ident) {
  if (HasLineBreak(section) || HasLineBreak(ident))
    return false;
  std::string header = "[" + std::string(section) + "]";
  ParsedLine parsedHeader = ParseLine(header, {0, header.size(), header.size()});
  std::string key = std::string(ident) + "=";
  ParsedLine parsedKey = ParseLine(key, {0, key.size(), key.size()});
  return parsedHeader.kind == LineKind::kSection && parsedHeader.name == section &&
         parsedKey.kind == LineKind::kKey && parsedKey.name == ident;
}

}  // namespace

TIniFile::TIniFile(AnsiString fileName) : fileName_(std::move(fileName)) {}

AnsiString TIniFile::ReadString(const AnsiString& section, const AnsiString& ident,
                                const AnsiString& def) const {
  std::optional<AnsiString> text;
  try {
    text = ReadWholeFile(fileName_);
  } catch (const EInOutError&) {
    // An unreadable file reads like a missing one: the reader reports nothing.
  }
  if (text) {
    std::vector<TextLine> lines = SplitTextLines(*text);
    Location where = Locate(*text, lines, TrimView(CString(section)), TrimView(CString(ident)));
    if (where.key)
      return CutValue(Unquote(where.keyLine.value));
  }
  std::string_view fallback = CString(def);
  while (!fallback.empty() && fallback.back() == ' ')
    fallback.remove_suffix(1);
  return CutValue(fallback);
}

int32_t TIniFile::ReadInteger(const AnsiString& section, const AnsiString& ident,
                              int32_t def) const {
  return TryStrToInt(ReadString(section, ident, AnsiString())).value_or(def);
}

void TIniFile::WriteString(const AnsiString& section, const AnsiString& ident,
                           const AnsiString& value) {
  const EIniFileException failure("Unable to write to " + fileName_);
  std::string_view sectionName = TrimView(CString(section));
  std::string_view keyName = TrimView(CString(ident));
  std::string_view text = CString(value);
  if (!CanHold(sectionName, keyName) || HasLineBreak(text))
    throw failure;

  try {
    AnsiString folder = ExtractFilePath(ReplacementTarget(fileName_));
    FileLock lock = FileLock::OnFolder(folder.empty() ? AnsiString(".") : folder, kIniFileLockWait);
    if (!lock.Held())
      throw failure;
    // Read under the lock: what another process wrote before it let go must stay.
    AnsiString content = ReadWholeFile(fileName_).value_or(AnsiString());
    std::vector<TextLine> lines = SplitTextLines(content);
    Location where = Locate(content, lines, sectionName, keyName);
    AnsiString keyLine = AnsiString(keyName) + "=" + AnsiString(text);
    if (where.key) {
      const TextLine& line = lines[*where.key];
      content.replace(where.keyLine.valueBegin, line.end - where.keyLine.valueBegin, text);
    } else if (where.firstSection) {
      const TextLine& after = lines[where.lastLineOfFirstSection];
      AnsiString insert = keyLine + AnsiString(kNewLine);
      if (after.next == after.end)  // the last line of the file, without a line ending
        insert.insert(0, kNewLine);
      content.insert(after.next, insert);
    } else {
      if (!content.empty() && content.back() != '\n' && content.back() != '\r')
        content += kNewLine;
      if (!lines.empty() && !TrimView(std::string_view(content).substr(lines.back().begin)).empty())
        content += kNewLine;  // a blank line between the last section and the new one
      content += "[" + AnsiString(sectionName) + "]" + AnsiString(kNewLine) + keyLine +
                 AnsiString(kNewLine);
    }
    ReplaceFileAtomically(fileName_, content);
  } catch (const EInOutError&) {
    throw failure;
  }
}

void TIniFile::WriteInteger(const AnsiString& section, const AnsiString& ident, int32_t value) {
  WriteString(section, ident, IntToStr(value));
}
