/*
 * Turns each reported condition into a SqlError holding a number, severity, state, text and line.
 * It also maps a POSIX errno to the Windows-style error text that the file and backup messages
 * embed. Local helpers narrow severity and state to bytes, default the line to 1, and format
 * counts and thousandths as UTF-16 digits. Each msg function joins its arguments into a fixed
 * template without checking them, so an empty name shows up as empty quotes.
 */
#include "Messages.h"

#include <cerrno>
#include <cstdio>

#include "Text.h"

namespace standin {

// Starts from code 31 and the device-failure text, which every errno not listed below keeps.
// EPERM, EROFS and EISDIR share 5 with EACCES, and EDQUOT shares 112 with ENOSPC.
std::u16string OsErrorText(int errnum, OsObject object) {
  int code = 31;
  std::u16string_view text = u"A device attached to the system is not functioning.";
  switch (errnum) {
    case ENOENT:
      if (object == OsObject::kFile) {
        code = 2;
        text = u"The system cannot find the file specified.";
      } else {
        code = 3;
        text = u"The system cannot find the path specified.";
      }
      break;
    // A component of the path that is not a folder reads as path not found (3), whatever object
    // is.
    case ENOTDIR:
      code = 3;
      text = u"The system cannot find the path specified.";
      break;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
      code = 5;
      text = u"Access is denied.";
      break;
    case EEXIST:
      code = 80;
      text = u"The file exists.";
      break;
    case ENOSPC:
    case EDQUOT:
      code = 112;
      text = u"There is not enough space on the disk.";
      break;
    case ENAMETOOLONG:
      code = 206;
      text = u"The filename or extension is too long.";
      break;
    case EIO:
      code = 1117;
      text = u"The request could not be performed because of an I/O device error.";
      break;
    // Any other errno, 0 included, falls through with code 31 and its text unchanged.
    default:
      break;
  }
  // Produces digits, then the text in parentheses: ENOSPC gives "112(There is not enough space on
  // the disk.)". Callers add any closing period after the parenthesis themselves.
  return U16(std::to_string(code)) + u"(" + std::u16string(text) + u")";
}

namespace {

// Severity and state are cast to uint8_t, so they must lie within 0 to 255. Every caller here
// passes small constants. The line defaults to 1 for messages not tied to a parsed batch line.
SqlError Message(int number, int severity, int state, std::u16string text, int32_t line = 1) {
  return SqlError{number, static_cast<uint8_t>(severity), static_cast<uint8_t>(state),
                  std::move(text), line};
}

// Copies the view into an owned string so it can be joined to the u"" literals with operator+.
std::u16string Str(std::u16string_view s) {
  return std::u16string(s);
}

// Formats via std::to_string and U16: plain decimal digits with no separators, so 0 gives "0".
std::u16string Num(uint64_t n) {
  return U16(std::to_string(n));
}

// "12.345": a figure kept in thousandths.
std::u16string Thousandths(uint64_t n) {
  // Integer division gives the whole part, and %03llu pads the remainder to three digits: 7 gives
  // "0.007" and 1500 gives "1.500". The largest uint64_t needs 22 bytes here, within the 32.
  char text[32];
  std::snprintf(text, sizeof(text), "%llu.%03llu", static_cast<unsigned long long>(n / 1000),
                static_cast<unsigned long long>(n % 1000));
  return U16(text);
}

}  // namespace

namespace msg {

// Takes no argument; unlike LoginFailed, the text names no user.
SqlError UntrustedDomain() {
  return Message(18452, 14, 1,
                 u"Login failed. The login is from an untrusted domain and cannot be used with "
                 u"Windows Authentication.");
}

// The user name is embedded as given, between single quotes, with no escaping of quotes inside it.
SqlError LoginFailed(std::u16string_view user) {
  return Message(18456, 14, 1, u"Login failed for user '" + Str(user) + u"'.");
}

SqlError CannotOpenLoginDatabase(std::u16string_view database) {
  return Message(
      4060, 11, 1,
      u"Cannot open database \"" + Str(database) + u"\" requested by the login. The login failed.");
}

SqlError LoginDatabaseContext(std::u16string_view database) {
  // Same number and text as DatabaseContextChanged below; only the state argument differs.
  return Message(5701, 0, 2, u"Changed database context to '" + Str(database) + u"'.");
}

SqlError DatabaseContextChanged(std::u16string_view database) {
  return Message(5701, 0, 1, u"Changed database context to '" + Str(database) + u"'.");
}

// The language named in the text is fixed; no argument selects it.
SqlError LanguageChanged() {
  return Message(5703, 0, 1, u"Changed language setting to us_english.");
}

SqlError ProcedureNotFound(std::u16string_view procedure) {
  // State 62 is fixed for every procedure name.
  return Message(2812, 16, 62, u"Could not find stored procedure '" + Str(procedure) + u"'.");
}

SqlError RequestTypeNotServed(int type) {
  // The type goes through Num in decimal: type 7 reads "request type 7 is not supported.".
  return Message(
      50000, 16, 1,
      u"This server runs SQL batches only; request type " + Num(type) + u" is not supported.");
}

// This and the other parse messages pass the caller's line on instead of the default 1, so the
// error points at the batch line being parsed.
SqlError SyntaxNear(std::u16string_view token, int32_t line) {
  return Message(102, 15, 1, u"Incorrect syntax near '" + Str(token) + u"'.", line);
}

SqlError SyntaxNearKeyword(std::u16string_view token, int32_t line) {
  return Message(156, 15, 1, u"Incorrect syntax near the keyword '" + Str(token) + u"'.", line);
}

// Only the start of the identifier that the caller passes is quoted; the 128 in the text is fixed
// here.
SqlError IdentifierTooLong(std::u16string_view start, int32_t line) {
  return Message(
      103, 15, 4,
      u"The identifier that starts with '" + Str(start) + u"' is too long. Maximum length is 128.",
      line);
}

SqlError UnclosedQuotation(std::u16string_view text, int32_t line) {
  return Message(105, 15, 1,
                 u"Unclosed quotation mark after the character string '" + Str(text) + u"'.", line);
}

SqlError MissingEndComment(int32_t line) {
  return Message(113, 15, 1, u"Missing end comment mark '*/'.", line);
}

// The statement word names whose option list was read: option FOO with statement BACKUP gives
// "'FOO' is not a recognized BACKUP option.".
SqlError UnknownOption(std::u16string_view option, std::u16string_view statement, int32_t line) {
  return Message(155, 15, 1,
                 u"'" + Str(option) + u"' is not a recognized " + Str(statement) + u" option.",
                 line);
}

SqlError NestedTooDeeply(int32_t line) {
  return Message(191, 15, 1,
                 u"Some part of your SQL statement is nested too deeply. Rewrite the query or "
                 u"break it up into smaller queries.",
                 line);
}

// State 5 distinguishes this SET-specific message from the general 155 above.
SqlError UnknownSetOption(std::u16string_view option, int32_t line) {
  return Message(195, 15, 5, u"'" + Str(option) + u"' is not a recognized SET option.", line);
}

SqlError InvalidColumnName(std::u16string_view column, int32_t line) {
  return Message(207, 16, 1, u"Invalid column name '" + Str(column) + u"'.", line);
}

SqlError InvalidObjectName(std::u16string_view object, int32_t line) {
  return Message(208, 16, 1, u"Invalid object name '" + Str(object) + u"'.", line);
}

SqlError EmptyName(int32_t line) {
  return Message(1038, 15, 4,
                 u"An object or column name is missing or empty. For SELECT INTO "
                 u"statements, verify each column has a name. For other statements, look "
                 u"for empty alias names. Aliases defined as \"\" or [] are not allowed. "
                 u"Change the alias to a valid name.",
                 line);
}

// The opposite string is inserted as given, so several conflicting options must arrive already
// joined into one string.
SqlError ConflictingOptions(std::u16string_view option, std::u16string_view opposite,
                            int32_t line) {
  return Message(3031, 16, 1,
                 u"Option '" + Str(option) + u"' conflicts with option(s) '" + Str(opposite) +
                     u"'. Remove the conflicting option and reissue the statement.",
                 line);
}

SqlError DatabaseDoesNotExist(std::u16string_view name) {
  return Message(911, 16, 1,
                 u"Database '" + Str(name) +
                     u"' does not exist. Make sure that the name is entered correctly.");
}

SqlError DatabaseExists(std::u16string_view name) {
  return Message(
      1801, 16, 3,
      u"Database '" + Str(name) + u"' already exists. Choose a different database name.");
}

SqlError CreateDatabaseFailed() {
  return Message(1802, 16, 4,
                 u"CREATE DATABASE failed. Some file names listed could not be created. Check "
                 u"related errors.");
}

SqlError LogicalNameInUse(std::u16string_view logical) {
  return Message(1828, 16, 1,
                 u"The logical file name \"" + Str(logical) +
                     u"\" is already in use. Choose a different name.");
}

// Severity 11, below the 16 of DatabaseInUse and CannotDropSystem, for a drop whose target is
// missing.
SqlError CannotDropMissing(std::u16string_view name) {
  return Message(3701, 11, 1,
                 u"Cannot drop the database '" + Str(name) +
                     u"', because it does not exist or you do not have permission.");
}

SqlError DatabaseInUse(std::u16string_view name) {
  return Message(3702, 16, 4,
                 u"Cannot drop database \"" + Str(name) + u"\" because it is currently in use.");
}

SqlError CannotDropSystem(std::u16string_view name) {
  return Message(3708, 16, 1,
                 u"Cannot drop the database '" + Str(name) + u"' because it is a system database.");
}

// Uses the file reading of OsErrorText, so ENOENT appears as 2 here.
SqlError CannotDeleteFile(std::u16string_view file, int errnum) {
  return Message(5025, 16, 1,
                 u"The file '" + Str(file) + u"' cannot be deleted. Operating system error " +
                     OsErrorText(errnum, OsObject::kFile) + u".");
}

// Uses the path reading, so ENOENT appears as 3 in this message.
SqlError CreateFileFailed(int errnum, std::u16string_view physical) {
  return Message(
      5123, 16, 1,
      u"CREATE FILE encountered operating system error " + OsErrorText(errnum, OsObject::kPath) +
          u" while attempting to open or create the physical file '" + Str(physical) + u"'.");
}

SqlError FileExists(std::u16string_view physical) {
  return Message(5170, 16, 1,
                 u"Cannot create file '" + Str(physical) +
                     u"' because it already exists. Change the file path or the file name, and "
                     u"retry the operation.");
}

SqlError FileInUseByDatabase(std::u16string_view physical, std::u16string_view database) {
  return Message(1834, 16, 1,
                 u"The file '" + Str(physical) +
                     u"' cannot be overwritten.  It is being used by database '" + Str(database) +
                     u"'.");
}

SqlError TerminatingAbnormally(std::u16string_view operation) {
  // The operation is the words the caller supplies: "BACKUP DATABASE" gives "BACKUP DATABASE is
  // terminating abnormally.".
  return Message(3013, 16, 1, Str(operation) + u" is terminating abnormally.");
}

SqlError SuccessfullyProcessed(std::u16string_view operation, uint64_t pages, int64_t milliseconds,
                               uint64_t milliMegabytesPerSecond) {
  // Both figures go through Thousandths. Pages 330, milliseconds 1234 and milliMegabytesPerSecond
  // 2089 give "... processed 330 pages in 1.234 seconds (2.089 MB/sec).". The milliseconds value
  // is cast to uint64_t first.
  return Message(3014, 10, 1,
                 Str(operation) + u" successfully processed " + Num(pages) + u" pages in " +
                     Thousandths(static_cast<uint64_t>(milliseconds)) + u" seconds (" +
                     Thousandths(milliMegabytesPerSecond) + u" MB/sec).");
}

SqlError ExclusiveAccess() {
  return Message(3101, 16, 1,
                 u"Exclusive access could not be obtained because the database is in use.");
}

SqlError InUseBySession(std::u16string_view database) {
  return Message(3102, 16, 1,
                 u"RESTORE cannot process database '" + Str(database) +
                     u"' because it is in use by this session. It is recommended that the "
                     u"master database be used when performing this operation.");
}

SqlError MasterNeedsSingleUser() {
  // The whole text is fixed; no database or path is filled in.
  return Message(3108, 16, 1,
                 u"To restore the master database, the server must be running in single-user "
                 u"mode. For information about starting in single-user mode, see \"How to: "
                 u"Start an Instance of SQL Server (sqlservr.exe)\" in Books Online.");
}

SqlError PlanningProblems() {
  return Message(3119, 16, 1,
                 u"Problems were identified while planning for the RESTORE statement. "
                 u"Previous messages provide details.");
}

SqlError CannotRestoreOverExisting(std::u16string_view logical, std::u16string_view physical) {
  // Both names are set in double quotes: logical d with physical /x/d.mdf gives File "d" cannot be
  // restored over the existing "/x/d.mdf".
  return Message(3142, 16, 1,
                 u"File \"" + Str(logical) + u"\" cannot be restored over the existing \"" +
                     Str(physical) +
                     u"\". Reissue the RESTORE statement using WITH REPLACE to overwrite "
                     u"pre-existing files, or WITH MOVE to identify an alternate location.");
}

// Fixed text; the caller decides when tempdb is involved.
SqlError TempdbNotAllowed() {
  return Message(3147, 16, 1, u"Backup and restore operations are not allowed on database tempdb.");
}

SqlError DifferentDatabase(std::u16string_view existing) {
  // Only the existing database is named; the text does not name the one held by the backup.
  return Message(3154, 16, 4,
                 u"The backup set holds a backup of a database other than the existing '" +
                     Str(existing) + u"' database.");
}

SqlError CannotRestoreTo(std::u16string_view logical, std::u16string_view physical) {
  // Example: logical d and physical /x/d.mdf give "File 'd' cannot be restored to '/x/d.mdf'.",
  // followed by the fixed WITH MOVE advice.
  return Message(3156, 16, 3,
                 u"File '" + Str(logical) + u"' cannot be restored to '" + Str(physical) +
                     u"'. Use WITH MOVE to identify a valid location for the file.");
}

SqlError TailNotBackedUp(std::u16string_view database) {
  return Message(3159, 16, 1,
                 u"The tail of the log for the database \"" + Str(database) +
                     u"\" has not been backed up. Use BACKUP LOG WITH NORECOVERY to backup the "
                     u"log if it contains work you do not want to lose. Use the WITH REPLACE or "
                     u"WITH STOPAT clause of the RESTORE statement to just overwrite the "
                     u"contents of the log.");
}

SqlError FileClaimedTwice(std::u16string_view physical, std::u16string_view firstLogical,
                          uint64_t firstIndex, std::u16string_view secondLogical,
                          uint64_t secondIndex) {
  // Each index prints in decimal after its logical name, e.g. 'data'(1) and 'log'(2).
  return Message(3176, 16, 1,
                 u"File '" + Str(physical) + u"' is claimed by '" + Str(firstLogical) + u"'(" +
                     Num(firstIndex) + u") and '" + Str(secondLogical) + u"'(" + Num(secondIndex) +
                     u"). The WITH MOVE clause can be used to relocate one or more files.");
}

SqlError CannotOpenBackupDevice(std::u16string_view device, int errnum, DeviceAccess access) {
  // Creating picks state 1 and the path reading of ENOENT (3). Opening picks state 2 and the file
  // reading (2), so a missing device to read reports error 2.
  const bool create = access == DeviceAccess::kCreate;
  return Message(3201, 16, create ? 1 : 2,
                 u"Cannot open backup device '" + Str(device) + u"'. Operating system error " +
                     OsErrorText(errnum, create ? OsObject::kPath : OsObject::kFile) + u".");
}

SqlError BackupDeviceInUse(std::u16string_view device) {
  // Error 32 is written into the text directly, because OsErrorText maps no errno to it. The state
  // is 1, as for a created device.
  return Message(3201, 16, 1,
                 u"Cannot open backup device '" + Str(device) +
                     u"'. Operating system error 32(The process cannot access the file because "
                     u"it is being used by another process.).");
}

// A write uses the path reading and a read (below) the file reading, so ENOENT shows as 3 on write
// and 2 on read. Neither text ends with a period.
SqlError WriteFailed(std::u16string_view file, int errnum) {
  return Message(
      3202, 16, 1,
      u"Write on \"" + Str(file) + u"\" failed: " + OsErrorText(errnum, OsObject::kPath));
}

SqlError ReadFailed(std::u16string_view file, int errnum) {
  return Message(3203, 16, 1,
                 u"Read on \"" + Str(file) + u"\" failed: " + OsErrorText(errnum, OsObject::kFile));
}

SqlError BackupAborted() {
  // Fixed text that names neither backup nor restore.
  return Message(3204, 16, 1, u"The backup or restore was aborted.");
}

SqlError PercentProcessed(int percent) {
  // The percent is cast to uint64_t for Num: 40 gives "40 percent processed.".
  return Message(3211, 10, 1, Num(static_cast<uint64_t>(percent)) + u" percent processed.");
}

SqlError LogicalFileNotInBackup(std::u16string_view logical, std::u16string_view database) {
  return Message(3234, 16, 2,
                 u"Logical file '" + Str(logical) + u"' is not part of database '" + Str(database) +
                     u"'. Use RESTORE FILELISTONLY to list the logical file names.");
}

SqlError MediaIncorrectlyFormed(std::u16string_view device) {
  // State 0 here; every other message in this file uses a state of at least 1.
  return Message(3241, 16, 0,
                 u"The media family on device '" + Str(device) +
                     u"' is incorrectly formed. SQL Server cannot process this media family.");
}

SqlError BackupSetValid() {
  // The file position is fixed at 1 in the text, unlike PagesProcessed, which takes it as an
  // argument.
  return Message(3262, 10, 1, u"The backup set on file 1 is valid.");
}

SqlError TargetValidationFailed(int errnum, std::u16string_view physical) {
  // The OS text sits inside single quotes, parenthesis included, e.g. '3(The system cannot find
  // the path specified.)'.
  return Message(3634, 16, 1,
                 u"The operating system returned the error '" +
                     OsErrorText(errnum, OsObject::kPath) +
                     u"' while attempting 'RestoreContainer::ValidateTargetForCreation' on '" +
                     Str(physical) + u"'.");
}

SqlError PagesProcessed(uint64_t pages, std::u16string_view database, std::u16string_view file,
                        uint32_t position) {
  // Example: 360 pages, database db, file db_log and position 1 give "Processed 360 pages for
  // database 'db', file 'db_log' on file 1.".
  return Message(4035, 10, 1,
                 u"Processed " + Num(pages) + u" pages for database '" + Str(database) +
                     u"', file '" + Str(file) + u"' on file " + Num(position) + u".");
}

SqlError DirectoryLookupFailed(std::u16string_view physical, int errnum) {
  // Uses the path reading, so ENOENT and ENOTDIR both show as 3 here.
  return Message(5133, 16, 1,
                 u"Directory lookup for the file \"" + Str(physical) +
                     u"\" failed with the operating system error " +
                     OsErrorText(errnum, OsObject::kPath) + u".");
}

}  // namespace msg
}  // namespace standin
