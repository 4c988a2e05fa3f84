// The data components a window or data module holds: a connection, a query on it, a command.
//
// Ownership: the owner of a component frees it; a query or command refers to its connection
// without owning it, and the connection must outlive them while they are active.
// Thread: the thread that created the component.
// Failure: database failures raise EOleException (ComError.h); misuse of a component (a missing
// connection, a field that does not exist, reading a closed query) raises EDatabaseError.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "AdoConnection.h"
#include "Classes.h"
#include "SysUtils.h"

CORVAN_DECLARE_EXCEPTION(EDatabaseError, Exception);

class TADOQuery;

class TADOConnection {
 public:
  TADOConnection() = default;
  ~TADOConnection();
  TADOConnection(const TADOConnection&) = delete;
  TADOConnection& operator=(const TADOConnection&) = delete;

  // Closes an open connection first; the string is used by the next Open.
  void SetConnectionString(const WideString& connectionString);
  // After a successful Open, the string completed in the provider's form (which may differ in
  // text from the string set); otherwise the string as set.
  WideString ConnectionString() const;
  // Opens with the credentials inside the connection string; no login dialog is ever shown,
  // whatever LoginPrompt says. Opening an open connection does nothing.
  void Open();
  // Closes the queries that run on this connection too, as the components do, so that no
  // query keeps rows of a connection that is gone.
  void Close();
  bool Connected() const;
  // The connection object behind the component; null while closed.
  _ConnectionPtr ConnectionObject() const;

  // As designed: on. Kept for the designer's sake; this platform has no login dialog to show.
  bool LoginPrompt = true;

 private:
  friend class TADOQuery;

  WideString connectionString_;
  _ConnectionPtr connection_;
  std::vector<TADOQuery*> queries_;
};

// A column of the query's current row.
class TField {
 public:
  TField(const TADOQuery* query, int index, AnsiString name);
  const AnsiString& FieldName() const { return name_; }
  // The current row's value as GBK text; empty for NULL. Raises EDatabaseError when the query
  // is closed or stands past its last row.
  AnsiString AsString() const;
  bool IsNull() const;

 private:
  const TADOQuery* query_;
  int index_;
  AnsiString name_;
};

class TADOQuery {
 public:
  TADOQuery() = default;
  ~TADOQuery();
  TADOQuery(const TADOQuery&) = delete;
  TADOQuery& operator=(const TADOQuery&) = delete;

  // Closes the query first when it changes connection.
  void SetConnection(TADOConnection* connection);
  TADOConnection* Connection() const { return connection_; }
  // The text sent is these lines, each followed by CR LF. Changing them closes the query, as
  // the components do, so the next Open runs the new text instead of keeping the old rows.
  TStrings& SQL() { return sql_; }

  // Runs the text on the connection (opening it when closed) and stands on the first row of
  // the first result that has columns; results without columns before it (the DONE of a
  // leading "use master") are skipped, and results after it are read to the end. Raises
  // EDatabaseError without a connection or when no result has columns, EOleException when the
  // server refuses the text. Opening an open query does nothing.
  void Open();
  void Close();
  bool Active() const { return recordset_ != nullptr; }

  void First();
  void Next();
  bool Eof() const;
  // The column of that name, compared without regard to ASCII case. Raises EDatabaseError
  // "Field '<name>' not found" for a missing one or a closed query.
  const TField& FieldByName(const AnsiString& name) const;

 private:
  friend class TField;
  friend class TADOConnection;

  // The SQL lines; every change closes the query that owns them.
  class SqlLines final : public TStrings {
   public:
    explicit SqlLines(TADOQuery* query) : query_(query) {}
    int Count() const override { return lines_.Count(); }
    AnsiString Strings(int index) const override { return lines_.Strings(index); }
    int Add(const AnsiString& text) override;
    void Clear() override;

   private:
    TADOQuery* query_;
    TStringList lines_;
  };

  TADOConnection* connection_ = nullptr;
  SqlLines sql_{this};
  const std::optional<AnsiString>& Current(int index) const;

  _RecordsetPtr recordset_;
  std::vector<std::unique_ptr<TField>> fields_;
  // As the components move: Next on the last row sets Eof and stays on that row.
  int row_ = 0;
  bool eof_ = true;
};

// A command component. The data module holds one; nothing runs through it yet.
class TADOCommand {
 public:
  void SetConnection(TADOConnection* connection) { connection_ = connection; }
  TADOConnection* Connection() const { return connection_; }
  void SetCommandText(const WideString& commandText) { commandText_ = commandText; }
  const WideString& CommandText() const { return commandText_; }

 private:
  TADOConnection* connection_ = nullptr;
  WideString commandText_;
};
