/*
 * Turns one batch into statements by recursive descent. ParseBatch builds a Parser whose Batch
 * loop hands each statement start to ParseStatement, which dispatches on the leading keyword to
 * one method per statement form. Every method reads through Peek and Take: these pull tokens from
 * the lexer into the ahead_ queue only when needed, and record the last consumed token in
 * previous_ so errors at the end of input can point at it. The nested ParseStatement calls that IF
 * and BEGIN make share depth_. Every failure is thrown at once as a SqlError built by the msg
 * functions, so nothing of a bad batch is returned, and SET statements are checked but yield an
 * empty node.
 */
#include "SqlParser.h"

#include <algorithm>
#include <array>
#include <deque>
#include <string_view>

#include "Messages.h"
#include "Text.h"

namespace standin {
namespace {

// Reserved words of T-SQL that this subset meets; a syntax error at one of them is reported
// "near the keyword", as the server does.
constexpr std::array<std::u16string_view, 44> kReserved = {
    u"ADD",      u"ALL",     u"AND",    u"AS",   u"BACKUP", u"BEGIN", u"BY",   u"CREATE",
    u"DATABASE", u"DEFAULT", u"DELETE", u"DISK", u"DROP",   u"ELSE",  u"END",  u"EXEC",
    u"EXECUTE",  u"EXISTS",  u"FILE",   u"FROM", u"GO",     u"IF",    u"IN",   u"INSERT",
    u"INTO",     u"IS",      u"LIKE",   u"NOT",  u"NULL",   u"OF",    u"ON",   u"OR",
    u"PRIMARY",  u"RESTORE", u"SELECT", u"SET",  u"TABLE",  u"TO",    u"TRAN", u"TRANSACTION",
    u"UPDATE",   u"USE",     u"WHERE",  u"WITH"};

// Options taken as a comma-separated list that shares one trailing ON or OFF, as in SET
// ANSI_NULLS, QUOTED_IDENTIFIER ON; any other word in that position is refused as an unknown SET
// option.
constexpr std::array<std::u16string_view, 27> kOnOffOptions = {u"ANSI_DEFAULTS",
                                                               u"ANSI_NULL_DFLT_OFF",
                                                               u"ANSI_NULL_DFLT_ON",
                                                               u"ANSI_NULLS",
                                                               u"ANSI_PADDING",
                                                               u"ANSI_WARNINGS",
                                                               u"ARITHABORT",
                                                               u"ARITHIGNORE",
                                                               u"CONCAT_NULL_YIELDS_NULL",
                                                               u"CURSOR_CLOSE_ON_COMMIT",
                                                               u"FMTONLY",
                                                               u"FORCEPLAN",
                                                               u"IMPLICIT_TRANSACTIONS",
                                                               u"NOCOUNT",
                                                               u"NOEXEC",
                                                               u"NO_BROWSETABLE",
                                                               u"NUMERIC_ROUNDABORT",
                                                               u"PARSEONLY",
                                                               u"QUOTED_IDENTIFIER",
                                                               u"REMOTE_PROC_TRANSACTIONS",
                                                               u"SHOWPLAN_ALL",
                                                               u"SHOWPLAN_TEXT",
                                                               u"SHOWPLAN_XML",
                                                               u"STATISTICS",
                                                               u"XACT_ABORT",
                                                               u"IDENTITY_INSERT",
                                                               u"OFFSETS"};

// Options followed by an integer with an optional leading minus, e.g. SET LOCK_TIMEOUT -1.
constexpr std::array<std::u16string_view, 6> kNumericOptions = {
    u"TEXTSIZE",    u"DATEFIRST", u"LOCK_TIMEOUT", u"ROWCOUNT", u"QUERY_GOVERNOR_COST_LIMIT",
    u"CONTEXT_INFO"};

// Options followed by exactly one word, string, quoted name or number token, whatever its content.
constexpr std::array<std::u16string_view, 3> kValueOptions = {u"LANGUAGE", u"DATEFORMAT",
                                                              u"DEADLOCK_PRIORITY"};

// A longer bare or quoted name is refused, and the message carries its first 128 characters.
constexpr std::size_t kMaxIdentifier = 128;
// Limit on nested ParseStatement calls; each IF and each BEGIN block adds one level.
constexpr int kMaxNesting = 128;

// Linear, case-insensitive membership test through EqualsNoCase.
template <std::size_t N>
bool OneOf(const std::array<std::u16string_view, N>& words, std::u16string_view word) {
  return std::any_of(words.begin(), words.end(),
                     [&](std::u16string_view w) { return EqualsNoCase(w, word); });
}

// Only bare words count, so a quoted [SELECT] is an ordinary name.
bool IsReserved(const SqlToken& t) {
  return t.kind == TokenKind::kWord && OneOf(kReserved, t.text);
}

class Parser {
 public:
  explicit Parser(std::u16string_view sql) : lexer_(sql) {}

