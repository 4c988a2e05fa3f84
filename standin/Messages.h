// The server messages the stand-in sends, with SQL Server's numbers, severities, states and
// exact English texts, and the operating-system error texts they embed. Every message a
// session sends is made here; the rest of the server only chooses which.
//
// Thread: stateless. Failure: never throws.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "SqlLexer.h"

namespace standin {

// A statement that failed: the messages it sends before its DONE(ERROR).
struct StatementError {
  std::vector<SqlError> messages;
  // USE of a missing database ends the whole batch, not just the statement.
  bool abortsBatch = false;
};

// What a failing call was after: ENOENT reads "file not found" (2) for a file that was to be
// opened, "path not found" (3) where a folder on the way is missing.
enum class OsObject { kFile, kPath };

// "5(Access is denied.)": the Windows error number and text a server reports for `errnum`.
std::u16string OsErrorText(int errnum, OsObject object);

// How a backup device was being opened: created for writing (state 1) or opened for reading
// (state 2).
enum class DeviceAccess { kCreate, kOpen };

// Each function returns one message, numbered as in its comment. Messages raised while a batch
// is parsed carry the batch line they refer to; the others carry line 1 and are given the
// statement's line when sent.
namespace msg {

// Login and requests.
SqlError UntrustedDomain();                                      // 18452
SqlError LoginFailed(std::u16string_view user);                  // 18456
SqlError CannotOpenLoginDatabase(std::u16string_view database);  // 4060
// The capture of a real login shows state 2; USE sends state 1.
SqlError LoginDatabaseContext(std::u16string_view database);    // 5701
SqlError DatabaseContextChanged(std::u16string_view database);  // 5701
SqlError LanguageChanged();                                     // 5703
SqlError ProcedureNotFound(std::u16string_view procedure);      // 2812
// Not a server message: the stand-in's own refusal of a bulk load or transaction request.
SqlError RequestTypeNotServed(int type);  // 50000

// Parsing a batch.
SqlError SyntaxNear(std::u16string_view token, int32_t line);         // 102
SqlError SyntaxNearKeyword(std::u16string_view token, int32_t line);  // 156
SqlError IdentifierTooLong(std::u16string_view start, int32_t line);  // 103
SqlError UnclosedQuotation(std::u16string_view text, int32_t line);   // 105
SqlError MissingEndComment(int32_t line);                             // 113
SqlError UnknownOption(std::u16string_view option, std::u16string_view statement,
                       int32_t line);                                  // 155
SqlError NestedTooDeeply(int32_t line);                                // 191
SqlError UnknownSetOption(std::u16string_view option, int32_t line);   // 195
SqlError InvalidColumnName(std::u16string_view column, int32_t line);  // 207
SqlError InvalidObjectName(std::u16string_view object, int32_t line);  // 208
SqlError EmptyName(int32_t line);                                      // 1038
SqlError ConflictingOptions(std::u16string_view option, std::u16string_view opposite,
                            int32_t line);  // 3031

// Databases.
SqlError DatabaseDoesNotExist(std::u16string_view name);              // 911
SqlError DatabaseExists(std::u16string_view name);                    // 1801
SqlError CreateDatabaseFailed();                                      // 1802
SqlError LogicalNameInUse(std::u16string_view logical);               // 1828
SqlError CannotDropMissing(std::u16string_view name);                 // 3701
SqlError DatabaseInUse(std::u16string_view name);                     // 3702
SqlError CannotDropSystem(std::u16string_view name);                  // 3708
SqlError CannotDeleteFile(std::u16string_view file, int errnum);      // 5025
SqlError CreateFileFailed(int errnum, std::u16string_view physical);  // 5123
SqlError FileExists(std::u16string_view physical);                    // 5170

// Backup and restore.
SqlError FileInUseByDatabase(std::u16string_view physical,
                             std::u16string_view database);     // 1834
SqlError TerminatingAbnormally(std::u16string_view operation);  // 3013
// Both figures in thousandths: seconds as milliseconds, MB/sec × 1000.
SqlError SuccessfullyProcessed(std::u16string_view operation, uint64_t pages, int64_t milliseconds,
                               uint64_t milliMegabytesPerSecond);  // 3014
SqlError ExclusiveAccess();                                        // 3101
SqlError InUseBySession(std::u16string_view database);             // 3102
SqlError MasterNeedsSingleUser();                                  // 3108
SqlError PlanningProblems();                                       // 3119
SqlError CannotRestoreOverExisting(std::u16string_view logical,
                                   std::u16string_view physical);                     // 3142
SqlError TempdbNotAllowed();                                                          // 3147
SqlError DifferentDatabase(std::u16string_view existing);                             // 3154
SqlError CannotRestoreTo(std::u16string_view logical, std::u16string_view physical);  // 3156
SqlError TailNotBackedUp(std::u16string_view database);                               // 3159
SqlError FileClaimedTwice(std::u16string_view physical, std::u16string_view firstLogical,
                          uint64_t firstIndex, std::u16string_view secondLogical,
                          uint64_t secondIndex);  // 3176
SqlError CannotOpenBackupDevice(std::u16string_view device, int errnum,
                                DeviceAccess access);  // 3201
// One of the server's own database files named as a backup device: Windows refuses a second
// writer.
SqlError BackupDeviceInUse(std::u16string_view device);      // 3201
SqlError WriteFailed(std::u16string_view file, int errnum);  // 3202
SqlError ReadFailed(std::u16string_view file, int errnum);   // 3203
SqlError BackupAborted();                                    // 3204
SqlError PercentProcessed(int percent);                      // 3211
SqlError LogicalFileNotInBackup(std::u16string_view logical,
                                std::u16string_view database);              // 3234
SqlError MediaIncorrectlyFormed(std::u16string_view device);                // 3241
SqlError BackupSetValid();                                                  // 3262
SqlError TargetValidationFailed(int errnum, std::u16string_view physical);  // 3634
SqlError PagesProcessed(uint64_t pages, std::u16string_view database, std::u16string_view file,
                        uint32_t position);                                // 4035
SqlError DirectoryLookupFailed(std::u16string_view physical, int errnum);  // 5133

}  // namespace msg
}  // namespace standin
