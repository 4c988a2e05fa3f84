// BACKUP DATABASE, RESTORE DATABASE, RESTORE FILELISTONLY and RESTORE VERIFYONLY.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <random>
#include <system_error>

#include "BackupMedia.h"
#include "Executor.h"
#include "Log.h"
#include "SqlAst.h"
#include "Text.h"

namespace standin {

// The database a restore makes, and the host path of each of its files.
struct RestorePlan {
  // The database as the catalog records it once the restore is committed: the restored name and,
  // for each file, its logical name, its physical name after MOVE, and its type.
  Database restored;
  // Host paths in the order of restored.files and of the set's files, so index i names the same
  // file in all three.
  std::vector<std::filesystem::path> targets;
};

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Bounds on the size of one read in Copy: 64 KiB to 1 MiB.
constexpr uint64_t kMaxChunk = 1u << 20;
constexpr uint64_t kMinChunk = 64u << 10;

// A read of a source file failed (errno), as opposed to a write of the target.
struct ReadFailure {
  // Thrown by Copy so that callers can name the source, the backup device or a database file,
  // while target writes throw std::system_error.
  int errnum;
};

// Wall-clock time, stored as the set's creation time; elapsed times use the steady clock instead.
int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

uint64_t Pages(uint64_t bytes) {
  // Rounds up, so a one-byte file counts as one page and an empty file as none.
  return (bytes + kPageSize - 1) / kPageSize;
}

SqlError Finished(std::u16string_view operation, uint64_t pages, Clock::duration elapsed) {
  // At least 1 ms, so a very fast statement never divides by zero.
  const int64_t ms =
      std::max<int64_t>(1, std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
  // MB/sec with three decimals, from bytes and milliseconds.
  const uint64_t rate = static_cast<uint64_t>(static_cast<double>(pages * kPageSize) / 1048576.0 *
                                                  1000.0 / static_cast<double>(ms) * 1000.0 +
                                              0.5);
  return msg::SuccessfullyProcessed(operation, pages, ms, rate);
}

// Opens a backup device for reading, turning failures into the server's messages.
Media OpenMedia(const fs::path& path, std::u16string_view device, std::u16string_view operation) {
  try {
    Media media = ReadMedia(path);
    // A media holding only its header is reported the same way as a malformed file.
    if (media.sets.empty()) {
      throw MediaError(0, "no backup set");
    }
    return media;
  } catch (const MediaError& e) {
    // A nonzero errno means the device could not be opened or read; zero means its contents are
    // malformed.
    if (e.Errno() != 0) {
      throw StatementError{{msg::CannotOpenBackupDevice(device, e.Errno(), DeviceAccess::kOpen),
                            msg::TerminatingAbnormally(operation)}};
    }
    throw StatementError{
        {msg::MediaIncorrectlyFormed(device), msg::TerminatingAbnormally(operation)}};
  }
}

// RESTORE FILELISTONLY's result set, column for column as SQL Server documents it.
const std::vector<ColumnSpec>& FileListColumns() {
  // Built on first use and shared by every later call; FileListRow must give its values in exactly
  // this order.
  static const std::vector<ColumnSpec> columns = {
      {u"LogicalName", ColumnType::kNVarChar, 128, false},
      {u"PhysicalName", ColumnType::kNVarChar, 260, false},
      {u"Type", ColumnType::kChar, 1, false},
      {u"FileGroupName", ColumnType::kNVarChar, 128, true},
      {u"Size", ColumnType::kNumeric, 0, false, 20},
      {u"MaxSize", ColumnType::kNumeric, 0, false, 20},
      {u"FileID", ColumnType::kBigInt, 0, false},
      {u"CreateLSN", ColumnType::kNumeric, 0, false, 25},
      {u"DropLSN", ColumnType::kNumeric, 0, true, 25},
      {u"UniqueID", ColumnType::kGuid, 0, false},
      {u"ReadOnlyLSN", ColumnType::kNumeric, 0, true, 25},
      {u"ReadWriteLSN", ColumnType::kNumeric, 0, true, 25},
      {u"BackupSizeInBytes", ColumnType::kBigInt, 0, false},
      {u"SourceBlockSize", ColumnType::kInt, 0, false},
      {u"FileGroupID", ColumnType::kInt, 0, false},
      {u"LogGroupGUID", ColumnType::kGuid, 0, true},
      {u"DifferentialBaseLSN", ColumnType::kNumeric, 0, true, 25},
      {u"DifferentialBaseGUID", ColumnType::kGuid, 0, true},
      {u"IsReadOnly", ColumnType::kBit, 0, false},
      {u"IsPresent", ColumnType::kBit, 0, false},
      {u"TDEThumbprint", ColumnType::kVarBinary, 32, true},
      {u"SnapshotURL", ColumnType::kNVarChar, 360, true},
  };
  return columns;
}

// A file's unique id, the same in every backup of the database: made from the database's and
// the file's names, with the version and variant bits of a random (version 4) GUID.
Guid FileUniqueId(std::u16string_view database, std::u16string_view logicalName) {
  // The logical name is uppercased, so names that differ only in case give the same id; the NUL
  // keeps database "ab" with file "c" apart from "a" with "bc".
  const std::string key = ToUtf8(database) + '\0' + ToUtf8(UpperCase(logicalName));
  Guid guid;
  // Two hashes of the same key, told apart by a trailing 0 or 1 byte, fill the GUID's two halves,
  // each stored least significant byte first.
  for (std::size_t half = 0; half < 2; ++half) {
    ContentHash hash;
    hash.Update(key.data(), key.size());
    const char seed = static_cast<char>(half);
    hash.Update(&seed, 1);
    const uint64_t h = hash.Value();
    for (std::size_t i = 0; i < 8; ++i) {
      guid.bytes[half * 8 + i] = static_cast<uint8_t>(h >> (8 * i));
    }
  }
  guid.bytes[7] = static_cast<uint8_t>((guid.bytes[7] & 0x0F) | 0x40);
  guid.bytes[8] = static_cast<uint8_t>((guid.bytes[8] & 0x3F) | 0x80);
  return guid;
}

// The row of file `index` of `set`. The stand-in keeps no log sequence numbers: a file exists
// from the database's creation (CreateLSN 0), none was dropped and there is no differential
// base, so those columns are 0 or NULL. Files may grow without limit: MaxSize is SQL Server's
// figure for that, 2 TB for a log and 32 TB for data.
RowValues FileListRow(const BackupSet& set, std::size_t index) {
  const BackupSetFile& f = set.files[index];
  // Any type other than 'D' is treated as a log file: no file group, the smaller MaxSize and
  // FileGroupID 0.
  const bool data = f.type == 'D';
  const auto size = static_cast<int64_t>(f.size);
  return {f.logicalName,
          f.physicalName,
          std::u16string(1, static_cast<char16_t>(f.type)),
          data ? Value(std::u16string(u"PRIMARY")) : Value(),
          size,
          data ? int64_t{35184372080640} : int64_t{2199023255552},
          static_cast<int64_t>(index + 1),
          int64_t{0},
          Value(),
          FileUniqueId(set.database, f.logicalName),
          int64_t{0},
          int64_t{0},
          size,
          int64_t{512},
          int64_t{data ? 1 : 0},
          Value(),
          Value(),
          Value(),
          false,
          true,
          Value(),
          Value()};
}

constexpr std::u16string_view kRestoreOperation = u"RESTORE DATABASE";

// The messages of a failed statement, closed by its "terminating abnormally".
StatementError Terminating(std::u16string_view operation, std::vector<SqlError> messages) {
  // Taken by value, so the caller's list is extended without a copy when moved in.
  messages.push_back(msg::TerminatingAbnormally(operation));
  return StatementError{std::move(messages)};
}

// Every MOVE names a file of the backup set.
void CheckMoves(const RestoreStatement& restore, const BackupSet& set) {
  // Matched without regard to case; the first MOVE that names no file of the set ends the
  // statement.
  for (const MoveClause& move : restore.moves) {
    const bool known = std::any_of(set.files.begin(), set.files.end(), [&](const auto& f) {
      return EqualsNoCase(f.logicalName, move.logicalName);
    });
    if (!known) {
      throw Terminating(kRestoreOperation,
                        {msg::LogicalFileNotInBackup(move.logicalName, set.database)});
    }
  }
}

// An existing database is overwritten only WITH REPLACE.
void CheckReplace(const RestoreStatement& restore, const BackupSet& set,
                  const std::optional<Database>& current) {
  // Nothing to check when no database of that name exists or REPLACE was given.
  if (!current || restore.replace) {
    return;
  }
  // Restoring over a different database and over the same one are refused with different messages;
  // both need REPLACE.
  if (!EqualsNoCase(current->name, set.database)) {
    throw Terminating(kRestoreOperation, {msg::DifferentDatabase(current->name)});
  }
  throw Terminating(kRestoreOperation, {msg::TailNotBackedUp(current->name)});
}

// Where each file of the set goes, and every reason it cannot go there.
RestorePlan PlanRestore(const Catalog& catalog, const RestoreStatement& restore,
                        const BackupSet& set, const std::optional<Database>& current) {
  RestorePlan plan;
  // An existing database keeps the name BeginRestore returned for it; otherwise the statement's
  // name is used.
  plan.restored.name = current ? current->name : restore.database;
  // Problems from every file are collected before anything is thrown, so one statement reports
  // them all at once.
  std::vector<SqlError> problems;
  const std::vector<Database> others = catalog.List();
  for (const BackupSetFile& f : set.files) {
    std::u16string physical = f.physicalName;
    // No break: when several MOVE clauses name the same logical file, the last one wins.
    for (const MoveClause& move : restore.moves) {
      if (EqualsNoCase(move.logicalName, f.logicalName)) {
        physical = move.fileName;
      }
    }
    const fs::path path = catalog.ResolveFile(physical);
    std::error_code ec;
    const fs::path folder = path.parent_path();
    // The error_code overloads never throw; a folder that cannot be inspected counts as missing,
    // and ENOTDIR marks a folder path that names something else.
    if (!fs::is_directory(folder, ec)) {
      const int errnum = fs::exists(folder, ec) ? ENOTDIR : ENOENT;
      problems.push_back(msg::DirectoryLookupFailed(physical, errnum));
      problems.push_back(msg::CannotRestoreTo(f.logicalName, physical));
    }
    for (const Database& other : others) {
      // The database being replaced may keep its own file paths.
      if (current && other.dbid == current->dbid) {
        continue;
      }
      for (const DatabaseFile& of : other.files) {
        if (catalog.ResolveFile(of.physicalName) == path) {
          problems.push_back(msg::FileInUseByDatabase(physical, other.name));
          problems.push_back(msg::CannotRestoreTo(f.logicalName, physical));
        }
      }
    }
    // Only earlier files' targets are compared, so each clash is reported once, at the later file;
    // e.g. files 1 and 3 on one path report positions 1 and 3.
    for (std::size_t i = 0; i < plan.targets.size(); ++i) {
      if (plan.targets[i] == path) {
        problems.push_back(msg::FileClaimedTwice(physical, plan.restored.files[i].logicalName,
                                                 i + 1, f.logicalName, plan.targets.size() + 1));
      }
    }
    // Without REPLACE, any existing file at the path blocks the restore, even one that no database
    // uses.
    if (!restore.replace && fs::exists(path, ec)) {
      problems.push_back(msg::CannotRestoreOverExisting(f.logicalName, physical));
    }
    plan.targets.push_back(path);
    plan.restored.files.push_back({f.logicalName, physical, f.type});
  }
  if (!problems.empty()) {
    // Closes the list of per-file problems, before the terminating message.
    problems.push_back(msg::PlanningProblems());
    throw Terminating(kRestoreOperation, std::move(problems));
  }
  return plan;
}

}  // namespace

// State shared by one statement's copies: bytes done against the total, the next STATS percentage
// to report, the read size, the start time for throttling and the final rate, and a reused read
// buffer.
struct Executor::Progress {
  Progress(uint64_t totalBytes, std::optional<int> statsStep)
      : total(totalBytes), stats(statsStep), start(Clock::now()) {
    if (stats) {
      // STATS is held to 1..100, and the first report is at one step; e.g. STATS = 10 reports at
      // 10%, 20% and so on.
      stats = std::clamp(*stats, 1, 100);
      nextPercent = *stats;
    }
    // Aims at about 200 reads for the whole copy, rounded down to whole pages, then clamped: e.g.
    // 100 MiB gives 512 KiB per read before rounding, anything up to about 12.5 MiB reads 64 KiB
    // at a time, and 200 MiB or more reads 1 MiB.
    chunk = std::clamp<uint64_t>(total / 200 / kPageSize * kPageSize, kMinChunk, kMaxChunk);
  }
  uint64_t total;
  uint64_t done = 0;
  std::optional<int> stats;
  int nextPercent = 0;
  uint64_t chunk;
  Clock::time_point start;
  std::string buffer;
};

void Executor::Advance(Progress& progress, uint64_t bytes) {
  progress.done += bytes;
  // Stops once 100 has been reported, because nextPercent then exceeds 100.
  if (progress.stats && progress.nextPercent <= 100) {
    // An empty copy counts as complete; otherwise the percentage is rounded down.
    const int percent =
        progress.total == 0 ? 100 : static_cast<int>(progress.done * 100 / progress.total);
    if (percent >= progress.nextPercent) {
      SendProgressMessage(msg::PercentProcessed(percent));
      // The next threshold is the step multiple above what was reported, so a jump skips the steps
      // it passed; e.g. with step 10 and percent 37, 37 is reported and the next report waits for
      // 40.
      progress.nextPercent = (percent / *progress.stats + 1) * *progress.stats;
    }
  }
  std::chrono::microseconds wait(0);
  // With throttling, the copy is due done/rate seconds after start, and being ahead of that
  // schedule waits out the difference; e.g. 2 MB done at 1 MB/s after 1.5 s waits 0.5 s.
  if (settings_.throttleBytesPerSecond > 0) {
    const auto due = std::chrono::microseconds(
        static_cast<int64_t>(static_cast<double>(progress.done) * 1e6 /
                             static_cast<double>(settings_.throttleBytesPerSecond)));
    const auto spent =
        std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - progress.start);
    if (due > spent) {
      wait = due - spent;
    }
  }
  // Reached after every chunk, with a zero wait when there is no throttle or the copy is behind
  // schedule.
  CheckInterrupt(wait);
}

