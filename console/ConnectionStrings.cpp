#include "ConnectionStrings.h"

#include <string_view>

namespace {

// GBK trail bytes start at 0x40, so none of these can be the second byte of a character.
// A leading "=" is quoted too: right after the key's "=" it would read as "==", an escaped "="
// inside the key, and the pair could not be parsed at all.
bool NeedsQuoting(std::string_view value) {
  return value.find_first_of(";'\"") != std::string_view::npos ||
         (!value.empty() && value.front() == '=');
}

AnsiString QuotedValue(const AnsiString& value) {
  if (!NeedsQuoting(value))
    return value;
  if (value.find('"') == AnsiString::npos)
    return "\"" + value + "\"";
  if (value.find('\'') == AnsiString::npos)
    return "'" + value + "'";
  AnsiString quoted = "\"";
  for (char c : value) {
    quoted += c;
    if (c == '"')
      quoted += '"';
  }
  return quoted + "\"";
}

AnsiString Pair(std::string_view key, const AnsiString& value) {
  return AnsiString(key) + "=" + QuotedValue(value);
}

}  // namespace

const WideString kIntegratedSecurityConnectionString =
    u"Provider=SQLOLEDB.1;Integrated Security=SSPI;Persist Security Info=False;"
    u"Initial Catalog=master";

AnsiString SqlLoginConnectionString(const AnsiString& server, const AnsiString& user,
                                    const AnsiString& password) {
  return Pair("Provider", "SQLOLEDB.1") + ";" + Pair("Persist Security Info", "True") + ";" +
         Pair("Connect Timeout", "30") + ";" + Pair("Data Source", Trim(server)) + ";" +
         Pair("Initial Catalog", "master") + ";" + Pair("User ID", Trim(user)) + ";" +
         Pair("Password", Trim(password));
}
