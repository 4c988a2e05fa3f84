// The list of SQL Server servers this workstation knows by name, in place of the server-listing
// automation object: the servers named in FreeTDS's configuration files, which are the names
// the database layer can open without a host and port. Nothing is sent over the network.
//
// Files, in the order FreeTDS reads them: the file named by FREETDSCONF, then the user's
// ~/.freetds.conf, then the system file. Every section but [global] names a server; a name met
// again in a later file (compared without regard to ASCII case) is listed once, where FreeTDS
// would find it first.
//
// Thread: any thread; the objects hold no shared state.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "SysUtils.h"

// The configuration files to read; an empty path or a file that does not exist is passed over.
struct FreeTdsConfigFiles {
  std::string fromEnvironment;  // $FREETDSCONF
  std::string user;             // $HOME/.freetds.conf
  std::string system;           // the system file FreeTDS was built with
  // The three paths as FreeTDS finds them now.
  static FreeTdsConfigFiles Current();
};

// Names as reported: 8-bit text in the system code page, untrimmed, in the files' order.
class TNameList {
 public:
  explicit TNameList(std::vector<AnsiString> names) : names_(std::move(names)) {}
  int Count() const { return static_cast<int>(names_.size()); }
  // index counts from 1; outside 1..Count() raises ERangeError.
  AnsiString Item(int index) const;

 private:
  std::vector<AnsiString> names_;
};

class TSqlServerApplication {
 public:
  // Records where the configuration lies; reads nothing yet and never raises.
  explicit TSqlServerApplication(FreeTdsConfigFiles files = FreeTdsConfigFiles::Current())
      : files_(std::move(files)) {}
  // Reads the files now. A file that exists but cannot be read (no permission, a folder, a read
  // error) raises EInOutError naming it, so that no partial list is taken for the whole.
  TNameList ListAvailableSQLServers() const;

 private:
  FreeTdsConfigFiles files_;
};

// The server-listing object as the console creates it; never fails on this platform, where
// FreeTDS stands in for the listing service.
std::unique_ptr<TSqlServerApplication> CreateSqlServerApplication();
