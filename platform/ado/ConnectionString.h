// Connection strings of the OLE DB provider SQLOLEDB: reading them, writing the completed form
// an opened connection reports, and turning a data source into the server name FreeTDS takes.
//
// Syntax: pairs "key=value" separated by ";". Keys are compared without regard to ASCII case
// and blanks around keys and values are dropped; "==" inside a key stands for "=". A value may be
// enclosed in double or single quotation marks, inside which ";" and the other quotation mark
// are plain and the enclosing mark is written twice. When a key appears twice, the last wins.
//
// Thread: stateless; any thread.
// Failure: every reading function raises EOleException (ComError.h) with a text that names the
// fault by a key's name or a character position, never by a value or other text of the string
// (which may hold a password).
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "SysUtils.h"

// The pairs in the order written, keys and values as they stand after unquoting.
std::vector<std::pair<WideString, WideString>> ParseOleDbString(std::u16string_view text);

// value in the form it takes after "key=" in a connection string, such that ParseOleDbString
// reads back exactly value, whatever it holds: unchanged unless it holds ";" or a quotation
// mark, starts with "=", or starts or ends with a character of code 32 or below; then enclosed in
// double quotation marks when it holds none, else in single quotation marks when it holds no
// single one, else in double quotation marks with each double one written twice. The one rule of
// every writer of these strings in the program.
WideString QuoteOleDbValue(std::u16string_view value);

// What a SQLOLEDB string says, with the provider's defaults for what it leaves out.
struct SqlOleDbSettings {
  // Reads text; raises for a syntax fault, a provider other than SQLOLEDB or SQLOLEDB.1 (or
  // none), or a value the key cannot take (a time-out that is not a whole number, ...).
  static SqlOleDbSettings Parse(std::u16string_view text);

  // The string an opened connection reports: Provider; then Integrated Security and Persist
  // Security Info, or Password (only when persisting), Persist Security Info and User ID; then
  // Initial Catalog, Data Source and Connect Timeout where the string gave them; then the
  // provider's own keys with their values. workstation fills Workstation ID when the string gave
  // none. Values are quoted as QuoteOleDbValue does.
  WideString Reported(const WideString& workstation) const;

  // Presence of the keys whose absence differs from an empty value in the reported form.
  bool hasDataSource = false;
  bool hasInitialCatalog = false;
  bool hasUserId = false;
  bool hasPassword = false;
  bool hasConnectTimeout = false;

  WideString dataSource;
  WideString initialCatalog;
  WideString userId;
  WideString password;
  // Integrated Security=SSPI: a Kerberos login in place of user and password.
  bool integratedSecurity = false;
  bool persistSecurityInfo = false;
  // Seconds; 0 waits as long as the network takes.
  int connectTimeout = 15;
  int packetSize = 4096;
  // Empty: the workstation's host name.
  WideString workstationId;
  // True is refused when the connection opens: the client library cannot demand it per login.
  bool useEncryptionForData = false;
  // Provider keys this platform has no use for, kept as written for the reported form.
  WideString useProcedureForPrepare = u"1";
  WideString autoTranslate = u"True";
  WideString tagWithColumnCollation = u"False";
};

// The server name handed to FreeTDS for a data source as operators write it: "host",
// "host,port" and "tcp:host,port" become "host" / "host:port"; "host\instance" stays (FreeTDS
// asks the server's browser service for the port); "(local)", "." and empty mean "localhost"; a
// name of FreeTDS's configuration passes unchanged. Raises for the other protocols (named
// pipes, shared memory) and for a port that is not a number from 1 to 65535.
std::string FreeTdsServerName(std::u16string_view dataSource);
