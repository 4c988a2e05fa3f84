// The statements of the T-SQL subset, as the parser hands them to the executor. Names and
// literal values are the texts after unquoting (plain literals already narrowed through the
// default code page).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace standin {

struct Statement;

struct UseStatement {
  std::u16string database;
};

// Session options (SET ANSI_NULLS ON, SET TEXTSIZE n, ...): accepted, kept nowhere.
struct SetStatement {};

// Columns of sysdatabases the subset can return (both NVARCHAR).
enum class DatabaseColumn { kName, kFileName };

// SELECT <columns> FROM [master.][dbo.]sysdatabases [WHERE name = '...'].
struct SelectDatabasesStatement {
  std::vector<DatabaseColumn> columns;
  std::optional<std::u16string> whereName;
};

// IF [NOT] EXISTS (SELECT ... FROM sysdatabases ...) <statement> [ELSE <statement>].
struct IfExistsStatement {
  bool negated = false;
  SelectDatabasesStatement query;
  std::vector<Statement> thenBranch;
  std::vector<Statement> elseBranch;
};

// BEGIN ... END outside IF: its statements run in order.
struct BlockStatement {
  std::vector<Statement> statements;
};

struct DropDatabaseStatement {
  std::vector<std::u16string> databases;
};

struct FileSpec {
  std::optional<std::u16string> logicalName;
  std::u16string fileName;
};

struct CreateDatabaseStatement {
  std::u16string database;
  std::vector<FileSpec> dataFiles;
  std::vector<FileSpec> logFiles;
};

struct BackupStatement {
  std::u16string database;
  std::u16string disk;
  bool init = false;
  bool skip = false;
  bool format = false;
  std::optional<int> stats;
  std::optional<std::u16string> name;
};

struct MoveClause {
  std::u16string logicalName;
  std::u16string fileName;
};

struct RestoreStatement {
  std::u16string database;
  std::u16string disk;
  bool replace = false;
  std::vector<MoveClause> moves;
  std::optional<int> stats;
};

enum class RestoreCheck { kFileListOnly, kVerifyOnly };

struct RestoreCheckStatement {
  RestoreCheck check = RestoreCheck::kFileListOnly;
  std::u16string disk;
};

using StatementNode =
    std::variant<UseStatement, SetStatement, SelectDatabasesStatement, IfExistsStatement,
                 BlockStatement, DropDatabaseStatement, CreateDatabaseStatement, BackupStatement,
                 RestoreStatement, RestoreCheckStatement>;

struct Statement {
  int32_t line = 1;
  StatementNode node;
};

}  // namespace standin