template <typename Sink>
void Executor::Copy(int in, uint64_t offset, uint64_t size, Progress& progress, Sink&& sink) {
  // The buffer is sized per call but kept in Progress, so one allocation serves every file of the
  // statement.
  progress.buffer.resize(progress.chunk);
  uint64_t copied = 0;
  while (copied < size) {
    // The last piece may be shorter than the chunk.
    const std::size_t want = static_cast<std::size_t>(std::min(progress.chunk, size - copied));
    std::size_t got = 0;
    while (got < want) {
      ssize_t n = pread(in, progress.buffer.data() + got, want - got,
                        static_cast<off_t>(offset + copied + got));
      if (n < 0 && errno == EINTR) {
        continue;
      }
      if (n <= 0) {
        // End of file before size bytes is reported as EIO, so a truncated source counts as a read
        // failure.
        throw ReadFailure{n == 0 ? EIO : errno};
      }
      got += static_cast<std::size_t>(n);
    }
    // The sink gets a chunk only once it is completely read, and progress counts it only after the
    // sink has taken it.
    sink(progress.buffer.data(), want);
    copied += want;
    Advance(progress, want);
  }
}

void Executor::Abort(std::u16string_view operation, Interruption how) {
  // A disconnected client is sent nothing, only logged before ClientGone; an attention sends
  // BackupAborted, terminating abnormally and an error DONE before Cancelled. Either way Abort
  // never returns.
  const bool clientGone = how == Interruption::kDisconnected;
  LogLine("the " + ToUtf8(operation) + " of session user '" + ToUtf8(login_) + "' was " +
          (clientGone ? "abandoned: the client disconnected" : "cancelled by an attention") +
          "; no backup or database file was completed");
  if (clientGone) {
    throw ClientGone();
  }
  SendMessage(msg::BackupAborted(), statementLine_);
  SendMessage(msg::TerminatingAbnormally(operation), statementLine_);
  EmitDone(kDoneError, 0);
  throw Cancelled();
}

