/*
 * Reads and writes OLE DB connection strings. ParseOleDbString splits the text into trimmed key
 * and value pairs, and SqlOleDbSettings::Parse maps SQLOLEDB's keys onto fields and refuses other
 * providers. Reported writes the settings back in a fixed order, using QuoteOleDbValue so each
 * value parses back unchanged. FreeTdsServerName turns a Data Source into the server name FreeTDS
 * takes. Keys and words compare without regard to ASCII case, and every fault raises through
 * RaiseOleError with E_FAIL.
 */
#include "ConnectionString.h"

#include <algorithm>

#include "CodePage.h"
#include "ComError.h"

namespace {

bool IsBlank(char16_t c) {
  // Space and every control character count as blank; non-ASCII spaces do not.
  return c <= 32;
}

char16_t AsciiLower(char16_t c) {
  // Only A to Z are folded, so non-ASCII letters must match exactly.
  return (c >= u'A' && c <= u'Z') ? c + (u'a' - u'A') : c;
}

bool SameText(std::u16string_view a, std::u16string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(),
                    [](char16_t x, char16_t y) { return AsciiLower(x) == AsciiLower(y); });
}

// Faults name a known key or a position, never text from the string: a misplaced separator can
// make part of a password read as a key.
[[noreturn]] void RaiseBadString(const std::string& whatUtf8) {
  RaiseOleError(Utf8ToAnsi("Connection string: " + whatUtf8), E_FAIL);
}

std::string AtCharacter(size_t index) {
  // Positions are shown counting from 1: index 0 reads "at character 1".
  return "at character " + std::to_string(index + 1);
}

// key: the canonical spelling of the key the caller matched.
bool ReadBool(const char* key, std::u16string_view value) {
  // Only true, yes, false and no are taken, in any ASCII case; "1" raises.
  if (SameText(value, u"true") || SameText(value, u"yes"))
    return true;
  if (SameText(value, u"false") || SameText(value, u"no"))
    return false;
  RaiseBadString(std::string("'") + key + "' takes True or False");
}

int ReadInt(const char* key, std::u16string_view value, int low, int high) {
  std::optional<int32_t> n = TryStrToInt(WideToUtf8(value));
  // An out-of-range value raises rather than being clamped: Packet Size 256 fails the range 512 to
  // 32767.
  if (!n || *n < low || *n > high)
    RaiseBadString(std::string("'") + key + "' takes a whole number from " + IntToStr(low) +
                   " to " + IntToStr(high));
  return *n;
}

WideString BoolText(bool value) {
  return value ? u"True" : u"False";
}

}  // namespace

std::vector<std::pair<WideString, WideString>> ParseOleDbString(std::u16string_view text) {
  std::vector<std::pair<WideString, WideString>> pairs;
  size_t i = 0;
  const size_t n = text.size();
  // Duplicate keys are kept in order, and Parse lets the later one win. Keys are trimmed after
  // reading, so " a==b =1" gives key "a=b" with value "1".
  while (i < n) {
    const size_t pairStart = i;
    // The key runs to the first single "="; "==" stands for a "=" inside it.
    WideString key;
    bool sawEquals = false;
    while (i < n) {
      char16_t c = text[i];
      if (c == u'=') {
        if (i + 1 < n && text[i + 1] == u'=') {
          key += u'=';
          i += 2;
          continue;
        }
        sawEquals = true;
        ++i;
        break;
      }
      if (c == u';')
        break;
      key += c;
      ++i;
    }
    key = Trim(key);
    // A segment with no "=" is skipped when it is blank (as in ";;" or a trailing ";"), and raises
    // otherwise.
    if (!sawEquals) {
      if (!key.empty())
        RaiseBadString("the pair " + AtCharacter(pairStart) + " has no '='");
      ++i;  // an empty pair between two ";"
      continue;
    }
    if (key.empty())
      RaiseBadString("the value of the pair " + AtCharacter(pairStart) + " stands without a key");

    while (i < n && IsBlank(text[i]) && text[i] != u';')
      ++i;
    WideString value;
    // Inside quotes ";" is kept and a doubled quote stands for one: 'it''s' reads as it's.
    if (i < n && (text[i] == u'"' || text[i] == u'\'')) {
      const size_t valueStart = i;
      const char16_t quote = text[i++];
      bool closed = false;
      while (i < n) {
        if (text[i] == quote) {
          if (i + 1 < n && text[i + 1] == quote) {
            value += quote;
            i += 2;
            continue;
          }
          closed = true;
          ++i;
          break;
        }
        value += text[i++];
      }
      if (!closed)
        RaiseBadString("the quoted value " + AtCharacter(valueStart) +
                       " lacks its closing quotation mark");
      // After the closing quote only blanks may come before the next ";" or the end.
      while (i < n && IsBlank(text[i]))
        ++i;
      if (i < n && text[i] != u';')
        RaiseBadString("text follows the quoted value " + AtCharacter(valueStart));
    } else {
      // find gives npos when no ";" follows, and min turns that into the text's end.
      const size_t end = std::min(text.find(u';', i), n);
      value = Trim(text.substr(i, end - i));
      i = end;
    }
    // At the end of the text this moves i past n, which ends the loop.
    ++i;  // the ";" after the value
    pairs.emplace_back(std::move(key), std::move(value));
  }
  return pairs;
}

