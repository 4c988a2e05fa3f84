/*
 * Runs one db-lib session through the library that DbLib loads on first use: Open logs in, Execute
 * sends a batch, and ReadResult and ReadRows turn each result into GBK text rows, while Next,
 * Finish, Cancel and Close walk, drain or stop what remains. The library's process-wide handlers
 * find the session through the user data set on its process handle, or through the thread-local
 * login pointer while Open waits for the login, and collect errors into serverErrors_ and
 * clientErrors_. Fail raises the first collected error and clears both lists. pending_ says
 * whether results may remain, reported_ keeps Finish from raising an error again, and step_ counts
 * each result handed out or dropped.
 */
#include "TdsSession.h"

#include <cerrno>
#include <mutex>

#include "CodePage.h"
#include "ComError.h"
#include "DbLib.h"

namespace {

// db-lib reports the login's messages before the session's process handle exists, so the
// session that is logging in on this thread is kept here for the handlers meanwhile.
thread_local TdsSession* tlsLoggingIn = nullptr;

// The user data set by Open wins. A null handle, or one without user data, falls back to the login
// pointer, which is null outside Open's call to tdsdbopen; the handlers then record nothing.
TdsSession* SessionOf(DBPROCESS* proc) {
  if (proc != nullptr) {
    if (BYTE* data = DbLib::Load().dbgetuserdata(proc))
      return reinterpret_cast<TdsSession*>(data);
  }
  return tlsLoggingIn;
}

int OnMessage(DBPROCESS* proc, DBINT number, int /*state*/, int severity, char* text,
              char* /*server*/, char* /*procedure*/, int /*line*/) {
  const char* message = text != nullptr ? text : "";
  // Every message replaces the thread's error object, including informational ones.
  SetErrorInfo(0, CreateErrorInfo(Utf8ToWide(message)));
  // Only messages of severity above 10 count as errors that Fail can raise.
  if (severity > 10) {
    if (TdsSession* session = SessionOf(proc))
      session->OnServerError(number, message);
  }
  return 0;
}

// Returning INT_CANCEL makes the library call that met the error return FAIL, so the caller's
// check on that call raises.
int OnError(DBPROCESS* proc, int /*severity*/, int number, int osNumber, char* text, char* osText) {
  // 20018 only says that the server sent an error; the server's own message was recorded.
  if (number != SYBESMSG) {
    // A connect still in progress when time ran out says nothing the text does not.
    const bool osTextTells =
        osNumber != DBNOERR && osNumber != 0 && osNumber != EINPROGRESS && osText != nullptr;
    if (TdsSession* session = SessionOf(proc))
      session->OnClientError(number, text != nullptr ? text : "", osTextTells ? osText : "");
  }
  return INT_CANCEL;
}

// What the header's dbopen passes when MSDBLIB is not defined: Sybase's db-lib semantics.
constexpr int kSybaseDbLib = 0;

// call_once runs the lambda once per process. If dbinit fails, the exception leaves the flag
// unset, so the next Open tries again.
const DbLib& InitLibrary() {
  const DbLib& db = DbLib::Load();
  static std::once_flag once;
  std::call_once(once, [&db] {
    if (db.dbinit() == FAIL)
      RaiseOleError("The client library could not be initialised", E_FAIL);
    db.dbmsghandle(&OnMessage);
    db.dberrhandle(&OnError);
    // Backups and restores take hours: no statement waits against a clock.
    db.dbsettime(0);
  });
  return db;
}

}  // namespace

