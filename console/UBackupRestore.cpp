// The restore statements: the check of the backup's file list, the drop-or-create batch and the
// restore itself.
#include <vector>

#include "CodePage.h"
#include "DefaultCursor.h"
#include "SqlText.h"
#include "UBackup.h"

namespace {

// The column of the backup's file list named `name`, or -1.
int FileListColumn(const _Recordset& fileList, const char* name) {
  for (int i = 0; i < fileList.FieldCount(); ++i) {
    if (AnsiSameText(fileList.FieldName(i), name))
      return i;
  }
  return -1;
}

std::vector<BackupFileEntry> ReadFileList(const _RecordsetPtr& fileList) {
  std::vector<BackupFileEntry> entries;
  if (!fileList)
    return entries;
  const int nameColumn = FileListColumn(*fileList, "LogicalName");
  const int typeColumn = FileListColumn(*fileList, "Type");
  if (nameColumn < 0 || typeColumn < 0)
    return entries;
  for (int row = 0; row < fileList->RecordCount(); ++row) {
    const auto& values = fileList->Row(row);
    entries.push_back({values[static_cast<size_t>(nameColumn)].value_or(AnsiString()),
                       values[static_cast<size_t>(typeColumn)].value_or(AnsiString())});
  }
  return entries;
}

// The drop-or-create batch throws the existing database away before the server has looked at
// the backup, so the backup is made to show first that the restore can move both its files: a
// backup that cannot be read, or one whose logical names do not fit, must cost nothing.
void CheckBackupFits(_Connection& connection, const RestoreNames& names,
                     const AnsiString& backupFileName, OleVariant& recordsAffected) {
  recordsAffected.Clear();
  const _RecordsetPtr fileList =
      connection.Execute(AnsiToWide(FileListStatement(backupFileName)), recordsAffected, adCmdText);
  const std::optional<AnsiString> missing = MissingLogicalFile(ReadFileList(fileList), names);
  if (missing)
    RaiseOleError(LogicalFileNotPartText(*missing, names.Database), DB_E_ERRORSINCOMMAND, 3234);
}

}  // namespace

bool TForm1::RestoreDatabase(const AnsiString& targetFolder, const AnsiString& backupFileName) {
  bool result = false;
  PBar->SetPosition(0);
  if (backupFileName.empty())
    return result;
  // The name is read once: no message is handled before the progress loop, so it cannot change.
  const RestoreNames names = MakeRestoreNames(targetFolder, Trim(CmbDatabase->Text()));
  // Declared in this order so that the result sets go before the connection.
  _ConnectionPtr connection = CoConnection::Create();
  _RecordsetPtr batchResult;
  _RecordsetPtr recordset;
  OleVariant recordsAffected;
  {
    DefaultCursorOnExit defaultCursor;
    Screen->SetCursor(crHourGlass);
    connection->Open(ConnStr, u"", u"", 0);
    CheckBackupFits(*connection, names, backupFileName, recordsAffected);
    recordsAffected.Clear();
    batchResult =
        connection->Execute(AnsiToWide(DropOrCreateBatch(names)), recordsAffected, adCmdText);
    recordsAffected.Clear();
    recordset = connection->Execute(AnsiToWide(RestoreStatement(names, backupFileName)),
                                    recordsAffected, adCmdText);
    RunProgressLoop(recordset);
    PBar->SetPosition(0);
    result = true;
  }
  return result;
}
