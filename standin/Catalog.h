// The server's databases: the four system databases and the user databases recorded in the
// data folder's catalogue, each with real data and log files at their physical paths.
//
// The catalogue file (<data>/catalog.txt) is replaced atomically (written beside, flushed,
// renamed), so a crash leaves the old or the new list, never a torn one. It and the database
// files are owner-only, as are the folders it makes when missing (the data folder and its
// parents, "backup", "partial").
//
// Thread: every method may be called from any session thread; one mutex guards the list and the
// per-database activity counts. Failure: the constructor throws std::runtime_error when the data
// folder cannot be prepared; statement operations throw StatementError carrying the server's
// messages.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Messages.h"
#include "PartialFiles.h"
#include "SqlAst.h"

namespace standin {

struct DatabaseFile {
  std::u16string logicalName;
  // As the client wrote it; resolved to a host path by Catalog::ResolveFile.
  std::u16string physicalName;
  char type = 'D';  // 'D' data, 'L' log
};

struct Database {
  int32_t dbid = 0;
  std::u16string name;
  std::vector<DatabaseFile> files;
  bool system = false;
};

// Size of a data or log file that CREATE DATABASE makes (the model database's 8 MB); the files
// are sparse, so an empty database costs no disk space.
constexpr uint64_t kNewFileSize = 8ull << 20;
constexpr uint64_t kPageSize = 8192;

class Catalog {
 public:
  explicit Catalog(std::filesystem::path dataDir);

  const std::filesystem::path& DataDir() const { return dataDir_; }
  // The record of partial files in progress, in the data folder.
  PartialFiles& Partials() { return partials_; }
  // Host path of a database file or backup device as a client names it: "\" separates folders
  // as "/" does (as SQL Server on Linux reads paths), and a relative name lies in the data folder
  // (database files) or in its "backup" folder (backup devices).
  std::filesystem::path ResolveFile(std::u16string_view physicalName) const;
  std::filesystem::path ResolveBackup(std::u16string_view device) const;

  // True when `path` is a data or log file of one of the databases.
  bool IsDatabaseFile(const std::filesystem::path& path) const;

  // In dbid order, system databases first.
  std::vector<Database> List() const;
  std::optional<Database> Find(std::u16string_view name) const;

  // A session's current database: counted so that DROP and RESTORE refuse a database in use.
  // EnterDatabase throws 911 for a missing database (and refuses one being restored).
  std::u16string EnterDatabase(std::u16string_view name);
  void LeaveDatabase(std::u16string_view name);

  void Create(const CreateDatabaseStatement& create);
  // A database in use by any session, the dropping one included, is refused (3702).
  void Drop(std::u16string_view name);

  // A backup reads the files while the database stays usable; it cannot be dropped or restored
  // meanwhile. BeginBackup throws 911 for a missing database.
  Database BeginBackup(std::u16string_view name);
  void EndBackup(std::u16string_view name);

  // A restore owns the name until EndRestore: no USE, backup, drop or other restore of it.
  // `sessionDatabase`: the restoring session's own database (3102 when it is the one restored).
  // Returns the database that is there now, if any.
  std::optional<Database> BeginRestore(std::u16string_view name,
                                       std::u16string_view sessionDatabase);
  // Records `restored` (files already in place) in place of the old entry; the old entry's files
  // that the new one does not reuse are deleted.
  void CommitRestore(Database restored);
  void EndRestore(std::u16string_view name);

  // Creates the demo database "demo" (a few MB of real data) unless it exists.
  void SeedDemo();

 private:
  struct Activity {
    int users = 0;
    int backups = 0;
    bool restoring = false;
    bool Idle() const { return users == 0 && backups == 0 && !restoring; }
  };
  // The entry of one name for the length of a call; an idle entry is dropped at the end, so
  // names that were only asked about leave nothing behind.
  class ActivityEntry {
   public:
    ActivityEntry(std::map<std::u16string, Activity>& map, std::u16string_view name);
    ~ActivityEntry();
    Activity* operator->() { return &it_->second; }

   private:
    std::map<std::u16string, Activity>& map_;
    std::map<std::u16string, Activity>::iterator it_;
  };

  Database* FindLocked(std::u16string_view name);
  void Persist();
  void Load();
  void EnsureSystemDatabases();
  int32_t NextDbIdLocked() const;

  std::filesystem::path dataDir_;
  PartialFiles partials_;
  std::filesystem::path catalogFile_;
  mutable std::mutex mutex_;
  std::vector<Database> databases_;
  std::map<std::u16string, Activity> activity_;  // by upper-case name
};

// Writes the header page of a database file and sizes it to `size` bytes (sparse). Throws
// std::system_error.
void CreateDatabaseFile(const std::filesystem::path& path, std::u16string_view database,
                        const DatabaseFile& file, uint64_t size);

}  // namespace standin
