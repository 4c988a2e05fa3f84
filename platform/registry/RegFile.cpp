#include "RegFile.h"

#include <algorithm>

#include "CodePage.h"
#include "TextLines.h"

namespace {

constexpr std::string_view kHeader = "REGEDIT4";
constexpr std::string_view kNewLine = "\r\n";
// Hex lists are wrapped as the registry editor wraps them, to keep lines under 80 columns.
constexpr size_t kHexLineWidth = 76;

bool IsBlank(char c) {
  return static_cast<unsigned char>(c) <= 32;
}

std::string_view TrimRight(std::string_view text) {
  while (!text.empty() && IsBlank(text.back()))
    text.remove_suffix(1);
  return text;
}

// True when the line's last character is a "\" of its own (not the trail byte of a character).
bool EndsInContinuation(std::string_view line) {
  line = TrimRight(line);
  size_t last = std::string_view::npos;
  for (size_t i = 0; i < line.size(); i += AnsiCharLength(line, i))
    last = i;
  return last != std::string_view::npos && line[last] == '\\' && last + 1 == line.size();
}

// A section line's key ("[...]", the last character the closing bracket), if it is one.
std::optional<std::string_view> SectionKey(std::string_view line) {
  line = TrimRight(line);
  if (line.size() < 2 || line[0] != '[')
    return std::nullopt;
  size_t last = 0;
  for (size_t i = 0; i < line.size(); i += AnsiCharLength(line, i))
    last = i;
  if (line[last] != ']')
    return std::nullopt;
  return line.substr(1, last - 1);
}

// Reads a quoted text starting at text[pos] == '"', undoing the escapes. Leaves pos after the
// closing quotation mark; nullopt when it is missing.
std::optional<AnsiString> ReadQuoted(std::string_view text, size_t& pos) {
  AnsiString out;
  size_t i = pos + 1;
  while (i < text.size()) {
    size_t n = AnsiCharLength(text, i);
    if (n == 1 && text[i] == '"') {
      pos = i + 1;
      return out;
    }
    if (n == 1 && text[i] == '\\' && i + 1 < text.size() &&
        (text[i + 1] == '\\' || text[i + 1] == '"')) {
      out.push_back(text[i + 1]);
      i += 2;
      continue;
    }
    out.append(text.substr(i, n));
    i += n;
  }
  return std::nullopt;
}

AnsiString Quote(std::string_view text) {
  AnsiString out = "\"";
  for (size_t i = 0; i < text.size();) {
    size_t n = AnsiCharLength(text, i);
    if (n == 1 && (text[i] == '\\' || text[i] == '"'))
      out.push_back('\\');
    out.append(text.substr(i, n));
    i += n;
  }
  return out + "\"";
}

// "bb,bb,..." with blanks and line continuations ("\" then the next line) anywhere between.
std::optional<AnsiString> ParseHexList(std::string_view list) {
  AnsiString bytes;
  int pending = -1;
  int digits = 0;
  for (char c : list) {
    if (IsBlank(c) || c == '\\')
      continue;
    if (c == ',') {
      if (digits == 0)
        return std::nullopt;
      bytes.push_back(static_cast<char>(pending));
      pending = -1;
      digits = 0;
      continue;
    }
    int d = HexDigitValue(c);
    if (d < 0 || digits == 2)
      return std::nullopt;
    pending = digits == 0 ? d : pending * 16 + d;
    ++digits;
  }
  if (digits > 0)
    bytes.push_back(static_cast<char>(pending));
  return bytes;
}

// The data after "name"=, or nullopt for a deletion or damaged entry.
std::optional<RegValue> ParseData(std::string_view data) {
  RegValue value;
  data = TrimRight(data);
  if (!data.empty() && data[0] == '"') {
    size_t pos = 0;
    auto text = ReadQuoted(data, pos);
    if (!text)
      return std::nullopt;
    value.type = REG_SZ;
    value.data = *text;
    return value;
  }
  if (data.starts_with("dword:")) {
    std::string_view digits = data.substr(6);
    if (digits.empty() || digits.size() > 8)
      return std::nullopt;
    uint32_t number = 0;
    for (char c : digits) {
      int d = HexDigitValue(c);
      if (d < 0)
        return std::nullopt;
      number = number * 16 + static_cast<uint32_t>(d);
    }
    value.type = REG_DWORD;
    for (int i = 0; i < 4; ++i)
      value.data.push_back(static_cast<char>((number >> (8 * i)) & 0xFF));
    return value;
  }
  size_t colon = data.find(':');
  if (colon == std::string_view::npos)
    return std::nullopt;
  std::string_view kind = data.substr(0, colon);
  if (kind == "hex") {
    value.type = REG_BINARY;
  } else if (kind.starts_with("hex(") && kind.ends_with(")") && kind.size() > 5) {
    uint32_t type = 0;
    for (char c : kind.substr(4, kind.size() - 5)) {
      int d = HexDigitValue(c);
      if (d < 0)
        return std::nullopt;
      type = type * 16 + static_cast<uint32_t>(d);
    }
    value.type = type;
  } else {
    return std::nullopt;
  }
  auto bytes = ParseHexList(data.substr(colon + 1));
  if (!bytes)
    return std::nullopt;
  value.data = *bytes;
  if (value.type == REG_SZ && !value.data.empty() && value.data.back() == '\0')
    value.data.pop_back();
  return value;
}

AnsiString HexList(std::string_view bytes, size_t column) {
  static constexpr char kDigits[] = "0123456789abcdef";
  AnsiString out;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0) {
      out.push_back(',');
      ++column;
      if (column + 3 > kHexLineWidth) {
        out += "\\";
        out += kNewLine;
        out += "  ";
        column = 2;
      }
    }
    auto b = static_cast<unsigned char>(bytes[i]);
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0xF]);
    column += 2;
  }
  return out;
}