WideString QuoteOleDbValue(std::u16string_view value) {
  const bool hasDouble = value.find(u'"') != std::u16string_view::npos;
  const bool hasSingle = value.find(u'\'') != std::u16string_view::npos;
  const bool hasSemicolon = value.find(u';') != std::u16string_view::npos;
  // The reader drops edge blanks of a bare value, and a bare leading "=" would follow the key's
  // own "=" as "==", which reads as an "=" inside the key.
  const bool hasEdgeBlank = !value.empty() && (IsBlank(value.front()) || IsBlank(value.back()));
  const bool leadingEquals = !value.empty() && value.front() == u'=';
  // The cheapest form is chosen: bare; else double quotes when the value has no '"'; else single
  // quotes when it has no "'"; else double quotes with every '"' doubled, so a"b'c becomes
  // "a""b'c".
  if (!hasDouble && !hasSingle && !hasSemicolon && !hasEdgeBlank && !leadingEquals)
    return WideString(value);
  if (!hasDouble)
    return u"\"" + WideString(value) + u"\"";
  if (!hasSingle)
    return u"'" + WideString(value) + u"'";
  WideString quoted = u"\"";
  for (char16_t c : value) {
    if (c == u'"')
      quoted += u'"';
    quoted += c;
  }
  return quoted + u"\"";
}

SqlOleDbSettings SqlOleDbSettings::Parse(std::u16string_view text) {
  SqlOleDbSettings s;
  WideString provider;
  // Unknown keys are ignored and a repeated key overwrites the earlier one. Provider is checked
  // only after the loop, so the order of keys does not matter.
  for (auto& [key, value] : ParseOleDbString(text)) {
    if (SameText(key, u"Provider")) {
      provider = value;
    } else if (SameText(key, u"Data Source")) {
      s.dataSource = value;
      s.hasDataSource = true;
    } else if (SameText(key, u"Initial Catalog")) {
      s.initialCatalog = value;
      s.hasInitialCatalog = true;
    } else if (SameText(key, u"User ID")) {
      s.userId = value;
      s.hasUserId = true;
    } else if (SameText(key, u"Password")) {
      s.password = value;
      s.hasPassword = true;
    } else if (SameText(key, u"Integrated Security")) {
      // An empty value turns integrated security off, SSPI in any case turns it on, and anything
      // else raises.
      if (!value.empty() && !SameText(value, u"SSPI"))
        RaiseBadString("'Integrated Security' takes the value SSPI");
      s.integratedSecurity = !value.empty();
    } else if (SameText(key, u"Persist Security Info")) {
      s.persistSecurityInfo = ReadBool("Persist Security Info", value);
    } else if (SameText(key, u"Connect Timeout")) {
      s.connectTimeout = ReadInt("Connect Timeout", value, 0, 65535);
      s.hasConnectTimeout = true;
    } else if (SameText(key, u"Packet Size")) {
      s.packetSize = ReadInt("Packet Size", value, 512, 32767);
    } else if (SameText(key, u"Workstation ID")) {
      s.workstationId = value;
    } else if (SameText(key, u"Use Encryption for Data")) {
      s.useEncryptionForData = ReadBool("Use Encryption for Data", value);
    } else if (SameText(key, u"Use Procedure for Prepare")) {
      s.useProcedureForPrepare = value;
    } else if (SameText(key, u"Auto Translate")) {
      s.autoTranslate = value;
    } else if (SameText(key, u"Tag with column collation when possible")) {
      s.tagWithColumnCollation = value;
    }
    // Other keys belong to other providers or services; the provider passes over them.
  }
  provider = Trim(provider);
  if (provider.empty())
    RaiseBadString("no Provider is named; this platform offers Provider=SQLOLEDB");
  if (!SameText(provider, u"SQLOLEDB") && !SameText(provider, u"SQLOLEDB.1"))
    RaiseBadString(
        "the provider that 'Provider' names is not available; this platform offers "
        "SQLOLEDB");
  return s;
}

