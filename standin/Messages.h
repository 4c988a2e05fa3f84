// The server messages the stand-in sends, with SQL Server's numbers, severities, states and
// exact English texts, and the operating-system error texts they embed.
//
// Thread: stateless. Failure: never throws.
#pragma once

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

namespace msg {

SqlError Error(int number, int severity, int state, std::u16string text);

SqlError DatabaseDoesNotExist(std::u16string_view name);        // 911
SqlError TerminatingAbnormally(std::u16string_view operation);  // 3013
SqlError CannotOpenBackupDevice(std::u16string_view device, int errnum,
                                DeviceAccess access);         // 3201
SqlError MediaIncorrectlyFormed(std::u16string_view device);  // 3241
SqlError BackupAborted();                                     // 3204

}  // namespace msg
}  // namespace standin
