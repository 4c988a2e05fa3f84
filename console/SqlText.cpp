/*
 * Builds the SQL text for backup, file listing, drop-or-create and restore by joining fixed text
 * with operator values quoted as identifiers or Unicode literals. Both quoters go through
 * DoubleCharacter, and WithTrailingSeparator goes through LastSingleByteCharacter; both step
 * through the text with SqlCharLength, so doubling and separator tests only ever look at
 * single-byte characters. MakeRestoreNames derives the logical names and paths that
 * DropOrCreateBatch, RestoreStatement and MissingLogicalFile all read, so the restore moves
 * exactly the names the file list is checked for.
 */
#include "SqlText.h"

#include <QString>
#include <string_view>

#include "CodePage.h"

namespace {

// The length of the character at text[index] as the server will receive it: a byte pair that
// GBK leaves undefined goes over as two characters, its second byte as the ASCII character it
// is, so it is stepped over one byte at a time here too.
size_t SqlCharLength(const AnsiString& text, size_t index) {
  const size_t length = AnsiCharLength(text, index);
  // A pair that does not convert to exactly one UTF-16 unit counts as one byte, so its second byte
  // is examined on its own in the next step.
  if (length == 2) {
    const WideString wide = AnsiToWide(std::string_view(text).substr(index, 2));
    if (wide.size() != 1)
      return 1;
  }
  return length;
}

// text with each character equal to `quote` doubled, stepping over double-byte characters whole.
AnsiString DoubleCharacter(const AnsiString& text, char quote) {
  AnsiString doubled;
  doubled.reserve(text.size() + 2);
  for (size_t i = 0; i < text.size();) {
    const size_t length = SqlCharLength(text, i);
    doubled.append(text, i, length);
    // Only a single-byte character is compared, so a trail byte equal to quote inside a pair is
    // copied unchanged; "a]b" with ']' gives "a]]b".
    if (length == 1 && text[i] == quote)
      doubled += quote;
    i += length;
  }
  return doubled;
}

// The last character of text when it is a single byte; 0 for an empty text or a text that ends
// in a double-byte character.
char LastSingleByteCharacter(const AnsiString& text) {
  char last = 0;
  // The text is walked from the start because the last byte alone cannot show whether it is a
  // trail byte: a folder ending in a double-byte character whose trail byte is "\" gives 0 here
  // and gets "/" appended.
  for (size_t i = 0; i < text.size();) {
    const size_t length = SqlCharLength(text, i);
    last = length == 1 ? text[i] : 0;
    i += length;
  }
  return last;
}

bool SameLogicalName(const AnsiString& a, const AnsiString& b) {
  // Both names are compared in UTF-16 with Qt's case folding, so letters match in any case.
  return QString::fromStdU16String(AnsiToWide(a))
             .compare(QString::fromStdU16String(AnsiToWide(b)), Qt::CaseInsensitive) == 0;
}

bool ListHolds(const std::vector<BackupFileEntry>& fileList, const AnsiString& logicalName,
               const char* type) {
  for (const BackupFileEntry& entry : fileList) {
    // Type is trimmed before comparing but the logical name is not; both compare without regard to
    // case, so type "d" matches "D".
    if (SameLogicalName(Trim(entry.Type), type) && SameLogicalName(entry.LogicalName, logicalName))
      return true;
  }
  return false;
}

}  // namespace

AnsiString QuoteIdentifier(const AnsiString& name) {
  return "[" + DoubleCharacter(name, ']') + "]";
}

AnsiString QuoteUnicodeLiteral(const AnsiString& text) {
  return "N'" + DoubleCharacter(text, '\'') + "'";
}

AnsiString BackupStatement(const AnsiString& database, const AnsiString& fileName) {
  // The database appears twice: as an identifier after BACKUP DATABASE and as a Unicode literal
  // for the set's NAME.
  return "BACKUP DATABASE " + QuoteIdentifier(database) +
         " TO DISK = " + QuoteUnicodeLiteral(fileName) +
         " WITH INIT, NOUNLOAD, NAME = " + QuoteUnicodeLiteral(database) +
         ", NOSKIP, STATS = 10, NOFORMAT";
}

AnsiString WithTrailingSeparator(const AnsiString& folder) {
  const char last = LastSingleByteCharacter(folder);
  // An empty folder gives 0 here and so becomes "/".
  if (last == '/' || last == '\\')
    return folder;
  return folder + "/";
}

RestoreNames MakeRestoreNames(const AnsiString& folder, const AnsiString& database) {
  const AnsiString completed = WithTrailingSeparator(folder);
  RestoreNames names;
  names.Database = database;
  names.DataName = database + "_data";
  // With folder "/var/db" and database "Sales" this gives "/var/db/Sales_data.mdf", and the log
  // file "/var/db/Sales_Log.ldf".
  names.DataFile = completed + names.DataName + ".mdf";
  names.LogName = database + "_Log";
  names.LogFile = completed + names.LogName + ".ldf";
  return names;
}

AnsiString FileListStatement(const AnsiString& backupFile) {
  return "RESTORE FILELISTONLY FROM DISK = " + QuoteUnicodeLiteral(backupFile);
}

AnsiString DropOrCreateBatch(const RestoreNames& names) {
  const AnsiString database = QuoteIdentifier(names.Database);
  // The existence test compares Name with the name written as a literal, while DROP and CREATE
  // take it as an identifier.
  return "IF EXISTS (SELECT Name FROM master.dbo.sysdatabases WHERE Name = " +
         QuoteUnicodeLiteral(names.Database) +
         ")\n"
         "BEGIN\n"
         "  USE master\n"
         "  DROP DATABASE " +
         database +
         "\n"
         "END\n"
         "ELSE\n"
         "BEGIN\n"
         "  USE master\n"
         "  CREATE DATABASE " +
         database + " ON (NAME = " + QuoteUnicodeLiteral(names.DataName) +
         ", FILENAME = " + QuoteUnicodeLiteral(names.DataFile) +
         ") LOG ON (NAME = " + QuoteUnicodeLiteral(names.LogName) +
         ", FILENAME = " + QuoteUnicodeLiteral(names.LogFile) +
         ")\n"
         "END";
}

AnsiString RestoreStatement(const RestoreNames& names, const AnsiString& backupFile) {
  // MOVE takes the same DataName and LogName that MissingLogicalFile looks for in the file list.
  return "RESTORE DATABASE " + QuoteIdentifier(names.Database) +
         " FROM DISK = " + QuoteUnicodeLiteral(backupFile) + " WITH REPLACE, MOVE " +
         QuoteUnicodeLiteral(names.DataName) + " TO " + QuoteUnicodeLiteral(names.DataFile) +
         ", MOVE " + QuoteUnicodeLiteral(names.LogName) + " TO " +
         QuoteUnicodeLiteral(names.LogFile) + ", STATS = 10";
}

std::optional<AnsiString> MissingLogicalFile(const std::vector<BackupFileEntry>& fileList,
                                             const RestoreNames& names) {
  // Data is checked first, so when both are absent only the data name is returned.
  if (!ListHolds(fileList, names.DataName, "D"))
    return names.DataName;
  if (!ListHolds(fileList, names.LogName, "L"))
    return names.LogName;
  return std::nullopt;
}

AnsiString LogicalFileNotPartText(const AnsiString& logicalName, const AnsiString& database) {
  // Both names are inserted as given, with no quoting or doubling.
  return "Logical file '" + logicalName + "' is not part of database '" + database +
         "'. Use RESTORE FILELISTONLY to list the logical file names.";
}
