// The stand-in's T-SQL subset: what each batch parses into, and the server's message for what
// does not parse.
#include <gtest/gtest.h>

#include <string>

#include "SqlParser.h"
#include "TdsTestClient.h"

namespace standin {
namespace {

using corvan::test::Utf16;
using corvan::test::Utf8;

// Converts the parser's UTF-16 text to UTF-8, so descriptions can be compared with the plain
// string literals in the cases.
std::string Text(const std::u16string& s) {
  return Utf8(s);
}

// Declared ahead because the list overload and the single-statement overload call each other: IF
// and BLOCK nodes describe nested statement lists.
std::string Describe(const std::vector<Statement>& statements);

// Writes each selected column in order, each followed by a comma, then the WHERE name if there is
// one. For example, "select name, filename ... where name = 'x'" gives "name,filename,where=x".
std::string Describe(const SelectDatabasesStatement& s) {
  std::string out;
  // Any column other than kName is written as "filename", so a new DatabaseColumn value would
  // print as filename here.
  for (DatabaseColumn c : s.columns) {
    out += c == DatabaseColumn::kName ? "name," : "filename,";
  }
  if (s.whereName) {
    out += "where=" + Text(*s.whereName);
  }
  return out;
}

// Turns one parsed node into a compact tag that the expected strings in the cases depend on.
// std::visit picks the branch at compile time from the type the variant holds.
std::string Describe(const Statement& statement) {
  return std::visit(
      [](const auto& n) -> std::string {
        using T = std::decay_t<decltype(n)>;
        if constexpr (std::is_same_v<T, UseStatement>) {
          return "USE(" + Text(n.database) + ")";
        } else if constexpr (std::is_same_v<T, SetStatement>) {
          // The option and its value are not described, so every accepted SET prints only "SET".
          return "SET";
        } else if constexpr (std::is_same_v<T, SelectDatabasesStatement>) {
          return "SELECT(" + Describe(n) + ")";
        } else if constexpr (std::is_same_v<T, IfExistsStatement>) {
          // The query goes through the SELECT overload without a SELECT( wrapper, which is why the
          // cases read "IF(where=Sales)". An empty branch list gives "{}".
          return std::string(n.negated ? "IFNOT(" : "IF(") + Describe(n.query) + "){" +
                 Describe(n.thenBranch) + "}ELSE{" + Describe(n.elseBranch) + "}";
        } else if constexpr (std::is_same_v<T, BlockStatement>) {
          return "BLOCK{" + Describe(n.statements) + "}";
        } else if constexpr (std::is_same_v<T, DropDatabaseStatement>) {
          std::string out = "DROP(";
          // Each database name gets a trailing comma, so dropping one database gives
          // "DROP(Sales,)".
          for (const auto& d : n.databases) {
            out += Text(d) + ",";
          }
          return out + ")";
        } else if constexpr (std::is_same_v<T, CreateDatabaseStatement>) {
          std::string out = "CREATE(" + Text(n.database);
          for (const auto& f : n.dataFiles) {
            // A file with no logical name prints "-" in its place. Data files are always written
            // before log files, whatever their order in the batch.
            out += ";D:" + Text(f.logicalName.value_or(u"-")) + "=" + Text(f.fileName);
          }
          for (const auto& f : n.logFiles) {
            out += ";L:" + Text(f.logicalName.value_or(u"-")) + "=" + Text(f.fileName);
          }
          return out + ")";
        } else if constexpr (std::is_same_v<T, BackupStatement>) {
          // Only the flags that are set appear, in the fixed order INIT, SKIP, FORMAT, STATS,
          // NAME, whatever order the WITH list used. NOINIT, NOSKIP and NOFORMAT leave their flag
          // unset and print nothing.
          std::string out = "BACKUP(" + Text(n.database) + ";" + Text(n.disk);
          out += n.init ? ";INIT" : "";
          out += n.skip ? ";SKIP" : "";
          out += n.format ? ";FORMAT" : "";
          if (n.stats) {
            // A bare "with stats" case expects STATS=10, so the parser stores a value even when
            // none is written.
            out += ";STATS=" + std::to_string(*n.stats);
          }
          if (n.name) {
            out += ";NAME=" + Text(*n.name);
          }
          return out + ")";
        } else if constexpr (std::is_same_v<T, RestoreStatement>) {
          std::string out = "RESTORE(" + Text(n.database) + ";" + Text(n.disk);
          out += n.replace ? ";REPLACE" : "";
          // MOVE clauses are listed in the order they appear in the batch.
          for (const auto& m : n.moves) {
            out += ";MOVE " + Text(m.logicalName) + ">" + Text(m.fileName);
          }
          if (n.stats) {
            out += ";STATS=" + std::to_string(*n.stats);
          }
          return out + ")";
        } else {
          return std::string(n.check == RestoreCheck::kFileListOnly ? "FILELISTONLY("
                                                                    : "VERIFYONLY(") +
                 Text(n.disk) + ")";
        }
      },
      statement.node);
}

// Joins the descriptions with single spaces and no trailing separator. An empty list gives an
// empty string, which the empty-batch cases expect.
std::string Describe(const std::vector<Statement>& statements) {
  std::string out;
  for (const Statement& s : statements) {
    out += (out.empty() ? "" : " ") + Describe(s);
  }
  return out;
}

// Parses and describes the batch, or gives "ERROR <number>: <text>".
std::string Parse(const std::string& sql) {
  // Folding SqlError into the returned string lets success and failure rows share one expected
  // column. Any other exception type is not caught and fails the test.
  try {
    return Describe(ParseBatch(Utf16(sql)));
  } catch (const SqlError& e) {
    // Only the number and text appear here. Line and severity are checked on their own in
    // ReportsTheLineOfTheError.
    return "ERROR " + std::to_string(e.number) + ": " + Text(e.text);
  }
}

// One parameter row: the batch as UTF-8 and the exact output Parse must give for it.
struct Case {
  const char* sql;
  const char* expected;
};

class ParsesTo : public testing::TestWithParam<Case> {};

// Each Case becomes its own test instance, so a failing row is reported by suite and index without
// stopping the other rows.
TEST_P(ParsesTo, Statement) {
  EXPECT_EQ(Parse(GetParam().sql), GetParam().expected);
}

// What the console sends, byte for byte.
INSTANTIATE_TEST_SUITE_P(
    ConsoleStatements, ParsesTo,
    testing::Values(
        Case{"use master \r\nselect   name   from   sysdatabases \r\n",
             "USE(master) SELECT(name,)"},
        Case{"BACKUP DATABASE [Sales] TO DISK = N'C:\\b\\20261215_Sales.bak' WITH INIT, NOUNLOAD, "
             "NAME = N'Sales', NOSKIP, STATS = 10, NOFORMAT",
             "BACKUP(Sales;C:\\b\\20261215_Sales.bak;INIT;STATS=10;NAME=Sales)"},
        Case{"if exists (select * from master.dbo.sysdatabases where name = 'Sales') begin use "
             "master drop database [Sales] end else begin use master create database [Sales] on "
             "(name = 'Sales_data', filename = 'D:\\Data\\Sales_data.mdf') log on (name = "
             "'Sales_Log', filename = 'D:\\Data\\Sales_Log.ldf') end",
             "IF(where=Sales){USE(master) DROP(Sales,)}ELSE{USE(master) "
             "CREATE(Sales;D:Sales_data=D:\\Data\\Sales_data.mdf;L:Sales_Log=D:\\Data\\Sales_Log."
             "ldf)}"},
        Case{
            "RESTORE DATABASE [Sales] FROM DISK = 'x.bak' WITH REPLACE, MOVE 'Sales_data' TO "
            "'D:\\Data\\Sales_data.mdf', MOVE 'Sales_Log' TO 'D:\\Data\\Sales_Log.ldf', STATS = 10",
            "RESTORE(Sales;x.bak;REPLACE;MOVE Sales_data>D:\\Data\\Sales_data.mdf;MOVE "
            "Sales_Log>D:\\Data\\Sales_Log.ldf;STATS=10)"},
        Case{"RESTORE FILELISTONLY FROM DISK = N'x.bak'", "FILELISTONLY(x.bak)"},
        Case{"restore verifyonly from disk = 'x.bak'", "VERIFYONLY(x.bak)"}));

// Covers bracketed and double-quoted identifiers, a doubled closing bracket, mixed-case keywords,
// doubled quotes inside literals, line and nested block comments, and stray separators.
INSTANTIATE_TEST_SUITE_P(
    QuotingCommentsCase, ParsesTo,
    testing::Values(
        Case{"USE [a]]b]", "USE(a]b)"}, Case{"use \"my db\"", "USE(my db)"},
        Case{"SeLeCt NaMe FrOm SysDatabases", "SELECT(name,)"},
        Case{"select name from master..sysdatabases where name = N'it''s'",
             "SELECT(name,where=it's)"},
        Case{"select name, filename from sys.sysdatabases", "SELECT(name,filename,)"},
        Case{"-- leading comment\nuse/* inline */master;;select name from sysdatabases -- tail",
             "USE(master) SELECT(name,)"},
        Case{"/* outer /* nested */ still comment */ use master", "USE(master)"},
        Case{"use\n\tmaster\n;\n", "USE(master)"},
        Case{"if not exists(select 1 from sysdatabases where name=N'x')create database x "
             "else drop database x",
             "IFNOT(where=x){CREATE(x)}ELSE{DROP(x,)}"},
        Case{"begin use master; use msdb end", "BLOCK{USE(master) USE(msdb)}"},
        Case{"backup database d to disk='f' with stats", "BACKUP(d;f;STATS=10)"},
        Case{"backup database d to disk='f' with noinit, skip, format, stats = 5",
             "BACKUP(d;f;SKIP;FORMAT;STATS=5)"},
        Case{"create database d on primary (filename = 'a.mdf', name = a) log on "
             "(name = [b], filename = N'b.ldf')",
             "CREATE(d;D:a=a.mdf;L:b=b.ldf)"},
        // Plain literals pass through code page 1252; N literals keep every character.
        Case{"backup database d to disk = '\xE6\x95\xB0\xC3\xA9\xE2\x82\xAC.bak'",
             "BACKUP(d;?\xC3\xA9\xE2\x82\xAC.bak)"},
        Case{"backup database d to disk = N'\xE6\x95\xB0\xC3\xA9.bak'",
             "BACKUP(d;\xE6\x95\xB0\xC3\xA9.bak)"}));

// The session options tedious and other clients send right after login.
INSTANTIATE_TEST_SUITE_P(
    SessionOptions, ParsesTo,
    testing::Values(Case{"set textsize 2147483647\nset quoted_identifier on\nset arithabort off\n"
                         "set numeric_roundabort off\nset ansi_warnings on\nset ansi_padding on\n"
                         "set ansi_nulls on\nset concat_null_yields_null on\n"
                         "set cursor_close_on_commit off\nset implicit_transactions off\n"
                         "set language us_english\nset dateformat mdy\nset datefirst 7\n"
                         "set transaction isolation level read committed",
                         "SET SET SET SET SET SET SET SET SET SET SET SET SET SET"},
                    Case{"SET NOCOUNT, XACT_ABORT ON", "SET"}, Case{"set lock_timeout -1", "SET"},
                    Case{"set bogus on", "ERROR 195: 'bogus' is not a recognized SET option."}));

// Each refused batch must give an exact message number and text. The wording is compared character
// for character, so changing punctuation in a message fails these rows.
INSTANTIATE_TEST_SUITE_P(
    Refused, ParsesTo,
    testing::Values(
        Case{"bogus", "ERROR 102: Incorrect syntax near 'bogus'."},
        Case{"use", "ERROR 156: Incorrect syntax near the keyword 'use'."},
        Case{"select name from", "ERROR 156: Incorrect syntax near the keyword 'from'."},
        Case{"select name from sysdatabases where",
             "ERROR 156: Incorrect syntax near the keyword 'where'."},
        Case{"use master drop", "ERROR 156: Incorrect syntax near the keyword 'drop'."},
        Case{"select name from sysobjects", "ERROR 208: Invalid object name 'sysobjects'."},
        Case{"select name from tempdb.dbo.sysdatabases",
             "ERROR 208: Invalid object name 'tempdb.dbo.sysdatabases'."},
        Case{"select nom from sysdatabases", "ERROR 207: Invalid column name 'nom'."},
        Case{"select * from sysdatabases", "ERROR 102: Incorrect syntax near '*'."},
        Case{"use 'master'", "ERROR 102: Incorrect syntax near 'master'."},
        Case{"use [master",
             "ERROR 105: Unclosed quotation mark after the character string 'master'."},
        Case{"backup database d to disk = N'x.bak",
             "ERROR 105: Unclosed quotation mark after the character string 'x.bak'."},
        Case{"use master /* open", "ERROR 113: Missing end comment mark '*/'."},
        Case{"backup database [] to disk = 'x'",
             "ERROR 1038: An object or column name is missing or empty. For SELECT INTO "
             "statements, verify each column has a name. For other statements, look for empty "
             "alias names. Aliases defined as \"\" or [] are not allowed. Change the alias to a "
             "valid name."},
        Case{"backup database d to disk = 'x' with compression",
             "ERROR 155: 'compression' is not a recognized BACKUP option."},
        Case{"restore database d from disk = 'x' with norecovery",
             "ERROR 155: 'norecovery' is not a recognized RESTORE option."},
        Case{"backup database d to disk = 'x' with init, noinit",
             "ERROR 3031: Option 'NOINIT' conflicts with option(s) 'INIT'. Remove the "
             "conflicting option and reissue the statement."},
        Case{"backup database d to tape = 'x'", "ERROR 102: Incorrect syntax near 'tape'."},
        Case{"backup database d to disk = 'x' with stats = ten",
             "ERROR 102: Incorrect syntax near 'ten'."},
        Case{"if exists (select name from sysdatabases) begin end",
             "ERROR 156: Incorrect syntax near the keyword 'end'."},
        Case{"create database d on (name = a)", "ERROR 102: Incorrect syntax near ')'."},
        Case{"drop table t", "ERROR 156: Incorrect syntax near the keyword 'table'."},
        Case{"\xEF\xBB\xBF"
             "exec sp_who",
             "ERROR 156: Incorrect syntax near the keyword 'exec'."},
        Case{"select name from sysdatabases where name = 1",
             "ERROR 102: Incorrect syntax near '1'."}));

// In this batch, the CRLF after "use master" and the blank line that follows put the SELECT on the
// third line, so e.line must be 3.
TEST(SqlParser, ReportsTheLineOfTheError) {
  try {
    ParseBatch(u"use master\r\n\r\nselect nothing here");
    // Reached only when ParseBatch returns normally. FAIL ends the test, so the checks in the
    // catch block run only when an error was thrown.
    FAIL() << "no error";
  } catch (const SqlError& e) {
    EXPECT_EQ(e.line, 3);
    EXPECT_EQ(e.severity, 15);
  }
}

// Checks the parser's limits on block nesting depth, on identifier length, and on the cost of a
// long batch of empty statements.
TEST(SqlParser, BoundsNestingAndNameLength) {
  std::string deep;
  // The input is 200 nested begins with no end. The depth error 191 must be reported rather than
  // an error about the unfinished block.
  for (int i = 0; i < 200; ++i) {
    deep += "begin ";
  }
  EXPECT_EQ(Parse(deep),
            "ERROR 191: Some part of your SQL statement is nested too deeply. Rewrite the query or "
            "break it up into smaller queries.");
  std::string ok = "use master";
  // Wrapping the USE in 100 IF EXISTS layers must still parse, so the depth limit lies above this
  // nesting. Only the "IF(" prefix is compared, which avoids building the long expected string.
  for (int i = 0; i < 100; ++i) {
    ok = "if exists (select name from sysdatabases) " + ok;
  }
  EXPECT_EQ(Parse(ok).substr(0, 3), "IF(");
  // 129 characters is one over the limit. The message quotes only the first 128 characters of the
  // name.
  const std::string name(129, 'n');
  EXPECT_EQ(Parse("use [" + name + "]"), "ERROR 103: The identifier that starts with '" +
                                             name.substr(0, 128) +
                                             "' is too long. Maximum length is 128.");
  // Exactly 128 characters, unbracketed, is accepted. The next call passes 4 << 20 (4,194,304)
  // semicolons, each an empty statement, and expects no nodes and an empty description.
  EXPECT_EQ(Parse("use " + name.substr(0, 128)), "USE(" + name.substr(0, 128) + ")");
  // A long batch of nothing costs no more than its text.
  EXPECT_EQ(Parse(std::string(4 << 20, ';')), "");
}

// Whitespace, separators and comments alone give an empty statement list rather than an error.
TEST(SqlParser, EmptyBatchHasNoStatements) {
  EXPECT_EQ(Parse(""), "");
  EXPECT_EQ(Parse(" ;; -- nothing\n"), "");
}

}  // namespace
}  // namespace standin
