/*
 * Implements the data components over the ADO connection object. TADOConnection holds a connection
 * string, the open connection and the list of queries bound to it. TADOQuery runs its SQL lines on
 * that connection, keeps the first result set that has columns, and walks its rows with a row
 * index and an eof flag. TField reads one column of the current row through its query. Closing the
 * connection closes every bound query, and changing the SQL lines closes the query, so an active
 * query always matches its text and connection.
 */
#include "AdoComponents.h"

#include "CodePage.h"

TADOConnection::~TADOConnection() {
  Close();
  // Bound queries lose their pointer, so a later Open on one of them raises "Missing Connection"
  // instead of using the destroyed connection.
  for (TADOQuery* query : queries_)
    query->connection_ = nullptr;
}

void TADOConnection::SetConnectionString(const WideString& connectionString) {
  // A new string drops the open connection and closes every bound query.
  Close();
  connectionString_ = connectionString;
}

WideString TADOConnection::ConnectionString() const {
  return connectionString_;
}

void TADOConnection::Open() {
  // Opening an open connection does nothing.
  if (connection_)
    return;
  _ConnectionPtr connection = CoConnection::Create();
  connection->Open(connectionString_, WideString(), WideString(), adConnectUnspecified);
  // As the provider leaves it: the completed string stays after a later Close.
  connectionString_ = connection->ConnectionString();
  connection_ = std::move(connection);
}

void TADOConnection::Close() {
  for (TADOQuery* query : queries_)
    query->Close();
  if (!connection_)
    return;
  // The connection is moved out first, so Connected() reports false even if the provider's Close
  // raises.
  _ConnectionPtr connection = std::move(connection_);
  connection->Close();
}

bool TADOConnection::Connected() const {
  return connection_ != nullptr;
}

_ConnectionPtr TADOConnection::ConnectionObject() const {
  return connection_;
}

TField::TField(const TADOQuery* query, int index, AnsiString name)
    : query_(query), index_(index), name_(std::move(name)) {}

AnsiString TField::AsString() const {
  return query_->Current(index_).value_or(AnsiString());
}

bool TField::IsNull() const {
  return !query_->Current(index_).has_value();
}

TADOQuery::~TADOQuery() {
  SetConnection(nullptr);
}

void TADOQuery::SetConnection(TADOConnection* connection) {
  // Rebinding to the same connection leaves the query open.
  if (connection == connection_)
    return;
  Close();
  if (connection_)
    std::erase(connection_->queries_, this);
  connection_ = connection;
  if (connection_)
    connection_->queries_.push_back(this);
}

int TADOQuery::SqlLines::Add(const AnsiString& text) {
  query_->Close();
  return lines_.Add(text);
}

void TADOQuery::SqlLines::Clear() {
  query_->Close();
  lines_.Clear();
}

void TADOQuery::Open() {
  if (Active())
    return;
  if (connection_ == nullptr)
    throw EDatabaseError("Missing Connection or ConnectionString");
  connection_->Open();
  OleVariant recordsAffected;
  _RecordsetPtr recordset =
      connection_->ConnectionObject()->Execute(AnsiToWide(sql_.Text()), recordsAffected, adCmdText);
  // Skips column-less results; for "use master" followed by a select, the first set has no fields
  // and the select's rows are kept.
  while (recordset && recordset->FieldCount() == 0)
    recordset = recordset->NextRecordset(recordsAffected);
  if (!recordset)
    throw EDatabaseError("CommandText does not return a result set");
  // The rows are in memory; what follows them is read now so that a failure of the text
  // surfaces here and the connection is free for the next statement.
  for (_RecordsetPtr rest = recordset->NextRecordset(recordsAffected); rest;
       rest = rest->NextRecordset(recordsAffected)) {
  }
  for (int i = 0; i < recordset->FieldCount(); ++i)
    fields_.push_back(std::make_unique<TField>(this, i, recordset->FieldName(i)));
  recordset_ = std::move(recordset);
  First();
}

void TADOQuery::Close() {
  recordset_.reset();
  fields_.clear();
  row_ = 0;
  eof_ = true;
}

void TADOQuery::First() {
  if (!Active())
    throw EDatabaseError("Cannot perform this operation on a closed dataset");
  row_ = 0;
  // An empty result sets eof at once, so a while (!Eof()) loop runs zero times.
  eof_ = recordset_->RecordCount() == 0;
}

void TADOQuery::Next() {
  if (!Active())
    throw EDatabaseError("Cannot perform this operation on a closed dataset");
  // With 3 rows, Next on row 2 sets eof and leaves the index at 2.
  if (row_ + 1 < recordset_->RecordCount())
    ++row_;
  else
    eof_ = true;
}

bool TADOQuery::Eof() const {
  if (!Active())
    throw EDatabaseError("Cannot perform this operation on a closed dataset");
  return eof_;
}

const TField& TADOQuery::FieldByName(const AnsiString& name) const {
  for (const auto& field : fields_) {
    if (AnsiSameText(field->FieldName(), name))
      return *field;
  }
  throw EDatabaseError("Field '" + name + "' not found");
}

const std::optional<AnsiString>& TADOQuery::Current(int index) const {
  // Returned by reference for empty results, so AsString yields an empty string and IsNull is
  // true.
  static const std::optional<AnsiString> kNoValue;
  if (!Active())
    throw EDatabaseError("Cannot perform this operation on a closed dataset");
  if (recordset_->RecordCount() == 0)
    return kNoValue;
  return recordset_->Row(row_)[static_cast<size_t>(index)];
}