  // Semicolons may lead, trail or repeat between statements; an empty or semicolon-only batch
  // yields an empty vector.
  std::vector<Statement> Batch() {
    std::vector<Statement> statements;
    for (;;) {
      while (AcceptSymbol(u';')) {
      }
      if (Peek().kind == TokenKind::kEnd) {
        return statements;
      }
      statements.push_back(ParseStatement());
    }
  }

 private:
  // Valid until the next Take.
  const SqlToken& Peek(std::size_t ahead = 0) {
    // Fills the queue up to the wanted depth; once the lexer reports kEnd it keeps returning it,
    // so looking past the end just queues more kEnd tokens.
    while (ahead_.size() <= ahead) {
      ahead_.push_back(lexer_.Next());
    }
    return ahead_[ahead];
  }
  // The kEnd token is never popped, so every later Peek and Take still sees the end; previous_
  // keeps a copy of what was consumed for SyntaxError.
  SqlToken Take() {
    Peek();
    previous_ = ahead_.front();
    if (previous_.kind != TokenKind::kEnd) {
      ahead_.pop_front();
    }
    return previous_;
  }

  bool IsWord(const SqlToken& t, std::u16string_view word) const {
    return t.kind == TokenKind::kWord && EqualsNoCase(t.text, word);
  }
  bool PeekWord(std::u16string_view word, std::size_t ahead = 0) {
    return IsWord(Peek(ahead), word);
  }
  bool AcceptWord(std::u16string_view word) {
    if (PeekWord(word)) {
      Take();
      return true;
    }
    return false;
  }
  bool AcceptSymbol(char16_t symbol) {
    // Symbol tokens hold one character, so text[0] identifies them.
    if (Peek().kind == TokenKind::kSymbol && Peek().text[0] == symbol) {
      Take();
      return true;
    }
    return false;
  }

  // "Incorrect syntax near ..." for the token at hand (the last one at the end of the batch).
  [[noreturn]] void SyntaxError() {
    // At the end of the batch the message names the last real token: for a lone USE, Name sees
    // kEnd, previous_ is USE, and the error is reported near the keyword USE. previous_ starts as
    // kEnd, so an error before anything was taken keeps the end token.
    const SqlToken* t = &Peek();
    if (t->kind == TokenKind::kEnd && previous_.kind != TokenKind::kEnd) {
      t = &previous_;
    }
    if (IsReserved(*t)) {
      throw msg::SyntaxNearKeyword(t->text, t->line);
    }
    throw msg::SyntaxNear(t->text, t->line);
  }

  void ExpectWord(std::u16string_view word) {
    if (!AcceptWord(word)) {
      SyntaxError();
    }
  }
  void ExpectSymbol(char16_t symbol) {
    if (!AcceptSymbol(symbol)) {
      SyntaxError();
    }
  }

  // A database, file or column name: a bare word that is not reserved, or a quoted name.
  std::u16string Name() {
    // The length check runs before the kind checks, so a 200-character word or quoted name is
    // refused as too long, with its first 128 characters.
    const SqlToken t = Peek();
    if ((t.kind == TokenKind::kQuotedName || t.kind == TokenKind::kWord) &&
        t.text.size() > kMaxIdentifier) {
      throw msg::IdentifierTooLong(t.text.substr(0, kMaxIdentifier), t.line);
    }
    if (t.kind == TokenKind::kQuotedName) {
      // [] or "" gives an empty quoted name, which has its own message rather than a syntax error.
      if (t.text.empty()) {
        throw msg::EmptyName(t.line);
      }
      return Take().text;
    }
    // A bare word beginning with @ is refused as a name, just like a reserved word.
    if (t.kind == TokenKind::kWord && !IsReserved(t) && t.text[0] != u'@') {
      return Take().text;
    }
    SyntaxError();
  }