// Text that stands between quotation marks unchanged: no control character, and every byte above
// 0x80 part of a double-byte character. A lone lead byte would pair with the "\" of a following
// escape, and an importer would turn it into another character.
bool IsPlainText(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    auto c = static_cast<unsigned char>(text[i]);
    size_t n = AnsiCharLength(text, i);
    if (c < 0x20 || (c > 0x80 && n == 1))
      return false;
    i += n;
  }
  return true;
}

AnsiString FormatString(std::string_view name, std::string_view text) {
  AnsiString entry = name.empty() ? AnsiString("@") : Quote(name);
  entry += "=";
  if (IsPlainText(text))
    return entry + Quote(text);
  entry += "hex(1):";
  AnsiString bytes(text);
  bytes.push_back('\0');
  return entry + HexList(bytes, entry.size());
}

// One value entry: its lines [first, last] of the text.
struct Entry {
  size_t first;
  size_t last;
  AnsiString name;
  std::optional<RegValue> value;  // nullopt: a deletion or damaged entry
};

// One section: its header line and its entries.
struct Section {
  size_t header;
  AnsiString key;
  std::vector<Entry> entries;
};

struct Layout {
  std::vector<TextLine> lines;
  std::vector<Section> sections;
};

Layout Parse(std::string_view text) {
  Layout layout;
  layout.lines = SplitTextLines(text);
  const auto& lines = layout.lines;
  auto lineText = [&](size_t i) {
    return text.substr(lines[i].begin, lines[i].end - lines[i].begin);
  };
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string_view line = lineText(i);
    if (auto key = SectionKey(line)) {
      layout.sections.push_back({i, AnsiString(*key), {}});
      continue;
    }
    if (layout.sections.empty() || line.empty() || (line[0] != '"' && line[0] != '@'))
      continue;
    Entry entry{i, i, {}, std::nullopt};
    size_t pos = 1;
    if (line[0] == '"') {
      pos = 0;
      auto name = ReadQuoted(line, pos);
      if (!name)
        continue;
      entry.name = *name;
    }
    while (pos < line.size() && IsBlank(line[pos]))
      ++pos;
    if (pos >= line.size() || line[pos] != '=')
      continue;
    AnsiString data(line.substr(pos + 1));
    // A hex list goes on over the next lines while a line ends in "\".
    bool quoted = !TrimRight(data).empty() && Trim(data)[0] == '"';
    // A section line always starts a section, even after a dangling "\".
    while (!quoted && EndsInContinuation(lineText(entry.last)) && entry.last + 1 < lines.size() &&
           !SectionKey(lineText(entry.last + 1))) {
      ++entry.last;
      data += "\n";
      data += lineText(entry.last);
    }
    entry.value = ParseData(Trim(data));
    if (entry.value)
      entry.value->name = entry.name;
    i = entry.last;  // the lines it continued over are its own
    layout.sections.back().entries.push_back(std::move(entry));
  }
  return layout;
}

bool IsKeyOrBelow(std::string_view section, std::string_view key) {
  if (section.size() == key.size())
    return AnsiSameText(section, key);
  return section.size() > key.size() && section[key.size()] == '\\' &&
         AnsiSameText(section.substr(0, key.size()), key);
}

