// Runs one batch of a session: parses it, executes its statements against the catalogue and
// writes their results, messages and DONE tokens to the session's channel.
//
// Thread: an Executor belongs to its session thread; the Catalog it uses is shared.
// Failure: statement failures become ERROR tokens; RunBatch throws ClientGone when the client
// disconnected in the middle of a backup or restore (the session then ends).
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "Catalog.h"
#include "SqlAst.h"
#include "Tokens.h"

namespace standin {

enum class Interruption { kNone, kAttention, kDisconnected };

struct BackupSet;
class PartialFile;
struct RestorePlan;

// What the executor needs of its session's connection.
class Channel {
 public:
  virtual ~Channel() = default;
  virtual TokenStream& Tokens() = 0;
  // Sends the tokens written so far at once, as packets without EOM. False when the client is
  // gone.
  virtual bool Flush() = 0;
  // Waits up to `wait` (zero: only looks) for an attention or a disconnect.
  virtual Interruption Poll(std::chrono::microseconds wait) = 0;
};

class ClientGone : public std::runtime_error {
 public:
  ClientGone() : std::runtime_error("client disconnected") {}
};

struct ExecutorSettings {
  // Bytes per second a backup or restore may copy; 0 for no limit.
  int64_t throttleBytesPerSecond = 0;
};

class Executor {
 public:
  Executor(Catalog& catalog, Channel& channel, ExecutorSettings settings, std::u16string login);
  ~Executor();
  Executor(const Executor&) = delete;
  Executor& operator=(const Executor&) = delete;

  // Makes `database` the session's database (throws StatementError 911 when it cannot be
  // opened); writes nothing. The login turns that failure into 4060.
  void OpenDatabase(std::u16string_view database);
  const std::u16string& CurrentDatabase() const { return database_; }

  // Runs the batch and leaves its reply, up to its final DONE, in the channel's token stream
  // (the caller sends it with EOM). Returns true when an attention cancelled the batch: the
  // caller then acknowledges it with DONE_ATTN in a message of its own, after this one, which
  // is where tedious looks for it.
  bool RunBatch(std::u16string_view sql);

 private:
  // Unwinds a running statement after an attention.
  class Cancelled {};
  struct Progress;

  void RunStatements(const std::vector<Statement>& statements);
  void Run(const Statement& statement);
  // Ends the running statement's reply. Its DONE is held back until it is known whether more
  // follow (DONE_MORE) or it is the batch's last token.
  void EmitDone(uint16_t status, uint64_t rowCount);
  // Writes the held DONE, with DONE_MORE, if there is one.
  void ReleasePendingDone();
  void SendMessage(const SqlError& error, int32_t line);
  // Sends a message followed by DONE(DONE_MORE) at once: how BACKUP and RESTORE report.
  void SendProgressMessage(const SqlError& message);
  void CheckInterrupt(std::chrono::microseconds wait);

  void Use(const UseStatement& use);
  void Select(const SelectDatabasesStatement& select);
  bool Exists(const SelectDatabasesStatement& select) const;
  void Backup(const BackupStatement& backup);
  void Restore(const RestoreStatement& restore);
  // Copies the set's files from the backup device into partial files beside their targets and
  // checks the set's checksum; the files are not yet in place.
  std::vector<PartialFile> CopyRestoredFiles(const std::filesystem::path& device,
                                             const RestoreStatement& restore, const BackupSet& set,
                                             const RestorePlan& plan, Progress& progress);
  void RestoreCheck(const RestoreCheckStatement& check);
  // Counts copied bytes: sends "N percent processed." when the next STATS step is reached, and
  // waits out the throttle while watching for an attention or a disconnect.
  void Advance(Progress& progress, uint64_t bytes);
  // Copies `size` bytes from `in` at `offset` through `sink`, in steps that Advance counts.
  template <typename Sink>
  void Copy(int in, uint64_t offset, uint64_t size, Progress& progress, Sink&& sink);
  // Reports a cancelled or abandoned backup or restore and passes the interruption on.
  [[noreturn]] void Abort(std::u16string_view operation, Interruption how);

  Catalog& catalog_;
  Channel& channel_;
  ExecutorSettings settings_;
  std::u16string login_;
  std::u16string database_;
  int32_t statementLine_ = 1;
  bool havePendingDone_ = false;
  uint16_t pendingStatus_ = 0;
  uint64_t pendingRows_ = 0;
};

}  // namespace standin
