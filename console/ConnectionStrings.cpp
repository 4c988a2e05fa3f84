#include "ConnectionStrings.h"

#include <string_view>

#include "CodePage.h"
#include "ConnectionString.h"

namespace {

// The layer's rule, so that the string the console builds and the one an opened connection
// reports quote alike. GBK to UTF-16 and back is lossless for any bytes (CodePage.h).
AnsiString Pair(std::string_view key, const AnsiString& value) {
  return AnsiString(key) + "=" + WideToAnsi(QuoteOleDbValue(AnsiToWide(value)));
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