  std::u16string StringLiteral() {
    const SqlToken t = Peek();
    if (t.kind == TokenKind::kString || t.kind == TokenKind::kUnicodeString) {
      return Take().text;
    }
    SyntaxError();
  }

  int Number() {
    const SqlToken t = Peek();
    if (t.kind != TokenKind::kNumber) {
      SyntaxError();
    }
    // Digits accumulate with a cap of 2147483647 at every step so the final cast to int stays in
    // range; STATS = 25 goes 2, then 25.
    long value = 0;
    for (char16_t c : t.text) {
      value = std::min(value * 10 + (c - u'0'), 2147483647L);
    }
    Take();
    return static_cast<int>(value);
  }

  // BEGIN ... END needs at least one statement: in BEGIN END the END is not taken here but reaches
  // ParseStatement, which reports a syntax error near the keyword END. Input ending inside the
  // block is a syntax error at the last token. Without BEGIN the branch is exactly one statement.
  std::vector<Statement> StatementOrBlock() {
    if (AcceptWord(u"BEGIN")) {
      std::vector<Statement> block;
      for (;;) {
        while (AcceptSymbol(u';')) {
        }
        if (PeekWord(u"END") && !block.empty()) {
          Take();
          return block;
        }
        if (Peek().kind == TokenKind::kEnd) {
          SyntaxError();
        }
        block.push_back(ParseStatement());
      }
    }
    std::vector<Statement> one;
    one.push_back(ParseStatement());
    return one;
  }

  Statement ParseStatement() {
    // IF and BEGIN nest by recursion; the server's own limit keeps the stack bounded.
    struct Depth {
      int& depth;
      // The guard increments depth_ on entry and its destructor restores it on every exit, throws
      // included.
      explicit Depth(int& d) : depth(++d) {}
      ~Depth() { --depth; }
    } depth(depth_);
    // The level beyond kMaxNesting is refused before any of its tokens is consumed.
    if (depth_ > kMaxNesting) {
      throw msg::NestedTooDeeply(Peek().line);
    }
    Statement s;
    // The statement's line is that of its first token, read before any keyword is consumed.
    s.line = Peek().line;
    if (AcceptWord(u"USE")) {
      s.node = UseStatement{Name()};
    } else if (AcceptWord(u"SET")) {
      s.node = Set();
    } else if (AcceptWord(u"SELECT")) {
      s.node = SelectDatabases(false);
    } else if (AcceptWord(u"IF")) {
      s.node = IfExists();
    } else if (PeekWord(u"BEGIN")) {
      s.node = BlockStatement{StatementOrBlock()};
    } else if (AcceptWord(u"DROP")) {
      ExpectWord(u"DATABASE");
      DropDatabaseStatement drop;
      // DROP DATABASE takes a comma-separated list, so DROP DATABASE a, [b] records two names.
      do {
        drop.databases.push_back(Name());
      } while (AcceptSymbol(u','));
      s.node = std::move(drop);
    } else if (AcceptWord(u"CREATE")) {
      ExpectWord(u"DATABASE");
      s.node = CreateDatabase();
    } else if (AcceptWord(u"BACKUP")) {
      ExpectWord(u"DATABASE");
      s.node = Backup();
    } else if (AcceptWord(u"RESTORE")) {
      s.node = Restore();
    } else {
      SyntaxError();
    }
    return s;
  }

