/*
 * Keeps the server's list of databases and their files, stored in a tab-separated text catalogue
 * under the data folder, and creates or deletes the host files behind them. The constructor first
 * adds the four built-in system databases, making any missing files, and then loads user databases
 * from the catalogue, so system entries always come first and are never written back. Create, Drop
 * and CommitRestore change the list in memory, call Persist, and undo the in-memory change if the
 * write fails. A per-name activity map counts sessions and backups and marks restores, so Drop and
 * restores can refuse a database that is in use.
 */
#include "Catalog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <system_error>

#include "FileIo.h"
#include "Text.h"

namespace standin {
namespace {

namespace fs = std::filesystem;

constexpr char kCatalogHeader[] = "corvan-standin catalogue 1";
constexpr char kFileMagic[] = "CORVAN-STANDIN DATABASE FILE\n";

struct SystemDatabase {
  int32_t dbid;
  const char16_t* name;
  const char16_t* dataLogical;
  const char16_t* dataFile;
  const char16_t* logLogical;
  const char16_t* logFile;
};

constexpr SystemDatabase kSystemDatabases[] = {
    {1, u"master", u"master", u"master.mdf", u"mastlog", u"mastlog.ldf"},
    {2, u"tempdb", u"tempdev", u"tempdb.mdf", u"templog", u"templog.ldf"},
    {3, u"model", u"modeldev", u"model.mdf", u"modellog", u"modellog.ldf"},
    {4, u"msdb", u"MSDBData", u"MSDBData.mdf", u"MSDBLog", u"MSDBLog.ldf"},
};

// Catalogue fields are UTF-8 with tab, line breaks, "%" and control bytes percent-encoded.
std::string Encode(std::u16string_view text) {
  // Each byte of the UTF-8 form is checked on its own, so multi-byte characters pass through
  // unchanged; a tab (0x09) becomes "%09" and "%" becomes "%25".
  std::string out;
  for (char c : ToUtf8(text)) {
    const auto b = static_cast<uint8_t>(c);
    if (b < 0x20 || b == '%' || b == 0x7F) {
      static const char kHex[] = "0123456789ABCDEF";
      out.push_back('%');
      out.push_back(kHex[b >> 4]);
      out.push_back(kHex[b & 15]);
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::u16string Decode(std::string_view text) {
  std::string bytes;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A "%" counts as an escape only when at least two characters follow it; a "%" nearer the end
    // is copied as a literal byte.
    if (text[i] == '%' && i + 2 < text.size()) {
      bytes.push_back(
          static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16)));
      i += 2;
    } else {
      bytes.push_back(text[i]);
    }
  }
  return FromUtf8(bytes);
}

// An empty line yields one empty part, and "a\tb\t" yields "a", "b" and "", so parts[0] always
// exists for callers.
std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    std::size_t tab = line.find('\t', start);
    parts.push_back(line.substr(start, tab - start));
    if (tab == std::string::npos) {
      return parts;
    }
    start = tab + 1;
  }
}

std::system_error LastError(const std::string& what) {
  return std::system_error(errno, std::generic_category(), what);
}

// The folder part of a client path, as the client wrote it, for "default" log file names.
std::u16string FolderOf(std::u16string_view physical) {
  // The folder keeps its trailing separator, so "C:\db\x.mdf" gives "C:\db\"; a bare name gives an
  // empty folder and the log file lands beside the data file under the data folder.
  const std::size_t cut = physical.find_last_of(u"/\\");
  return cut == std::u16string_view::npos ? std::u16string()
                                          : std::u16string(physical.substr(0, cut + 1));
}

}  // namespace

void CreateDatabaseFile(const fs::path& path, std::u16string_view database,
                        const DatabaseFile& file, uint64_t size) {
  // O_EXCL makes creation fail if the file already exists, so an existing file is never
  // overwritten.
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kOwnerOnly);
  if (fd < 0) {
    throw LastError(path.string());
  }
  std::string header = kFileMagic;
  header += "database: " + ToUtf8(database) + "\n";
  header += "logical name: " + ToUtf8(file.logicalName) + "\n";
  header += std::string("type: ") + (file.type == 'L' ? "log" : "data") + "\n";
  // The header is padded with zero bytes to one page, or cut to the requested size when that is
  // smaller than a page.
  header.resize(std::min<uint64_t>(kPageSize, size), '\0');
  // ftruncate then extends the file to the full size after the header page.
  const bool ok =
      WriteAll(fd, header.data(), header.size()) && ftruncate(fd, static_cast<off_t>(size)) == 0;
  const int saved = errno;
  close(fd);
  if (!ok) {
    // A half-written file is removed, and errno is restored afterwards because close and unlink
    // may change it before it is reported.
    unlink(path.c_str());
    errno = saved;
    throw LastError(path.string());
  }
}

