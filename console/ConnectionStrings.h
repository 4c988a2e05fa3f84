// The two forms of connection string the console opens through the SQLOLEDB.1 provider.
//
// Thread: stateless, any thread.
#pragma once

#include "SysUtils.h"

// The SQL-login connection string: seven pairs joined by ";" in this order: Provider=SQLOLEDB.1,
// Persist Security Info=True (so the string an opened connection reports keeps the password),
// Connect Timeout=30, Data Source=<server>, Initial Catalog=master, User ID=<user>,
// Password=<password>, with no blank around any separator and no ";" at the end.
//
// The three texts are the raw field texts (GBK); each is trimmed of its leading and trailing
// bytes of code 32 or below, then written as QuoteOleDbValue (ConnectionString.h) writes it: a
// value holding ";", "'" or '"', or starting with "=", in double quotes when it holds no '"',
// else in single quotes when it holds no "'", else in double quotes with each '"' doubled. An
// empty value leaves "key=" standing.
// The result is 8-bit text; convert it with AnsiToWide where a UTF-16 string is needed.
// Raises nothing.
AnsiString SqlLoginConnectionString(const AnsiString& server, const AnsiString& user,
                                    const AnsiString& password);

// The integrated-security connection string: logs in with the account the program runs under
// and names no server, so the provider picks its default one.
extern const WideString kIntegratedSecurityConnectionString;