  // Every accepted form returns an empty SetStatement; the options are only validated.
  SetStatement Set() {
    const SqlToken option = Peek();
    // A non-word after SET, such as a number, is a syntax error before any option list is tried.
    if (option.kind != TokenKind::kWord) {
      SyntaxError();
    }
    if (AcceptWord(u"TRANSACTION")) {
      ExpectWord(u"ISOLATION");
      ExpectWord(u"LEVEL");
      // Accepted levels are READ COMMITTED, READ UNCOMMITTED, REPEATABLE READ, SNAPSHOT and
      // SERIALIZABLE.
      if (AcceptWord(u"READ")) {
        if (!AcceptWord(u"COMMITTED") && !AcceptWord(u"UNCOMMITTED")) {
          SyntaxError();
        }
      } else if (AcceptWord(u"REPEATABLE")) {
        ExpectWord(u"READ");
      } else if (!AcceptWord(u"SNAPSHOT") && !AcceptWord(u"SERIALIZABLE")) {
        SyntaxError();
      }
      return {};
    }
    if (OneOf(kNumericOptions, option.text)) {
      Take();
      // The optional minus admits negative values; the digits themselves go through Number's cap.
      AcceptSymbol(u'-');
      Number();
      return {};
    }
    if (OneOf(kValueOptions, option.text)) {
      Take();
      const SqlToken& v = Peek();
      if (v.kind == TokenKind::kWord || v.kind == TokenKind::kString ||
          v.kind == TokenKind::kUnicodeString || v.kind == TokenKind::kNumber ||
          v.kind == TokenKind::kQuotedName) {
        Take();
        return {};
      }
      SyntaxError();
    }
    // Each listed name must be an on/off option; the loop stops at the first name not followed by
    // a comma, and then exactly one ON or OFF must follow.
    for (;;) {
      if (Peek().kind != TokenKind::kWord) {
        SyntaxError();
      }
      if (!OneOf(kOnOffOptions, Peek().text)) {
        throw msg::UnknownSetOption(Peek().text, Peek().line);
      }
      const SqlToken name = Take();
      // SET STATISTICS IO|TIME|PROFILE|XML ON: the second word names the statistic.
      if (EqualsNoCase(name.text, u"STATISTICS") && Peek().kind == TokenKind::kWord &&
          !PeekWord(u"ON") && !PeekWord(u"OFF")) {
        Take();
      }
      if (!AcceptSymbol(u',')) {
        break;
      }
    }
    if (!AcceptWord(u"ON") && !AcceptWord(u"OFF")) {
      SyntaxError();
    }
    return {};
  }

  // After SELECT: the column list, FROM [master.][dbo.]sysdatabases and an optional WHERE.
  // Inside EXISTS any column list goes, since no column is returned.
  SelectDatabasesStatement SelectDatabases(bool insideExists) {
    SelectDatabasesStatement select;
    // An unknown column is held back until FROM and the table name are parsed, so a bad table name
    // is reported first, as an invalid object.
    std::optional<SqlError> unknownColumn;
    // Inside EXISTS a lone * replaces the whole column list.
    if (insideExists && AcceptSymbol(u'*')) {
    } else {
      do {
        // Inside EXISTS a number such as the 1 of SELECT 1 is skipped as a column.
        if (insideExists && Peek().kind == TokenKind::kNumber) {
          Take();
          continue;
        }
        const int32_t line = Peek().line;
        const std::u16string column = Name();
        if (EqualsNoCase(column, u"name")) {
          select.columns.push_back(DatabaseColumn::kName);
        } else if (EqualsNoCase(column, u"filename")) {
          select.columns.push_back(DatabaseColumn::kFileName);
        } else if (PeekWord(u"FROM")) {
          unknownColumn = msg::InvalidColumnName(column, line);
        } else {
          SyntaxError();
        }
      } while (AcceptSymbol(u','));
    }
    ExpectWord(u"FROM");
    TableName();
    if (unknownColumn) {
      throw *unknownColumn;
    }
    // The only filter is WHERE name = followed by a string literal, which becomes whereName.
    if (AcceptWord(u"WHERE")) {
      const std::u16string column = Name();
      if (!EqualsNoCase(column, u"name")) {
        throw msg::InvalidColumnName(column, Peek().line);
      }
      ExpectSymbol(u'=');
      select.whereName = StringLiteral();
    }
    return select;
  }

  // [database.][schema.]table with empty parts allowed (master..sysdatabases); only the
  // sysdatabases of master is known.
  void TableName() {
    // The line of the first part is kept for the invalid-object message.
    const int32_t line = Peek().line;
    std::vector<std::u16string> parts;
    std::u16string written;
    // Trace for master..sysdatabases: Name gives master and a dot is taken; the next token is a
    // dot, so an empty part is added and that dot taken; Name then gives sysdatabases, leaving
    // parts master, empty, sysdatabases and written master..sysdatabases. A dot after a third part
    // is a syntax error.
    for (;;) {
      if (Peek().kind == TokenKind::kSymbol && Peek().text[0] == u'.') {
        parts.emplace_back();
      } else {
        parts.push_back(Name());
        written += parts.back();
      }
      if (!AcceptSymbol(u'.')) {
        break;
      }
      written += u".";
      if (parts.size() == 3) {
        SyntaxError();
      }
    }
    // The last part always comes from Name, so it is never empty here.
    bool known = EqualsNoCase(parts.back(), u"sysdatabases");
    // A schema, when given, may be empty, dbo or sys; a database, when given, must be master.
    if (parts.size() >= 2) {
      const std::u16string& schema = parts[parts.size() - 2];
      known =
          known && (schema.empty() || EqualsNoCase(schema, u"dbo") || EqualsNoCase(schema, u"sys"));
    }
    if (parts.size() == 3) {
      known = known && EqualsNoCase(parts[0], u"master");
    }
    if (!known) {
      throw msg::InvalidObjectName(written, line);
    }
  }