Catalog::Catalog(fs::path dataDir) : dataDir_(std::move(dataDir)), partials_(dataDir_ / "partial") {
  // Owner-only folders for backup devices, the default base for relative backup paths.
  CreateOwnerOnlyFolders(dataDir_ / "backup");
  catalogFile_ = dataDir_ / "catalog.txt";
  // System databases must come before Load: Persist skips them, so the catalogue holds only user
  // databases.
  EnsureSystemDatabases();
  Load();
}

namespace {

// A NUL would end the name at the system call and so name another file: it becomes "?".
fs::path HostPath(std::u16string_view name, const fs::path& base) {
  std::u16string text(name);
  // Backslashes become slashes, so a client path such as "sub\a.mdf" maps to dataDir/sub/a.mdf,
  // while an absolute path is kept as written.
  std::replace(text.begin(), text.end(), u'\\', u'/');
  std::replace(text.begin(), text.end(), u'\0', u'?');
  fs::path p(ToUtf8(text));
  return p.is_absolute() ? p : base / p;
}

}  // namespace

fs::path Catalog::ResolveFile(std::u16string_view physicalName) const {
  return HostPath(physicalName, dataDir_);
}

fs::path Catalog::ResolveBackup(std::u16string_view device) const {
  return HostPath(device, dataDir_ / "backup");
}

bool Catalog::IsDatabaseFile(const fs::path& path) const {
  std::lock_guard lock(mutex_);
  for (const Database& db : databases_) {
    for (const DatabaseFile& f : db.files) {
      std::error_code ec;
      const fs::path file = ResolveFile(f.physicalName);
      // A textual match is tried first; fs::equivalent also catches links and other spellings of
      // the same file, and its error code makes a missing file simply not match.
      if (file == path || fs::equivalent(file, path, ec)) {
        return true;
      }
    }
  }
  return false;
}

void Catalog::EnsureSystemDatabases() {
  for (const SystemDatabase& s : kSystemDatabases) {
    Database db;
    db.dbid = s.dbid;
    db.name = s.name;
    db.system = true;
    db.files = {{s.dataLogical, s.dataFile, 'D'}, {s.logLogical, s.logFile, 'L'}};
    for (const DatabaseFile& f : db.files) {
      const fs::path path = ResolveFile(f.physicalName);
      // Only missing files are created, so existing system files keep their contents across
      // restarts.
      if (!fs::exists(path)) {
        CreateDatabaseFile(path, db.name, f, kNewFileSize);
      }
    }
    databases_.push_back(std::move(db));
  }
}

void Catalog::Load() {
  std::ifstream in(catalogFile_, std::ios::binary);
  // A missing catalogue means no user databases yet and is not an error.
  if (!in) {
    return;
  }
  std::string line;
  if (!std::getline(in, line) || line != kCatalogHeader) {
    throw std::runtime_error(catalogFile_.string() + " is not a catalogue of corvan-standin");
  }
  Database* current = nullptr;
  int lineNumber = 1;
  while (std::getline(in, line)) {
    ++lineNumber;
    if (line.empty()) {
      continue;
    }
    const std::vector<std::string> parts = SplitTabs(line);
    try {
      // Each "database" line starts a new entry; the following "file" lines attach to it through
      // current, which stays valid because no other database is added before the next "database"
      // line.
      if (parts[0] == "database" && parts.size() == 3) {
        Database db;
        db.dbid = std::stoi(parts[1]);
        db.name = Decode(parts[2]);
        databases_.push_back(std::move(db));
        current = &databases_.back();
        continue;
      }
      if (parts[0] == "file" && parts.size() == 4 && current &&
          (parts[1] == "D" || parts[1] == "L")) {
        current->files.push_back({Decode(parts[2]), Decode(parts[3]), parts[1][0]});
        continue;
      }
    } catch (const std::exception&) {
    }
    throw std::runtime_error(catalogFile_.string() + ":" + std::to_string(lineNumber) +
                             ": unreadable line");
  }
}

