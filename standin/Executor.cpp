/*
 * Carries out a session's parsed batches: each statement is dispatched by its node type to the
 * catalogue, and its reply ends in a DONE token. That DONE is held back in havePendingDone_,
 * pendingStatus_ and pendingRows_ until the next token shows whether DONE_MORE belongs on it. Run
 * releases the held DONE before each statement, EmitDone replaces it, and RunBatch writes the last
 * one as the batch's final token. The session's current database is kept in database_ and counted
 * in the catalogue through EnterDatabase and LeaveDatabase, called from OpenDatabase and the
 * destructor.
 */
#include "Executor.h"

#include <unistd.h>

#include "SqlParser.h"
#include "Text.h"

namespace standin {

Executor::Executor(Catalog& catalog, Channel& channel, ExecutorSettings settings,
                   std::u16string login)
    : catalog_(catalog), channel_(channel), settings_(settings), login_(std::move(login)) {}

Executor::~Executor() {
  // Gives back the session's count on its database, so DROP and RESTORE no longer see it as in
  // use.
  if (!database_.empty()) {
    catalog_.LeaveDatabase(database_);
  }
}

void Executor::OpenDatabase(std::u16string_view database) {
  // The new database is entered before the old one is left. If EnterDatabase throws, the session
  // keeps its old database and its count; entering the same name counts it twice briefly, then
  // once.
  std::u16string entered = catalog_.EnterDatabase(database);
  if (!database_.empty()) {
    catalog_.LeaveDatabase(database_);
  }
  database_ = std::move(entered);
}

void Executor::EmitDone(uint16_t status, uint64_t rowCount) {
  // A DONE already held belongs to an earlier statement, so it goes out with DONE_MORE before this
  // one is held. Example: with two CREATE DATABASE statements, the second Run releases the first
  // DONE with DONE_MORE, and RunBatch writes the second one without it.
  ReleasePendingDone();
  havePendingDone_ = true;
  pendingStatus_ = status;
  pendingRows_ = rowCount;
}

void Executor::ReleasePendingDone() {
  if (havePendingDone_) {
    channel_.Tokens().Done(pendingStatus_ | kDoneMore, 0, pendingRows_);
    havePendingDone_ = false;
  }
}

void Executor::SendMessage(const SqlError& error, int32_t line) {
  ServerMessage m;
  m.number = error.number;
  m.state = error.state;
  m.severity = error.severity;
  m.text = error.text;
  m.line = line;
  channel_.Tokens().Message(m);
}

void Executor::SendProgressMessage(const SqlError& message) {
  // The held DONE is written first so that the message comes after the reply it follows; the flush
  // sends it while the statement still runs.
  ReleasePendingDone();
  SendMessage(message, statementLine_);
  channel_.Tokens().Done(kDoneMore, 0, 0);
  if (!channel_.Flush()) {
    throw ClientGone();
  }
}

void Executor::CheckInterrupt(std::chrono::microseconds wait) {
  // A zero wait only looks. An attention unwinds as Cancelled, which RunBatch catches, while a
  // disconnect throws ClientGone past RunBatch to the session.
  switch (channel_.Poll(wait)) {
    case Interruption::kNone:
      return;
    case Interruption::kAttention:
      throw Cancelled();
    case Interruption::kDisconnected:
      throw ClientGone();
  }
}

bool Executor::RunBatch(std::u16string_view sql) {
  havePendingDone_ = false;
  bool cancelled = false;
  try {
    const std::vector<Statement> statements = ParseBatch(sql);
    RunStatements(statements);
  } catch (const SqlError& error) {
    // A parse failure ends the batch before any statement runs; the message carries the error's
    // own line, and its DONE is marked as an error.
    SendMessage(error, error.line);
    EmitDone(kDoneError, 0);
  } catch (const StatementError& error) {
    // A batch-aborting failure; its messages are already sent by Run.
    (void)error;
  } catch (const Cancelled&) {
    // Whatever the statements already wrote stays in the stream; the caller acknowledges the
    // attention on its own.
    cancelled = true;
  }
  // The held DONE becomes the batch's last token, so it is written without DONE_MORE; a batch that
  // left none still gets a final DONE with no count.
  if (havePendingDone_) {
    channel_.Tokens().Done(pendingStatus_, 0, pendingRows_);
  } else {
    channel_.Tokens().Done(kDoneFinal, 0, 0);
  }
  havePendingDone_ = false;
  return cancelled;
}

void Executor::RunStatements(const std::vector<Statement>& statements) {
  for (const Statement& s : statements) {
    Run(s);
  }
}

void Executor::Run(const Statement& statement) {
  // The previous statement's reply ends before anything of this one: clients count results
  // by their DONE tokens.
  ReleasePendingDone();
  statementLine_ = statement.line;
  try {
    std::visit(
        [this](const auto& node) {
          using T = std::decay_t<decltype(node)>;
          if constexpr (std::is_same_v<T, UseStatement>) {
            Use(node);
          } else if constexpr (std::is_same_v<T, SetStatement>) {
            EmitDone(kDoneFinal, 0);
          } else if constexpr (std::is_same_v<T, SelectDatabasesStatement>) {
            Select(node);
          } else if constexpr (std::is_same_v<T, IfExistsStatement>) {
            // negated flips the query's result. The IF itself emits no DONE; only the statements
            // of the branch taken do.
            const bool holds = Exists(node.query) != node.negated;
            RunStatements(holds ? node.thenBranch : node.elseBranch);
          } else if constexpr (std::is_same_v<T, BlockStatement>) {
            RunStatements(node.statements);
          } else if constexpr (std::is_same_v<T, DropDatabaseStatement>) {
            // Names are dropped one at a time, so a failure on a later name leaves the earlier
            // ones dropped.
            for (const std::u16string& name : node.databases) {
              catalog_.Drop(name);
            }
            EmitDone(kDoneFinal, 0);
          } else if constexpr (std::is_same_v<T, CreateDatabaseStatement>) {
            catalog_.Create(node);
            EmitDone(kDoneFinal, 0);
          } else if constexpr (std::is_same_v<T, BackupStatement>) {
            Backup(node);
          } else if constexpr (std::is_same_v<T, RestoreStatement>) {
            Restore(node);
          } else if constexpr (std::is_same_v<T, RestoreCheckStatement>) {
            RestoreCheck(node);
          }
        },
        statement.node);
  } catch (const StatementError& error) {
    // Every message of the failure gets the statement's starting line, not a line of its own.
    for (const SqlError& m : error.messages) {
      SendMessage(m, statement.line);
    }
    EmitDone(kDoneError, 0);
    // Only a batch-aborting failure stops the batch; otherwise the next statement runs.
    if (error.abortsBatch) {
      throw;
    }
  }
}

void Executor::Use(const UseStatement& use) {
  // The old name is kept for the ENVCHANGE token, which reports both the new and the old database.
  const std::u16string old = database_;
  OpenDatabase(use.database);
  channel_.Tokens().EnvChange(kEnvDatabase, database_, old);
  SendMessage(msg::DatabaseContextChanged(database_), statementLine_);
  EmitDone(kDoneFinal, 0);
}

void Executor::Select(const SelectDatabasesStatement& select) {
  std::vector<ColumnSpec> columns;
  for (DatabaseColumn c : select.columns) {
    if (c == DatabaseColumn::kName) {
      columns.push_back({u"name", ColumnType::kNVarChar, 128, true});
    } else {
      columns.push_back({u"filename", ColumnType::kNVarChar, 260, true});
    }
  }
  TokenStream& tokens = channel_.Tokens();
  tokens.ColumnMetadata(columns);
  uint64_t rows = 0;
  // Rows come in the catalogue's dbid order, and the WHERE name is compared without regard to
  // case.
  for (const Database& db : catalog_.List()) {
    if (select.whereName && !EqualsNoCase(*select.whereName, db.name)) {
      continue;
    }
    RowValues values;
    for (DatabaseColumn c : select.columns) {
      if (c == DatabaseColumn::kName) {
        values.push_back(db.name);
      } else {
        // A database with no files shows an empty file name; otherwise it shows its first file's
        // name as the client wrote it.
        values.push_back(db.files.empty() ? std::u16string() : db.files.front().physicalName);
      }
    }
    tokens.Row(columns, values);
    ++rows;
  }
  EmitDone(kDoneCount, rows);
}

bool Executor::Exists(const SelectDatabasesStatement& select) const {
  // Without a WHERE name the query counts as having rows, and no catalogue lookup is made.
  if (!select.whereName) {
    return true;
  }
  return catalog_.Find(*select.whereName).has_value();
}

}  // namespace standin