  IfExistsStatement IfExists() {
    IfExistsStatement stmt;
    // Parses [NOT] EXISTS ( SELECT ... ) and a branch, then an optional ELSE branch.
    stmt.negated = AcceptWord(u"NOT");
    ExpectWord(u"EXISTS");
    ExpectSymbol(u'(');
    ExpectWord(u"SELECT");
    stmt.query = SelectDatabases(true);
    ExpectSymbol(u')');
    stmt.thenBranch = StatementOrBlock();
    // Semicolons after the then-branch are skipped so that a statement ending in ; still pairs
    // with a following ELSE.
    while (AcceptSymbol(u';')) {
    }
    if (AcceptWord(u"ELSE")) {
      stmt.elseBranch = StatementOrBlock();
    }
    return stmt;
  }

  // NAME and FILENAME may come in any order and may repeat, a later one overwriting the earlier
  // value; a spec without FILENAME is a syntax error.
  FileSpec FileSpecification() {
    FileSpec spec;
    ExpectSymbol(u'(');
    bool haveFileName = false;
    do {
      if (AcceptWord(u"NAME")) {
        ExpectSymbol(u'=');
        // NAME accepts either a string literal or an identifier.
        if (Peek().kind == TokenKind::kString || Peek().kind == TokenKind::kUnicodeString) {
          spec.logicalName = StringLiteral();
        } else {
          spec.logicalName = Name();
        }
      } else if (AcceptWord(u"FILENAME")) {
        ExpectSymbol(u'=');
        spec.fileName = StringLiteral();
        haveFileName = true;
      } else {
        SyntaxError();
      }
    } while (AcceptSymbol(u','));
    if (!haveFileName) {
      SyntaxError();
    }
    ExpectSymbol(u')');
    return spec;
  }

  // Both the data file list after ON [PRIMARY] and the LOG ON list are optional, so CREATE
  // DATABASE x alone has no file specs.
  CreateDatabaseStatement CreateDatabase() {
    CreateDatabaseStatement create;
    create.database = Name();
    if (AcceptWord(u"ON")) {
      AcceptWord(u"PRIMARY");
      do {
        create.dataFiles.push_back(FileSpecification());
      } while (AcceptSymbol(u','));
    }
    if (AcceptWord(u"LOG")) {
      ExpectWord(u"ON");
      do {
        create.logFiles.push_back(FileSpecification());
      } while (AcceptSymbol(u','));
    }
    return create;
  }

  std::u16string Disk() {
    ExpectWord(u"DISK");
    ExpectSymbol(u'=');
    return StringLiteral();
  }

  // STATS alone gives 10; STATS = 5 gives 5.
  std::optional<int> Stats() {
    if (AcceptSymbol(u'=')) {
      return Number();
    }
    return 10;
  }

  // A word that is neither known nor reserved is reported as an unknown option of the named
  // statement; anything else, such as a string or a keyword, is a plain syntax error.
  [[noreturn]] void UnknownOption(const SqlToken& t, std::u16string_view statement) {
    if (t.kind != TokenKind::kWord || IsReserved(t)) {
      SyntaxError();
    }
    throw msg::UnknownOption(t.text, statement, t.line);
  }

  // Options that contradict each other, as the server refuses them.
  void Conflict(bool& seen, bool& seenOpposite, std::u16string_view option,
                std::u16string_view opposite, int32_t line) {
    // Repeating an option is allowed; only its opposite already seen fails. In WITH INIT, NOINIT
    // the NOINIT call finds init set and throws naming NOINIT and INIT.
    if (seenOpposite) {
      throw msg::ConflictingOptions(option, opposite, line);
    }
    seen = true;
  }