void Catalog::Persist() {
  std::string text = std::string(kCatalogHeader) + "\n";
  for (const Database& db : databases_) {
    if (db.system) {
      continue;
    }
    text += "database\t" + std::to_string(db.dbid) + "\t" + Encode(db.name) + "\n";
    for (const DatabaseFile& f : db.files) {
      text += std::string("file\t") + f.type + "\t" + Encode(f.logicalName) + "\t" +
              Encode(f.physicalName) + "\n";
    }
  }
  // Writing to a ".new" file, syncing it and renaming it over the catalogue means a crash leaves
  // either the old or the new catalogue, never a partial one.
  const fs::path temp = catalogFile_.string() + ".new";
  int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, kOwnerOnly);
  if (fd < 0) {
    throw LastError(temp.string());
  }
  // A file left by an interrupted write keeps its old mode through O_CREAT.
  const bool ok =
      fchmod(fd, kOwnerOnly) == 0 && WriteAll(fd, text.data(), text.size()) && fsync(fd) == 0;
  const int saved = errno;
  close(fd);
  if (!ok || rename(temp.c_str(), catalogFile_.c_str()) != 0) {
    if (ok) {
      errno = saved;
    }
    unlink(temp.c_str());
    throw std::system_error(ok ? errno : saved, std::generic_category(), catalogFile_.string());
  }
  // The folder is synced so the rename itself survives a crash.
  SyncFolder(dataDir_);
}

Catalog::ActivityEntry::ActivityEntry(std::map<std::u16string, Activity>& map,
                                      std::u16string_view name)
    : map_(map), it_(map.try_emplace(UpperCase(name)).first) {}

Catalog::ActivityEntry::~ActivityEntry() {
  // The record is erased once idle, so the map only keeps names that have users, backups or a
  // restore in progress.
  if (it_->second.Idle()) {
    map_.erase(it_);
  }
}

// The caller must hold mutex_; the returned pointer is valid only until databases_ changes.
Database* Catalog::FindLocked(std::u16string_view name) {
  for (Database& db : databases_) {
    if (EqualsNoCase(db.name, name)) {
      return &db;
    }
  }
  return nullptr;
}

std::vector<Database> Catalog::List() const {
  std::lock_guard lock(mutex_);
  std::vector<Database> list = databases_;
  // Order by dbid, since Drop's rollback can put a database back at the end of databases_.
  std::sort(list.begin(), list.end(),
            [](const Database& a, const Database& b) { return a.dbid < b.dbid; });
  return list;
}

std::optional<Database> Catalog::Find(std::u16string_view name) const {
  std::lock_guard lock(mutex_);
  for (const Database& db : databases_) {
    if (EqualsNoCase(db.name, name)) {
      return db;
    }
  }
  return std::nullopt;
}

std::u16string Catalog::EnterDatabase(std::u16string_view name) {
  std::lock_guard lock(mutex_);
  Database* db = FindLocked(name);
  ActivityEntry a(activity_, name);
  // A database being restored is reported as missing, just like one that does not exist.
  if (!db || a->restoring) {
    throw StatementError{{msg::DatabaseDoesNotExist(name)}, true};
  }
  ++a->users;
  // Returns the catalogue's spelling of the name, not the caller's.
  return db->name;
}

void Catalog::LeaveDatabase(std::u16string_view name) {
  std::lock_guard lock(mutex_);
  ActivityEntry a(activity_, name);
  // The count stops at zero, so an extra leave does no harm.
  if (a->users > 0) {
    --a->users;
  }
}

int32_t Catalog::NextDbIdLocked() const {
  // User ids start at 5, after the four system ids; with ids 1 to 4 and 7 in use the next id is 8.
  int32_t next = 5;
  for (const Database& db : databases_) {
    next = std::max(next, db.dbid + 1);
  }
  return next;
}

