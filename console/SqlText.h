// The SQL texts that backup and restore send, and the quoting through which operator text
// enters them.
//
// Every value is 8-bit GBK text. Quoting steps through the text character by character, as the
// text will reach the server in UTF-16, so a double-byte character whose trail byte happens to
// be "]" or "\" is never taken for that ASCII character, and a byte pair that GBK does not
// define is taken as the two characters it becomes. A name becomes an identifier in square brackets
// with each "]" doubled; every other value becomes a Unicode literal N'...' with each "'" doubled,
// so that no character of a Chinese name or path is narrowed to the server's code page on the way.
//
// Thread: stateless, any thread. Failure: nothing here raises.
#pragma once

#include <optional>
#include <vector>

#include "SysUtils.h"

// [name], each "]" doubled.
AnsiString QuoteIdentifier(const AnsiString& name);
// N'text', each "'" doubled.
AnsiString QuoteUnicodeLiteral(const AnsiString& text);

// BACKUP DATABASE of database (already trimmed) to the file fileName (as chosen), replacing the
// sets in the file and reporting progress every 10 percent.
AnsiString BackupStatement(const AnsiString& database, const AnsiString& fileName);

// The folder with a separator at its end: "/" is appended unless its last character is already
// "/" or "\" (a folder typed in a remote Windows server's form keeps its own separator). An
// empty folder becomes "/".
AnsiString WithTrailingSeparator(const AnsiString& folder);

// The names a restore of one database uses.
struct RestoreNames {
  AnsiString Database;  // trimmed
  AnsiString DataName;  // <database>_data
  AnsiString DataFile;  // <folder><database>_data.mdf
  AnsiString LogName;   // <database>_Log
  AnsiString LogFile;   // <folder><database>_Log.ldf
};
// database is taken as given (the caller trims it); folder is completed by
// WithTrailingSeparator.
RestoreNames MakeRestoreNames(const AnsiString& folder, const AnsiString& database);

// RESTORE FILELISTONLY of the backup file: one row per file of the backup set.
AnsiString FileListStatement(const AnsiString& backupFile);
// One batch: drops the database when master.dbo.sysdatabases lists it, or else creates it empty
// with its data and log file at the restore's paths; both after switching to master.
AnsiString DropOrCreateBatch(const RestoreNames& names);
// RESTORE DATABASE over the database with REPLACE, both files moved to the restore's paths,
// progress every 10 percent.
AnsiString RestoreStatement(const RestoreNames& names, const AnsiString& backupFile);

// One row of a backup's file list: the logical name and the type ("D" data, "L" log, ...).
struct BackupFileEntry {
  AnsiString LogicalName;
  AnsiString Type;
};
// The first of the restore's two logical names (data, then log) that the file list lacks as a
// file of the right type, compared without regard to case as the server compares them; nullopt
// when both are there.
std::optional<AnsiString> MissingLogicalFile(const std::vector<BackupFileEntry>& fileList,
                                             const RestoreNames& names);
// The server's own text (message 3234) for a logical file that a restore cannot move.
AnsiString LogicalFileNotPartText(const AnsiString& logicalName, const AnsiString& database);