  BackupStatement Backup() {
    BackupStatement backup;
    backup.database = Name();
    ExpectWord(u"TO");
    backup.disk = Disk();
    if (AcceptWord(u"WITH")) {
      bool init = false, noInit = false, skip = false, noSkip = false, format = false,
           noFormat = false;
      do {
        // The token is copied before it is consumed so UnknownOption can still report it.
        const SqlToken t = Peek();
        const int32_t line = t.line;
        if (AcceptWord(u"INIT")) {
          Conflict(init, noInit, u"INIT", u"NOINIT", line);
        } else if (AcceptWord(u"NOINIT")) {
          Conflict(noInit, init, u"NOINIT", u"INIT", line);
        } else if (AcceptWord(u"SKIP")) {
          Conflict(skip, noSkip, u"SKIP", u"NOSKIP", line);
        } else if (AcceptWord(u"NOSKIP")) {
          Conflict(noSkip, skip, u"NOSKIP", u"SKIP", line);
        } else if (AcceptWord(u"FORMAT")) {
          Conflict(format, noFormat, u"FORMAT", u"NOFORMAT", line);
        } else if (AcceptWord(u"NOFORMAT")) {
          Conflict(noFormat, format, u"NOFORMAT", u"FORMAT", line);
        } else if (AcceptWord(u"NOUNLOAD") || AcceptWord(u"UNLOAD")) {
          // Tape options; a disk file has nothing to unload.
        } else if (AcceptWord(u"STATS")) {
          backup.stats = Stats();
        } else if (AcceptWord(u"NAME")) {
          ExpectSymbol(u'=');
          backup.name = StringLiteral();
        } else {
          UnknownOption(t, u"BACKUP");
        }
      } while (AcceptSymbol(u','));
      // Only the positive flags are stored; the NO forms serve only the conflict checks.
      backup.init = init;
      backup.skip = skip;
      backup.format = format;
    }
    return backup;
  }

  StatementNode Restore() {
    // FILELISTONLY is consumed here but VERIFYONLY only peeked, so the inner AcceptWord can set
    // the check kind; after FILELISTONLY, check keeps its default.
    if (AcceptWord(u"FILELISTONLY") || PeekWord(u"VERIFYONLY")) {
      RestoreCheckStatement check;
      if (AcceptWord(u"VERIFYONLY")) {
        check.check = RestoreCheck::kVerifyOnly;
      }
      ExpectWord(u"FROM");
      check.disk = Disk();
      if (AcceptWord(u"WITH")) {
        do {
          const SqlToken t = Peek();
          // NOUNLOAD is the only option these forms take.
          if (!AcceptWord(u"NOUNLOAD")) {
            UnknownOption(t, u"RESTORE");
          }
        } while (AcceptSymbol(u','));
      }
      return check;
    }
    ExpectWord(u"DATABASE");
    RestoreStatement restore;
    restore.database = Name();
    ExpectWord(u"FROM");
    restore.disk = Disk();
    if (AcceptWord(u"WITH")) {
      do {
        const SqlToken t = Peek();
        if (AcceptWord(u"REPLACE")) {
          restore.replace = true;
        } else if (AcceptWord(u"MOVE")) {
          MoveClause move;
          move.logicalName = StringLiteral();
          ExpectWord(u"TO");
          move.fileName = StringLiteral();
          restore.moves.push_back(std::move(move));
        } else if (AcceptWord(u"STATS")) {
          restore.stats = Stats();
        } else if (AcceptWord(u"RECOVERY") || AcceptWord(u"NOUNLOAD")) {
          // The restored database is brought online, as without the option.
        } else {
          UnknownOption(t, u"RESTORE");
        }
      } while (AcceptSymbol(u','));
    }
    return restore;
  }

  // Read only through Peek, which queues its tokens in ahead_.
  SqlLexer lexer_;
  std::deque<SqlToken> ahead_;
  // Last token consumed by Take; starts as a kEnd token.
  SqlToken previous_;
  // Current ParseStatement nesting, maintained by the Depth guard.
  int depth_ = 0;
};

}  // namespace

// A fresh Parser per call, so no state carries over between batches.
std::vector<Statement> ParseBatch(std::u16string_view sql) {
  return Parser(sql).Batch();
}

}  // namespace standin
