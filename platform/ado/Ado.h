// The database layer in one include: the thread's error object and EOleException
// (ComError.h), the connection and its result sets (AdoConnection.h), the data components
// (AdoComponents.h). Connection strings are those of the OLE DB provider SQLOLEDB
// (ConnectionString.h).
#pragma once

#include "AdoComponents.h"
#include "AdoConnection.h"
#include "ComError.h"