std::shared_ptr<TdsSession> TdsSession::Open(const TdsLogin& login) {
  const DbLib& db = InitLibrary();
  std::shared_ptr<TdsSession> session(new TdsSession());
  LOGINREC* record = db.dblogin();
  if (record == nullptr)
    session->Fail(E_FAIL, "The client library could not prepare a login");
  if (login.integratedSecurity) {
    // Integrated security sets no user or password in the record.
    db.dbsetlbool(record, TRUE, DBSETNETWORKAUTH);
  } else {
    db.dbsetlname(record, login.user.c_str(), DBSETUSER);
    db.dbsetlname(record, login.password.c_str(), DBSETPWD);
  }
  if (!login.database.empty())
    db.dbsetlname(record, login.database.c_str(), DBSETDBNAME);
  db.dbsetlname(record, login.workstation.c_str(), DBSETHOST);
  db.dbsetlname(record, "Corvan", DBSETAPP);
  // Texts travel as UTF-8 on this side; the library turns them into the server's UTF-16, so
  // N'' literals and names in any script arrive whole.
  db.dbsetlname(record, "UTF-8", DBSETCHARSET);
  db.dbsetlversion(record, DBVERSION_74);
  db.dbsetllong(record, login.packetSize, DBSETPACKET);
  // This call takes no login record, so it sets a library-wide value. Each Open sets it again just
  // before its own login.
  db.dbsetlogintime(login.connectTimeoutSeconds);

  // The pointer is set only around tdsdbopen, so messages raised during the login reach this
  // session before its handle exists.
  tlsLoggingIn = session.get();
  DBPROCESS* proc = db.tdsdbopen(record, login.server.c_str(), kSybaseDbLib);
  tlsLoggingIn = nullptr;
  // The record is freed before any Fail, because Fail raises.
  db.dbloginfree(record);
  if (proc == nullptr) {
    // Without a Kerberos ticket the library gives up before the server is asked, and says only
    // that the connection failed.
    if (login.integratedSecurity && session->serverErrors_.empty() &&
        !session->clientErrors_.empty() && session->clientErrors_.front().number == SYBEFCON)
      session->clientErrors_.front().text =
          "Integrated security needs a Kerberos ticket for the server's service; none could be "
          "used on this workstation (" +
          session->clientErrors_.front().text + ")";
    // Fail raises the first server error, else the first client error (possibly reworded just
    // above), else this text.
    session->Fail(E_FAIL, "The server could not be reached or refused the login");
  }
  session->proc_ = proc;
  // Close clears this pointer before dbclose.
  db.dbsetuserdata(proc, reinterpret_cast<BYTE*>(session.get()));
  return session;
}

// Close never raises, so the destructor cannot throw.
TdsSession::~TdsSession() {
  Close();
}

void TdsSession::RequireOpen() const {
  if (proc_ == nullptr)
    RaiseOleError("Operation is not allowed when the object is closed", E_FAIL);
}

void TdsSession::ResetErrors() {
  serverErrors_.clear();
  clientErrors_.clear();
}

void TdsSession::OnServerError(int32_t number, const char* text) {
  serverErrors_.push_back({number, text});
}

// osText is "" when the handler found nothing worth adding.
void TdsSession::OnClientError(int32_t number, const char* text, const char* osText) {
  std::string message = text;
  if (*osText != '\0')
    message += std::string(" (") + osText + ")";
  clientErrors_.push_back({number, std::move(message)});
}

// A plain description carries number 0. reported_ stops a later Finish from raising this error a
// second time. A dead process has no more results, so pending_ is cleared and the next Execute
// skips Finish. The lists are emptied before raising, so the next call starts clean.
void TdsSession::Fail(int32_t errorCode, const char* plainDescription) {
  const Error* cause = !serverErrors_.empty()   ? &serverErrors_.front()
                       : !clientErrors_.empty() ? &clientErrors_.front()
                                                : nullptr;
  const std::string text = cause != nullptr ? cause->text : plainDescription;
  const int32_t number = cause != nullptr ? cause->number : 0;
  reported_ = true;
  if (proc_ != nullptr && DbLib::Load().dbdead(proc_))
    pending_ = false;
  ResetErrors();
  RaiseOleError(Utf8ToAnsi(text), errorCode, number);
}

std::optional<TdsResult> TdsSession::Execute(const std::string& batch) {
  RequireOpen();
  // Finish may raise an unreported error of the previous statement; the new batch is then not
  // sent.
  if (pending_)
    Finish();
  ResetErrors();
  reported_ = false;
  const DbLib& db = DbLib::Load();
  // dbcmd appends to the command buffer, so the previous batch's text is cleared first.
  db.dbfreebuf(proc_);
  if (db.dbcmd(proc_, batch.c_str()) == FAIL)
    Fail(E_FAIL, "The statement could not be prepared");
  // pending_ is set before dbsqlexec, so after a failure the next Finish or Cancel drains whatever
  // the server still sends.
  pending_ = true;
  if (db.dbsqlexec(proc_) == FAIL)
    Fail(DB_E_ERRORSINCOMMAND, "The server refused the statement");
  return ReadResult();
}

std::optional<TdsResult> TdsSession::Next() {
  RequireOpen();
  // Once the statement has ended, no library call is made.
  if (!pending_)
    return std::nullopt;
  return ReadResult();
}

std::optional<TdsResult> TdsSession::ReadResult() {
  const DbLib& db = DbLib::Load();
  const RETCODE status = db.dbresults(proc_);
  if (status == NO_MORE_RESULTS) {
    pending_ = false;
    // step_ also advances at the end of results, so a result set from before sees it is no longer
    // the latest.
    ++step_;
    return std::nullopt;
  }
  ++step_;
  // step_ has already advanced when this raises.
  if (status == FAIL)
    Fail(DB_E_ERRORSINCOMMAND, "The server reported a failure of the statement");
  TdsResult result;
  // A result without columns, such as the one of an UPDATE, carries only its count.
  if (db.dbnumcols(proc_) > 0)
    ReadRows(result);
  result.rowsAffected = db.dbcount(proc_);
  return result;
}

