// The connection object and its result sets, over FreeTDS's db-lib (TDS 7.4 to SQL Server).
//
// A statement's results are walked one at a time: Execute returns as soon as the server has
// sent its first result (its first DONE, or the columns of a first row set), and each
// NextRecordset as soon as the next one is there. Every message the server sends meanwhile
// (progress reports, "Changed database context ...") becomes the calling thread's error object
// (ComError.h), so after each step the thread's error object holds the latest message.
//
// Ownership: a result set keeps its connection's session alive. Results a caller leaves unread
// stay on the session and are read before its next statement. When the last reference to the
// connection and to its result sets is released while the server still works on a statement,
// the statement is cancelled (an attention is sent and its results discarded) and the session is
// closed; nothing of it reaches a later connection.
//
// Thread: an object is used by one thread at a time; messages go to the error object of the
// thread that makes the call during which they arrive. db-lib keeps the connect time-out
// process-wide, so Opens with different time-outs on several threads at once may swap them.
//
// Failure: every failing call raises EOleException (ComError.h), and its text also becomes the
// thread's error object.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "ComError.h"
#include "SysUtils.h"

// CommandTypeEnum / ConnectOptionEnum values the callers pass.
constexpr int32_t adCmdText = 1;
constexpr int32_t adConnectUnspecified = -1;

class TdsSession;
class _Recordset;
class _Connection;
using _RecordsetPtr = std::shared_ptr<_Recordset>;
using _ConnectionPtr = std::shared_ptr<_Connection>;

// The records-affected variant: empty until a call knows the count of rows a statement touched.
class OleVariant {
 public:
  bool IsEmpty() const { return !value_.has_value(); }
  void Clear() { value_.reset(); }
  void SetInteger(int64_t value) { value_ = value; }
  // The count; 0 when empty.
  int64_t AsInteger() const { return value_.value_or(0); }

 private:
  std::optional<int64_t> value_;
};

// One result of a statement: a row set (with columns) or the completion of a statement without
// rows. Rows are read in full when the result is reached, as the components' client-side cursor
// does, so a row set stays readable after later results have been walked.
class _Recordset {
 public:
  // Made by _Connection::Execute and NextRecordset only.
  _Recordset(std::shared_ptr<TdsSession> session, uint64_t step, std::vector<AnsiString> columns,
             std::vector<std::vector<std::optional<AnsiString>>> rows);
  ~_Recordset();
  _Recordset(const _Recordset&) = delete;
  _Recordset& operator=(const _Recordset&) = delete;

  // The statement's next result, or null when the server has finished the statement. Only the
  // statement's latest result may be asked; an older one raises EOleException. A failing
  // statement (a result that carries the server's error) raises with the first error's text.
  _RecordsetPtr NextRecordset(OleVariant& recordsAffected);

  // Columns: names in GBK, in the server's order; none for a result without rows.
  int FieldCount() const { return static_cast<int>(columns_.size()); }
  const AnsiString& FieldName(int index) const;
  // Rows, a cursor over them: Eof() once it has moved past the last row (at once for none).
  int RecordCount() const { return static_cast<int>(rows_.size()); }
  bool Eof() const { return position_ >= rows_.size(); }
  void MoveFirst() { position_ = 0; }
  void MoveNext();
  // The current row's value as GBK text (empty for NULL); raises EOleException at Eof.
  AnsiString FieldValue(int index) const;
  bool FieldIsNull(int index) const;
  // Row index (0 to RecordCount()-1) by position, values as FieldValue gives them (null: NULL).
  const std::vector<std::optional<AnsiString>>& Row(int index) const;

 private:
  const std::optional<AnsiString>& Cell(int index) const;

  std::shared_ptr<TdsSession> session_;
  uint64_t step_;
  std::vector<AnsiString> columns_;
  std::vector<std::vector<std::optional<AnsiString>>> rows_;
  size_t position_ = 0;
};

class _Connection {
 public:
  _Connection();
  ~_Connection();
  _Connection(const _Connection&) = delete;
  _Connection& operator=(const _Connection&) = delete;

  // Opens a session with an OLE DB connection string for the provider SQLOLEDB
  // (ConnectionString.h). Non-empty userId and password take the place of the string's.
  // options: 0 or adConnectUnspecified. Blocks until the login ends or the string's connect
  // time-out (15 s unless it says otherwise) passes. An empty connectionString opens the one
  // last set. Raises EOleException: a string that is not valid, "Use Encryption for Data=True"
  // (which db-lib cannot demand per login), a server that cannot be reached ("Unable to connect
  // ..."), a login refused (the server's "Login failed for user '...'"), an integrated login
  // without a Kerberos ticket. Opening an open connection raises.
  void Open(const WideString& connectionString, const WideString& userId,
            const WideString& password, int32_t options);
  // Ends the session (cancelling a running statement). Result sets of it then raise.
  void Close();
  bool IsOpen() const { return session_ != nullptr; }

  // Sends commandText (a batch, as UTF-16; N'' literals keep every character) and returns after
  // its first result: a result set, or null when the server sent none. There is no statement
  // time-out. Results of an earlier statement still pending are read to their end first; an
  // error among them is raised here, and commandText is then not sent. options: adCmdText.
  _RecordsetPtr Execute(const WideString& commandText, OleVariant& recordsAffected,
                        int32_t options);

  // Before a successful Open, the string as last set; after it, the string completed in the
  // provider's form (ConnectionString.h), which opens the same server as the same login.
  WideString ConnectionString() const { return connectionString_; }
  void SetConnectionString(const WideString& connectionString);

 private:
  std::shared_ptr<TdsSession> session_;
  WideString connectionString_;
};

namespace CoConnection {
// A fresh, closed connection object. Never fails on this platform.
_ConnectionPtr Create();
}  // namespace CoConnection