WideString SqlOleDbSettings::Reported(const WideString& workstation) const {
  // The pairs come in a fixed order. Password is written only when Persist Security Info is true
  // and a password was given, and never with integrated security. Keys with has-flags appear only
  // when they were given; the rest are always written.
  std::vector<std::pair<WideString, WideString>> pairs;
  pairs.emplace_back(u"Provider", u"SQLOLEDB.1");
  if (integratedSecurity) {
    pairs.emplace_back(u"Integrated Security", u"SSPI");
    pairs.emplace_back(u"Persist Security Info", BoolText(persistSecurityInfo));
  } else {
    if (persistSecurityInfo && hasPassword)
      pairs.emplace_back(u"Password", password);
    pairs.emplace_back(u"Persist Security Info", BoolText(persistSecurityInfo));
    if (hasUserId)
      pairs.emplace_back(u"User ID", userId);
  }
  if (hasInitialCatalog)
    pairs.emplace_back(u"Initial Catalog", initialCatalog);
  if (hasDataSource)
    pairs.emplace_back(u"Data Source", dataSource);
  if (hasConnectTimeout)
    pairs.emplace_back(u"Connect Timeout", Utf8ToWide(IntToStr(connectTimeout)));
  pairs.emplace_back(u"Use Procedure for Prepare", useProcedureForPrepare);
  pairs.emplace_back(u"Auto Translate", autoTranslate);
  pairs.emplace_back(u"Packet Size", Utf8ToWide(IntToStr(packetSize)));
  // The caller's host name fills in when the string named no workstation.
  pairs.emplace_back(u"Workstation ID", workstationId.empty() ? workstation : workstationId);
  pairs.emplace_back(u"Use Encryption for Data", BoolText(useEncryptionForData));
  pairs.emplace_back(u"Tag with column collation when possible", tagWithColumnCollation);

  WideString text;
  for (const auto& [key, value] : pairs) {
    if (!text.empty())
      text += u';';
    text += key + u"=" + QuoteOleDbValue(value);
  }
  return text;
}

std::string FreeTdsServerName(std::u16string_view dataSource) {
  WideString source = Trim(dataSource);
  // Examples: "tcp:db1,1433" gives "db1:1433", "(local)\SQLEXPRESS" gives "localhost\SQLEXPRESS",
  // ".,1500" gives "localhost:1500", "fe80::1,1433" gives "[fe80::1]:1433".
  if (source.size() >= 4 && SameText(source.substr(0, 4), u"tcp:")) {
    source = Trim(std::u16string_view(source).substr(4));
  } else {
    for (std::u16string_view other : {u"np:", u"lpc:", u"via:", u"admin:"}) {
      if (source.size() >= other.size() && SameText(source.substr(0, other.size()), other))
        RaiseBadString(
            "'Data Source' asks for a protocol this platform lacks; use TCP (host or host,port)");
    }
  }

  std::optional<int32_t> port;
  WideString host = source;
  // The last comma splits off the port. The digit-only check refuses any text that TryStrToInt
  // would accept but is not plain digits.
  if (size_t comma = source.rfind(u','); comma != WideString::npos) {
    const WideString portText = Trim(std::u16string_view(source).substr(comma + 1));
    port = TryStrToInt(WideToUtf8(portText));
    if (!port || *port < 1 || *port > 65535 ||
        portText.find_first_not_of(u"0123456789") != WideString::npos)
      RaiseBadString("'Data Source' has no port number from 1 to 65535 after its comma");
    host = Trim(std::u16string_view(source).substr(0, comma));
  }

  // The local server goes by the loopback name: there is no shared memory here.
  const size_t backslash = host.find(u'\\');
  const std::u16string_view machine = std::u16string_view(host).substr(0, backslash);
  // An empty machine name, "." or "(local)" becomes localhost, keeping the instance part:
  // "\SQLEXPRESS" gives "localhost\SQLEXPRESS", and an empty Data Source gives "localhost".
  if (machine.empty() || machine == u"." || SameText(machine, u"(local)"))
    host = u"localhost" + (backslash == WideString::npos ? WideString() : host.substr(backslash));

  if (!port)
    return WideToUtf8(host);
  // A port names the server on its own; the instance's name no longer matters.
  WideString bare = host.substr(0, host.find(u'\\'));
  // A host containing ':' is bracketed so the port's ':' stays apart, unless it is already
  // bracketed.
  if (bare.find(u':') != WideString::npos && bare.front() != u'[')
    bare = u"[" + bare + u"]";
  return WideToUtf8(bare) + ":" + IntToStr(*port);
}