// Columns are numbered from 1. A null value is a null data pointer and becomes nullopt. Character
// types are taken as UTF-8 bytes of the stated length. Every other type goes through dbconvert to
// SYBCHAR.
void TdsSession::ReadRows(TdsResult& result) {
  const DbLib& db = DbLib::Load();
  const int count = db.dbnumcols(proc_);
  for (int column = 1; column <= count; ++column) {
    const char* name = db.dbcolname(proc_, column);
    result.columns.push_back(Utf8ToAnsi(name != nullptr ? name : ""));
  }
  // The buffer is declared outside the loops, so its storage is reused for every converted value.
  std::string converted;
  for (STATUS row = db.dbnextrow(proc_); row != NO_MORE_ROWS; row = db.dbnextrow(proc_)) {
    if (row == FAIL)
      Fail(DB_E_ERRORSINCOMMAND, "The rows of the result could not be read");
    if (row != REG_ROW)
      continue;  // compute rows: not part of the row set
    std::vector<std::optional<AnsiString>> values;
    values.reserve(static_cast<size_t>(count));
    for (int column = 1; column <= count; ++column) {
      BYTE* data = db.dbdata(proc_, column);
      const DBINT length = db.dbdatlen(proc_, column);
      if (data == nullptr) {
        values.emplace_back(std::nullopt);
        continue;
      }
      const int type = db.dbcoltype(proc_, column);
      if (type == SYBCHAR || type == SYBVARCHAR || type == SYBTEXT) {
        values.emplace_back(Utf8ToAnsi(
            std::string_view(reinterpret_cast<char*>(data), static_cast<size_t>(length))));
        continue;
      }
      // The buffer is twice the value's length plus 64. For example, an 8-byte value gets 80
      // bytes.
      converted.assign(static_cast<size_t>(length) * 2 + 64, '\0');
      const DBINT written = db.dbconvert(proc_, type, data, length, SYBCHAR,
                                         reinterpret_cast<BYTE*>(converted.data()),
                                         static_cast<DBINT>(converted.size()));
      if (written < 0)
        Fail(DB_E_ERRORSINCOMMAND, "A value of the result could not be converted to text");
      converted.resize(static_cast<size_t>(written));
      // The converted text is trimmed before it is turned into GBK.
      values.emplace_back(Utf8ToAnsi(Trim(converted)));
    }
    result.rows.push_back(std::move(values));
  }
}

void TdsSession::Finish() {
  RequireOpen();
  // step_ advances once for the whole drain, so earlier result sets become stale.
  ++step_;
  const DbLib& db = DbLib::Load();
  bool failed = false;
  while (pending_) {
    const RETCODE status = db.dbresults(proc_);
    if (status == NO_MORE_RESULTS) {
      pending_ = false;
    } else if (status == FAIL) {
      failed = true;
      // After a FAIL the loop keeps asking for results while the process lives. Only a dead
      // process ends it here.
      if (db.dbdead(proc_))
        pending_ = false;
    } else {
      for (STATUS row = db.dbnextrow(proc_); row != NO_MORE_ROWS; row = db.dbnextrow(proc_)) {
        if (row == FAIL) {
          failed = true;
          break;
        }
      }
    }
  }
  // An error that Fail already raised for this statement is not raised again.
  if (failed && !reported_)
    Fail(DB_E_ERRORSINCOMMAND, "The server reported a failure of the statement");
  ResetErrors();
}

void TdsSession::Cancel() {
  // Nothing happens on a closed session or when no statement is running.
  if (proc_ == nullptr || !pending_)
    return;
  pending_ = false;
  ++step_;
  const DbLib& db = DbLib::Load();
  // Attention is sent only to a live process. The errors that cancelling produces are dropped.
  if (!db.dbdead(proc_))
    db.dbcancel(proc_);
  ResetErrors();
}

void TdsSession::Close() {
  if (proc_ == nullptr)
    return;
  Cancel();
  const DbLib& db = DbLib::Load();
  // Clearing the user data first keeps handler calls during dbclose away from this session. proc_
  // is then nulled, so later calls raise through RequireOpen and the destructor's Close does
  // nothing.
  db.dbsetuserdata(proc_, nullptr);
  db.dbclose(proc_);
  proc_ = nullptr;
}