void Catalog::Create(const CreateDatabaseStatement& create) {
  std::lock_guard lock(mutex_);
  // The temporary entry is erased again at the end of this statement if it is idle.
  if (FindLocked(create.database) || ActivityEntry(activity_, create.database)->restoring) {
    throw StatementError{{msg::DatabaseExists(create.database)}};
  }
  Database db;
  db.dbid = NextDbIdLocked();
  db.name = create.database;
  for (const FileSpec& spec : create.dataFiles) {
    db.files.push_back({spec.logicalName.value_or(create.database), spec.fileName, 'D'});
  }
  // With no data file given, one named after the database is made, e.g. "sales.mdf".
  if (db.files.empty()) {
    db.files.push_back({create.database, create.database + u".mdf", 'D'});
  }
  for (const FileSpec& spec : create.logFiles) {
    db.files.push_back({spec.logicalName.value_or(create.database + u"_log"), spec.fileName, 'L'});
  }
  // The default log sits in the folder of the first data file, e.g. "C:\db\sales_log.ldf".
  if (create.logFiles.empty()) {
    db.files.push_back({create.database + u"_log",
                        FolderOf(db.files.front().physicalName) + create.database + u"_log.ldf",
                        'L'});
  }
  // Logical names must be unique ignoring case; each file is compared with every earlier one.
  for (std::size_t i = 0; i < db.files.size(); ++i) {
    for (std::size_t j = 0; j < i; ++j) {
      if (EqualsNoCase(db.files[i].logicalName, db.files[j].logicalName)) {
        throw StatementError{{msg::LogicalNameInUse(db.files[i].logicalName)}};
      }
    }
  }

  std::vector<fs::path> created;
  auto rollBack = [&created] {
    for (const fs::path& p : created) {
      unlink(p.c_str());
    }
  };
  // Files are created in order and recorded, so rollBack can delete exactly those already made
  // when a later one fails.
  for (const DatabaseFile& f : db.files) {
    const fs::path path = ResolveFile(f.physicalName);
    std::error_code ec;
    if (fs::exists(path, ec)) {
      rollBack();
      throw StatementError{{msg::FileExists(f.physicalName), msg::CreateDatabaseFailed()}};
    }
    try {
      CreateDatabaseFile(path, db.name, f, kNewFileSize);
    } catch (const std::system_error& e) {
      rollBack();
      throw StatementError{
          {msg::CreateFileFailed(e.code().value(), f.physicalName), msg::CreateDatabaseFailed()}};
    }
    created.push_back(path);
  }
  databases_.push_back(db);
  try {
    // If the catalogue cannot be written, the new entry and its files are removed, so memory,
    // catalogue and disk agree.
    Persist();
  } catch (const std::system_error& e) {
    databases_.pop_back();
    rollBack();
    throw StatementError{
        {msg::CreateFileFailed(e.code().value(), u"catalog.txt"), msg::CreateDatabaseFailed()}};
  }
}

void Catalog::Drop(std::u16string_view name) {
  std::lock_guard lock(mutex_);
  Database* db = FindLocked(name);
  ActivityEntry a(activity_, name);
  if (!db || a->restoring) {
    throw StatementError{{msg::CannotDropMissing(name)}};
  }
  if (db->system) {
    throw StatementError{{msg::CannotDropSystem(db->name)}};
  }
  if (a->users > 0 || a->backups > 0) {
    throw StatementError{{msg::DatabaseInUse(db->name)}};
  }
  const Database removed = *db;
  // The catalogue is rewritten before any file is deleted, so a failed write can put the entry
  // back with its files intact.
  databases_.erase(databases_.begin() + (db - databases_.data()));
  try {
    Persist();
  } catch (const std::system_error& e) {
    databases_.push_back(removed);
    throw StatementError{
        {msg::CannotDeleteFile(FromUtf8(catalogFile_.string()), e.code().value())}};
  }
  for (const DatabaseFile& f : removed.files) {
    // Deletion errors are ignored; the database is already gone from the catalogue.
    unlink(ResolveFile(f.physicalName).c_str());
  }
}

Database Catalog::BeginBackup(std::u16string_view name) {
  std::lock_guard lock(mutex_);
  Database* db = FindLocked(name);
  ActivityEntry a(activity_, name);
  if (!db || a->restoring) {
    throw StatementError{
        {msg::DatabaseDoesNotExist(name), msg::TerminatingAbnormally(u"BACKUP DATABASE")}};
  }
  // tempdb exists but cannot be backed up.
  if (EqualsNoCase(db->name, u"tempdb")) {
    throw StatementError{{msg::TempdbNotAllowed(), msg::TerminatingAbnormally(u"BACKUP DATABASE")}};
  }
  // Each successful BeginBackup needs a matching EndBackup, or Drop and restores stay blocked.
  ++a->backups;
  return *db;
}

void Catalog::EndBackup(std::u16string_view name) {
  std::lock_guard lock(mutex_);
  ActivityEntry a(activity_, name);
  if (a->backups > 0) {
    --a->backups;
  }
}