void Executor::Backup(const BackupStatement& backup) {
  const std::u16string_view kOperation = u"BACKUP DATABASE";
  const Database db = catalog_.BeginBackup(backup.database);
  // Its destructor runs on every way out below, throws included, so EndBackup always pairs with
  // the BeginBackup above.
  struct Guard {
    Catalog& catalog;
    std::u16string name;
    ~Guard() { catalog.EndBackup(name); }
  } guard{catalog_, db.name};

  const fs::path target = catalog_.ResolveBackup(backup.disk);
  auto deviceError = [&](int errnum, DeviceAccess access) {
    return StatementError{{msg::CannotOpenBackupDevice(backup.disk, errnum, access),
                           msg::TerminatingAbnormally(kOperation)}};
  };
  std::error_code ec;
  // With the error_code overload a failed check counts as not a directory.
  if (fs::is_directory(target, ec)) {
    throw deviceError(EISDIR, DeviceAccess::kCreate);
  }
  if (catalog_.IsDatabaseFile(target)) {
    // The server holds its database files open; Windows refuses a second writer.
    throw StatementError{
        {msg::BackupDeviceInUse(backup.disk), msg::TerminatingAbnormally(kOperation)}};
  }

  // What stays of the existing media: nothing (FORMAT, no file), its header (INIT) or all of it.
  std::optional<Media> existing;
  // FORMAT ignores the existing file altogether, so even a malformed one is overwritten.
  if (!backup.format && fs::exists(target, ec)) {
    try {
      existing = ReadMedia(target);
    } catch (const MediaError& e) {
      if (e.Errno() != 0) {
        throw deviceError(e.Errno(), DeviceAccess::kOpen);
      }
      // With INIT the old sets are discarded anyway, so a malformed file is tolerated, existing
      // stays empty and a fresh header is written; without INIT the new set would have to be
      // appended to it.
      if (!backup.init) {
        throw StatementError{
            {msg::MediaIncorrectlyFormed(backup.disk), msg::TerminatingAbnormally(kOperation)}};
      }
    }
  }

  BackupSet set;
  // Appending without INIT numbers the set after the existing ones; INIT or new media starts at 1,
  // matching the 1, 2, 3 order ReadMedia requires.
  set.position = existing && !backup.init ? static_cast<uint32_t>(existing->sets.size() + 1) : 1;
  set.name = backup.name.value_or(u"");
  set.database = db.name;
  set.createdMs = NowMs();
  std::vector<std::unique_ptr<FileHandle>> sources;
  // Every source is opened and sized before the writer exists, so the set header can record each
  // size; Copy later reads exactly that many bytes from the handle opened here.
  for (const DatabaseFile& f : db.files) {
    auto fd = std::make_unique<FileHandle>(
        open(catalog_.ResolveFile(f.physicalName).c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st {};
    if (fd->Get() < 0 || fstat(fd->Get(), &st) != 0) {
      // errno is read right after the failed open or fstat, before another call can change it.
      throw StatementError{
          {msg::ReadFailed(f.physicalName, errno), msg::TerminatingAbnormally(kOperation)}};
    }
    set.files.push_back({f.logicalName, f.physicalName, f.type, static_cast<uint64_t>(st.st_size)});
    sources.push_back(std::move(fd));
  }

  std::unique_ptr<BackupWriter> writer;
  try {
    // The writer fills a partial file, so the existing target stays intact for CopyFrom below
    // until Commit renames over it.
    writer = std::make_unique<BackupWriter>(catalog_.Partials().Create(target));
  } catch (const std::system_error& e) {
    throw deviceError(e.code().value(), DeviceAccess::kCreate);
  }

  uint64_t total = 0;
  for (const BackupSetFile& f : set.files) {
    total += f.size;
  }
  Progress progress(total, backup.stats);
  uint64_t pages = 0;
  try {
    if (existing) {
      // INIT keeps only the existing header, and with it its id and creation time; otherwise
      // everything up to the end of its last complete set is kept.
      writer->CopyFrom(target, backup.init ? kMediaHeaderSize : existing->length);
    } else {
      std::array<uint8_t, 16> id{};
      std::random_device random;
      for (uint8_t& b : id) {
        // Only the low byte of each random_device result is used.
        b = static_cast<uint8_t>(random());
      }
      writer->WriteMediaHeader(set.createdMs, id);
    }
    writer->BeginSet(set);
    for (std::size_t i = 0; i < set.files.size(); ++i) {
      const BackupSetFile& f = set.files[i];
      try {
        Copy(sources[i]->Get(), 0, f.size, progress,
             [&](const char* data, std::size_t n) { writer->Write(data, n); });
      } catch (const ReadFailure& r) {
        throw StatementError{
            {msg::ReadFailed(f.physicalName, r.errnum), msg::TerminatingAbnormally(kOperation)}};
      }
      pages += Pages(f.size);
      // Reported per file, once that file is fully copied.
      SendProgressMessage(msg::PagesProcessed(Pages(f.size), db.name, f.logicalName, set.position));
    }
    writer->EndSet();
    writer->Commit();
  } catch (const std::system_error& e) {
    throw StatementError{
        {msg::WriteFailed(backup.disk, e.code().value()), msg::TerminatingAbnormally(kOperation)}};
  } catch (const Cancelled&) {
    // Destroying the writer removes the uncommitted partial file before Abort sends its messages
    // and throws.
    writer.reset();
    Abort(kOperation, Interruption::kAttention);
  } catch (const ClientGone&) {
    writer.reset();
    Abort(kOperation, Interruption::kDisconnected);
  }
  SendMessage(Finished(kOperation, pages, Clock::now() - progress.start), statementLine_);
  EmitDone(kDoneFinal, 0);
}

void Executor::Restore(const RestoreStatement& restore) {
  const fs::path device = catalog_.ResolveBackup(restore.disk);
  const Media media = OpenMedia(device, restore.disk, kRestoreOperation);
  // Only the first set of the media is restored.
  const BackupSet& set = media.sets.front();
  // Checked before BeginRestore, so a bad MOVE fails without involving the catalog.
  CheckMoves(restore, set);

  const std::optional<Database> current = catalog_.BeginRestore(restore.database, database_);
  struct Guard {
    Catalog& catalog;
    std::u16string name;
    // EndRestore runs on every exit once BeginRestore has returned.
    ~Guard() { catalog.EndRestore(name); }
  } guard{catalog_, restore.database};
  CheckReplace(restore, set, current);
  const RestorePlan plan = PlanRestore(catalog_, restore, set, current);

  Progress progress(set.contentLength, restore.stats);
  std::vector<PartialFile> files = CopyRestoredFiles(device, restore, set, plan, progress);
  // Files are committed only after all were copied and the checksum matched; a failing commit
  // names the file that failed.
  for (std::size_t i = 0; i < files.size(); ++i) {
    try {
      files[i].Commit();
    } catch (const std::system_error& e) {
      throw Terminating(kRestoreOperation,
                        {msg::WriteFailed(plan.restored.files[i].physicalName, e.code().value())});
    }
  }
  // The catalog is updated only after every file is in place.
  catalog_.CommitRestore(plan.restored);

  uint64_t pages = 0;
  for (const BackupSetFile& f : set.files) {
    SendProgressMessage(
        msg::PagesProcessed(Pages(f.size), plan.restored.name, f.logicalName, set.position));
    pages += Pages(f.size);
  }
  SendMessage(Finished(kRestoreOperation, pages, Clock::now() - progress.start), statementLine_);
  EmitDone(kDoneFinal, 0);
}

std::vector<PartialFile> Executor::CopyRestoredFiles(const fs::path& device,
                                                     const RestoreStatement& restore,
                                                     const BackupSet& set, const RestorePlan& plan,
                                                     Progress& progress) {
  // A new descriptor on the device; the one ReadMedia used was closed when it returned.
  FileHandle in(open(device.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.Get() < 0) {
    throw Terminating(kRestoreOperation,
                      {msg::CannotOpenBackupDevice(restore.disk, errno, DeviceAccess::kOpen)});
  }
  std::vector<PartialFile> files;
  // One hash across all files in set order, matching the single checksum the backup computed over
  // the whole content.
  ContentHash hash;
  try {
    // The files' contents lie back to back from contentOffset, in the order of set.files.
    uint64_t offset = set.contentOffset;
    for (std::size_t i = 0; i < set.files.size(); ++i) {
      const std::u16string& physical = plan.restored.files[i].physicalName;
      try {
        files.push_back(catalog_.Partials().Create(plan.targets[i]));
      } catch (const std::system_error& e) {
        throw Terminating(kRestoreOperation,
                          {msg::TargetValidationFailed(e.code().value(), physical),
                           msg::CannotRestoreTo(set.files[i].logicalName, physical)});
      }
      PartialFile& out = files.back();
      try {
        Copy(in.Get(), offset, set.files[i].size, progress, [&](const char* data, std::size_t n) {
          // Hashed before writing, so the bytes checked are exactly the bytes read from the
          // device.
          hash.Update(data, n);
          out.Write(data, n);
        });
      } catch (const ReadFailure& r) {
        throw Terminating(kRestoreOperation, {msg::ReadFailed(restore.disk, r.errnum)});
      } catch (const std::system_error& e) {
        throw Terminating(kRestoreOperation, {msg::WriteFailed(physical, e.code().value())});
      }
      offset += set.files[i].size;
    }
  } catch (const Cancelled&) {
    // The partial files are released before Abort, which always throws.
    files.clear();
    Abort(kRestoreOperation, Interruption::kAttention);
  } catch (const ClientGone&) {
    files.clear();
    Abort(kRestoreOperation, Interruption::kDisconnected);
  }
  // Checked only after every file is copied; on a mismatch nothing has been committed yet.
  if (hash.Value() != set.checksum) {
    throw Terminating(kRestoreOperation, {msg::MediaIncorrectlyFormed(restore.disk)});
  }
  return files;
}

void Executor::RestoreCheck(const RestoreCheckStatement& check) {
  const fs::path device = catalog_.ResolveBackup(check.disk);
  if (check.check == RestoreCheck::kFileListOnly) {
    // "RESTORE FILELIST" is the operation name that error messages for this statement use.
    const Media media = OpenMedia(device, check.disk, u"RESTORE FILELIST");
    const BackupSet& set = media.sets.front();
    const std::vector<ColumnSpec>& columns = FileListColumns();
    TokenStream& tokens = channel_.Tokens();
    // Column metadata is sent even when the set lists no files, then one row per file.
    tokens.ColumnMetadata(columns);
    for (std::size_t i = 0; i < set.files.size(); ++i) {
      tokens.Row(columns, FileListRow(set, i));
    }
    // The DONE carries the row count.
    EmitDone(kDoneCount, set.files.size());
    return;
  }

  const std::u16string_view kOperation = u"VERIFY DATABASE";
  const Media media = OpenMedia(device, check.disk, kOperation);
  const BackupSet& set = media.sets.front();
  FileHandle in(open(device.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.Get() < 0) {
    throw StatementError{{msg::CannotOpenBackupDevice(check.disk, errno, DeviceAccess::kOpen),
                          msg::TerminatingAbnormally(kOperation)}};
  }
  // Without STATS, Advance only throttles and checks for interruption.
  Progress progress(set.contentLength, std::nullopt);
  ContentHash hash;
  try {
    // Reads the set's whole content in one pass without writing it anywhere, only to compare the
    // checksum.
    Copy(in.Get(), set.contentOffset, set.contentLength, progress,
         [&](const char* data, std::size_t n) { hash.Update(data, n); });
  } catch (const ReadFailure& r) {
    throw StatementError{
        {msg::ReadFailed(check.disk, r.errnum), msg::TerminatingAbnormally(kOperation)}};
  }
  if (hash.Value() != set.checksum) {
    throw StatementError{
        {msg::MediaIncorrectlyFormed(check.disk), msg::TerminatingAbnormally(kOperation)}};
  }
  SendMessage(msg::BackupSetValid(), statementLine_);
  EmitDone(kDoneFinal, 0);
}

}  // namespace standin