// The end of the text, made ready for a new section: a line ending, then a blank line.
void PrepareForSection(AnsiString& text) {
  if (text.empty()) {
    text = AnsiString(kHeader) + AnsiString(kNewLine);
  }
  if (text.back() != '\n' && text.back() != '\r')
    text += kNewLine;
  auto lines = SplitTextLines(text);
  const TextLine& last = lines.back();
  if (!Trim(std::string_view(text).substr(last.begin, last.end - last.begin)).empty())
    text += kNewLine;
}

// Positions of "\" that separate key names (a trail byte 0x5C separates nothing).
std::vector<size_t> Separators(std::string_view key) {
  std::vector<size_t> at;
  for (size_t i = 0; i < key.size(); i += AnsiCharLength(key, i)) {
    if (key[i] == '\\')
      at.push_back(i);
  }
  return at;
}

}  // namespace

RegFile::RegFile() : text_(AnsiString(kHeader) + AnsiString(kNewLine) + AnsiString(kNewLine)) {}

RegFile::RegFile(AnsiString text) : text_(std::move(text)) {}

bool RegFile::CanHoldName(std::string_view name) {
  return IsPlainText(name);
}

bool RegFile::KeyExists(std::string_view key) const {
  for (const Section& section : Parse(text_).sections) {
    if (IsKeyOrBelow(section.key, key))
      return true;
  }
  return false;
}

std::vector<AnsiString> RegFile::Keys() const {
  std::vector<AnsiString> keys;
  for (const Section& section : Parse(text_).sections) {
    bool seen = false;
    for (const AnsiString& k : keys)
      seen = seen || AnsiSameText(k, section.key);
    if (!seen)
      keys.push_back(section.key);
  }
  return keys;
}

std::vector<RegValue> RegFile::Values(std::string_view key) const {
  std::vector<RegValue> values;
  for (const Section& section : Parse(text_).sections) {
    if (!AnsiSameText(section.key, key))
      continue;
    for (const Entry& entry : section.entries) {
      auto same = [&](const RegValue& v) { return AnsiSameText(v.name, entry.name); };
      auto it = std::find_if(values.begin(), values.end(), same);
      if (!entry.value) {
        if (it != values.end())
          values.erase(it);  // a deletion entry (or a damaged one) undoes what came before
      } else if (it != values.end()) {
        *it = *entry.value;
      } else {
        values.push_back(*entry.value);
      }
    }
  }
  return values;
}

std::optional<RegValue> RegFile::Value(std::string_view key, std::string_view name) const {
  for (const RegValue& value : Values(key)) {
    if (AnsiSameText(value.name, name))
      return value;
  }
  return std::nullopt;
}

void RegFile::CreateKey(std::string_view key) {
  // The first name is the root, which always exists and needs no section of its own.
  std::vector<size_t> separators = Separators(key);
  std::vector<std::string_view> missing;
  for (size_t s = 0; s < separators.size(); ++s) {
    std::string_view above = key.substr(0, separators[s]);
    if (s > 0 && !KeyExists(above))
      missing.push_back(above);
  }
  bool named = false;
  for (const Section& section : Parse(text_).sections)
    named = named || AnsiSameText(section.key, key);
  if (!named)
    missing.push_back(key);
  for (std::string_view k : missing) {
    PrepareForSection(text_);
    text_ += "[" + AnsiString(k) + "]" + AnsiString(kNewLine);
  }
  if (!missing.empty())
    text_ += kNewLine;
}

void RegFile::SetString(std::string_view key, std::string_view name, std::string_view text) {
  Layout layout = Parse(text_);
  const Section* last = nullptr;
  const Entry* counts = nullptr;
  for (const Section& section : layout.sections) {
    if (!AnsiSameText(section.key, key))
      continue;
    last = &section;
    for (const Entry& entry : section.entries) {
      if (AnsiSameText(entry.name, name))
        counts = &entry;
    }
  }
  if (last == nullptr) {
    CreateKey(key);
    SetString(key, name, text);
    return;
  }
  // Like the registry, a value that exists keeps the spelling of its name.
  AnsiString entry = FormatString(counts != nullptr ? std::string_view(counts->name) : name, text);
  if (counts != nullptr) {
    size_t begin = layout.lines[counts->first].begin;
    size_t end = layout.lines[counts->last].end;
    text_.replace(begin, end - begin, entry);
    return;
  }
  const TextLine& after =
      layout.lines[last->entries.empty() ? last->header : last->entries.back().last];
  entry += kNewLine;
  // After a dangling "\" a blank line ends that entry, or the new one would continue it.
  std::string_view afterText(text_.data() + after.begin, after.end - after.begin);
  if (EndsInContinuation(afterText))
    entry.insert(0, kNewLine);
  if (after.next == after.end)  // the last line of the text, without a line ending
    entry.insert(0, kNewLine);
  text_.insert(after.next, entry);
}