std::optional<Database> Catalog::BeginRestore(std::u16string_view name,
                                              std::u16string_view sessionDatabase) {
  std::lock_guard lock(mutex_);
  Database* db = FindLocked(name);
  ActivityEntry a(activity_, name);
  const SqlError terminating = msg::TerminatingAbnormally(u"RESTORE DATABASE");
  // System databases are refused before any other check.
  if (db && db->system) {
    if (EqualsNoCase(db->name, u"tempdb")) {
      throw StatementError{{msg::TempdbNotAllowed(), terminating}};
    }
    throw StatementError{{msg::MasterNeedsSingleUser(), terminating}};
  }
  if (EqualsNoCase(sessionDatabase, name)) {
    throw StatementError{{msg::InUseBySession(name), terminating}};
  }
  if (a->restoring || a->users > 0 || a->backups > 0) {
    throw StatementError{{msg::ExclusiveAccess(), terminating}};
  }
  // The flag makes the name look missing to other sessions and blocks Create from reusing it until
  // EndRestore clears it.
  a->restoring = true;
  if (!db) {
    // An empty result means the restore creates a new database.
    return std::nullopt;
  }
  return *db;
}

void Catalog::CommitRestore(Database restored) {
  std::lock_guard lock(mutex_);
  Database* old = FindLocked(restored.name);
  std::vector<DatabaseFile> oldFiles;
  std::optional<Database> previous;
  if (old) {
    previous = *old;
    // Replacing an existing database keeps its dbid and its spelling of the name.
    restored.dbid = old->dbid;
    restored.name = old->name;
    oldFiles = old->files;
    *old = restored;
  } else {
    restored.dbid = NextDbIdLocked();
    databases_.push_back(restored);
  }
  try {
    Persist();
  } catch (const std::system_error& e) {
    if (previous) {
      *FindLocked(restored.name) = *previous;
    } else {
      databases_.pop_back();
    }
    throw StatementError{
        {msg::TargetValidationFailed(e.code().value(), FromUtf8(catalogFile_.string())),
         msg::TerminatingAbnormally(u"RESTORE DATABASE")}};
  }
  // Old files are deleted only after the catalogue is written, and only when the restored set does
  // not reuse the same path.
  for (const DatabaseFile& f : oldFiles) {
    const fs::path path = ResolveFile(f.physicalName);
    bool reused = false;
    for (const DatabaseFile& n : restored.files) {
      reused = reused || ResolveFile(n.physicalName) == path;
    }
    if (!reused) {
      unlink(path.c_str());
    }
  }
}

void Catalog::EndRestore(std::u16string_view name) {
  std::lock_guard lock(mutex_);
  // This clears the flag whether or not the restore was committed.
  ActivityEntry(activity_, name)->restoring = false;
}

void Catalog::SeedDemo() {
  std::lock_guard lock(mutex_);
  if (FindLocked(u"demo")) {
    return;
  }
  Database db;
  db.dbid = NextDbIdLocked();
  db.name = u"demo";
  // The console's own naming (name_data / name_Log), so that its restore of a demo backup
  // finds the logical names it moves.
  db.files = {{u"demo_data", u"demo_data.mdf", 'D'}, {u"demo_Log", u"demo_Log.ldf", 'L'}};
  constexpr uint64_t kSizes[] = {6ull << 20, 2ull << 20};
  // A fixed seed gives the same demo bytes on every run.
  std::mt19937_64 random(20261215);
  for (std::size_t i = 0; i < db.files.size(); ++i) {
    const fs::path path = ResolveFile(db.files[i].physicalName);
    std::error_code ignored;
    // Old demo files are removed first because CreateDatabaseFile refuses to overwrite existing
    // files.
    fs::remove(path, ignored);
    CreateDatabaseFile(path, db.name, db.files[i], kSizes[i]);
    // Rows of an order table after the header page, so the demo's backup carries real bytes.
    std::ofstream out(path, std::ios::binary | std::ios::in | std::ios::out);
    out.seekp(static_cast<std::streamoff>(kPageSize));
    std::string page;
    // Every page after the header is filled with text rows until less than 64 bytes of room
    // remain, then padded with spaces to exactly one page.
    for (uint64_t at = kPageSize; at < kSizes[i]; at += kPageSize) {
      page.clear();
      while (page.size() + 64 < kPageSize) {
        page += "order " + std::to_string(random() % 1000000) + " customer " +
                std::to_string(random() % 5000) + " amount " + std::to_string(random() % 100000) +
                "\n";
      }
      page.resize(kPageSize, ' ');
      out.write(page.data(), static_cast<std::streamsize>(page.size()));
    }
    // Stream errors are checked once after all pages have been written.
    if (!out) {
      throw std::runtime_error("cannot write " + path.string());
    }
  }
  databases_.push_back(db);
  Persist();
}

}  // namespace standin
