/*
 * Implements the connection object and its result sets over a TdsSession. _Connection::Open turns
 * a SQLOLEDB string into a TdsLogin and opens the session, Execute sends the text and wraps its
 * first result, and each _Recordset's NextRecordset wraps the next one. Every result set keeps the
 * session and the session's step at the moment it was made, so only the newest result can advance
 * the statement. Rows arrive complete, so cursor moves and cell reads work on vectors held in
 * memory. Every failure goes through RaiseOleError, which also sets the thread's error object.
 */
#include "AdoConnection.h"

#include <unistd.h>

#include <climits>
#include <utility>

#include "CodePage.h"
#include "ConnectionString.h"
#include "TdsSession.h"

namespace {

WideString HostName() {
  // The buffer starts zeroed and gethostname gets one byte less than its size, so the name stays
  // terminated even when it is cut short. On failure the name is "localhost".
  char name[HOST_NAME_MAX + 1] = {};
  if (gethostname(name, sizeof name - 1) != 0)
    return u"localhost";
  return Utf8ToWide(name);
}

_RecordsetPtr MakeRecordset(const std::shared_ptr<TdsSession>& session,
                            std::optional<TdsResult> result, OleVariant& recordsAffected) {
  // A null result means the server has finished the statement, so the caller gets null and its
  // recordsAffected stays as the caller cleared it. A negative rowsAffected also leaves it empty.
  if (!result)
    return nullptr;
  // Row sets give no count of their own; statements without rows give the rows they touched.
  if (result->columns.empty() && result->rowsAffected >= 0)
    recordsAffected.SetInteger(result->rowsAffected);
  // The session's current step is stored with the result so that NextRecordset can tell whether
  // the session has moved on since this result was made.
  return std::make_shared<_Recordset>(session, session->Step(), std::move(result->columns),
                                      std::move(result->rows));
}

}  // namespace

_Recordset::_Recordset(std::shared_ptr<TdsSession> session, uint64_t step,
                       std::vector<AnsiString> columns,
                       std::vector<std::vector<std::optional<AnsiString>>> rows)
    : session_(std::move(session)),
      step_(step),
      columns_(std::move(columns)),
      rows_(std::move(rows)) {}

// Results left unread stay with the session: the next statement on it reads them first, and
// releasing the session cancels them. Cancelling here would cut short a batch whose caller
// merely had no use for its first result.
_Recordset::~_Recordset() = default;

_RecordsetPtr _Recordset::NextRecordset(OleVariant& recordsAffected) {
  // The count is cleared before any check, so a raise or a null return leaves it empty.
  recordsAffected.Clear();
  if (!session_->IsOpen())
    RaiseOleError("Operation is not allowed when the object is closed", E_FAIL);
  // A later NextRecordset or Execute on the session has moved its step, so this older result may
  // no longer lead the statement.
  if (session_->Step() != step_)
    RaiseOleError("Only the latest result of a statement leads to the next one", E_FAIL);
  return MakeRecordset(session_, session_->Next(), recordsAffected);
}

const AnsiString& _Recordset::FieldName(int index) const {
  if (index < 0 || index >= FieldCount())
    RaiseOleError("Item cannot be found in the collection", E_FAIL);
  return columns_[static_cast<size_t>(index)];
}

void _Recordset::MoveNext() {
  if (Eof())
    RaiseOleError("Either BOF or EOF is True, or the current record has been deleted", E_FAIL);
  ++position_;
}

const std::vector<std::optional<AnsiString>>& _Recordset::Row(int index) const {
  if (index < 0 || index >= RecordCount())
    RaiseOleError("Either BOF or EOF is True, or the current record has been deleted", E_FAIL);
  return rows_[static_cast<size_t>(index)];
}

const std::optional<AnsiString>& _Recordset::Cell(int index) const {
  // The call is made only for its column range check. Row then raises at Eof, because position_
  // equals RecordCount there.
  FieldName(index);
  return Row(static_cast<int>(position_))[static_cast<size_t>(index)];
}

AnsiString _Recordset::FieldValue(int index) const {
  // NULL and an empty string both read as empty here; FieldIsNull tells them apart.
  return Cell(index).value_or(AnsiString());
}

bool _Recordset::FieldIsNull(int index) const {
  return !Cell(index).has_value();
}

_Connection::_Connection() = default;
_Connection::~_Connection() = default;

void _Connection::SetConnectionString(const WideString& connectionString) {
  if (session_)
    RaiseOleError("Operation is not allowed when the object is open", E_FAIL);
  connectionString_ = connectionString;
}

void _Connection::Open(const WideString& connectionString, const WideString& userId,
                       const WideString& password, int32_t options) {
  // All three checks run before any network work, and a string asking for encryption is refused
  // before a login is attempted.
  if (options != 0 && options != adConnectUnspecified)
    RaiseOleError("Only a synchronous open is available", E_FAIL);
  if (session_)
    RaiseOleError("Operation is not allowed when the object is open", E_FAIL);
  const WideString& text = connectionString.empty() ? connectionString_ : connectionString;
  SqlOleDbSettings settings = SqlOleDbSettings::Parse(text);
  // The has-flags are set as well, so Reported writes out these explicit credentials and not the
  // string's.
  if (!userId.empty()) {
    settings.userId = userId;
    settings.hasUserId = true;
  }
  if (!password.empty()) {
    settings.password = password;
    settings.hasPassword = true;
  }
  // db-lib has no way to demand encryption for one login, and going on in the clear when the
  // string asked for encryption would betray it.
  if (settings.useEncryptionForData)
    RaiseOleError(
        "Use Encryption for Data=True cannot be honoured for a single connection here; set "
        "\"encryption = require\" for the server in FreeTDS's configuration instead",
        E_FAIL);
  // The host name is fetched once, so the login's workstation and the reported string agree.
  const WideString host = HostName();
  TdsLogin login;
  login.server = FreeTdsServerName(settings.dataSource);
  login.integratedSecurity = settings.integratedSecurity;
  login.user = WideToUtf8(settings.userId);
  login.password = WideToUtf8(settings.password);
  login.database = WideToUtf8(settings.initialCatalog);
  login.workstation = WideToUtf8(settings.workstationId.empty() ? host : settings.workstationId);
  login.connectTimeoutSeconds = settings.connectTimeout;
  login.packetSize = settings.packetSize;
  // When this raises, session_ and connectionString_ keep their old values, so ConnectionString
  // still returns the string as it was set.
  session_ = TdsSession::Open(login);
  connectionString_ = settings.Reported(host);
}

void _Connection::Close() {
  if (!session_)
    RaiseOleError("Operation is not allowed when the object is closed", E_FAIL);
  // The session is closed before the reference is dropped because result sets may still share it;
  // their IsOpen check then raises.
  session_->Close();
  session_.reset();
}

_RecordsetPtr _Connection::Execute(const WideString& commandText, OleVariant& recordsAffected,
                                   int32_t options) {
  recordsAffected.Clear();
  // Any value other than adCmdText raises, 0 included.
  if (options != adCmdText)
    RaiseOleError("Only SQL text (adCmdText) can be executed", E_FAIL);
  if (!session_)
    RaiseOleError("Operation is not allowed when the object is closed", E_FAIL);
  return MakeRecordset(session_, session_->Execute(WideToUtf8(commandText)), recordsAffected);
}

namespace CoConnection {
_ConnectionPtr Create() {
  return std::make_shared<_Connection>();
}
}  // namespace CoConnection
