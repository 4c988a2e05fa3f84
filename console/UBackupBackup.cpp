// The server's progress in the progress bar, and the backup.
#include <cstdio>

#include "CodePage.h"
#include "DefaultCursor.h"
#include "FileUtils.h"
#include "LocalClock.h"
#include "SqlText.h"
#include "UBackup.h"

namespace {

// The server's progress report carries its percentage among its first characters
// ("10 percent processed.").
constexpr size_t kProgressDigitsWindow = 10;

// Today's local date as "yyyymmdd".
AnsiString TodayText() {
  const LocalDate today = Today();
  char text[32] = {};
  std::snprintf(text, sizeof text, "%04d%02d%02d", static_cast<int>(today.year),
                static_cast<int>(today.month), static_cast<int>(today.day));
  return text;
}

}  // namespace

int32_t TForm1::GetProgressPercent() {
  std::shared_ptr<IErrorInfo> errorInfo;
  if (GetErrorInfo(0, &errorInfo) != S_OK || !errorInfo)
    return -1;
  WideString description;
  if (errorInfo->GetDescription(&description) != S_OK)
    return -1;
  AnsiString digits;
  for (size_t i = 0; i < description.size() && i < kProgressDigitsWindow; ++i) {
    if (description[i] >= u'0' && description[i] <= u'9')
      digits += static_cast<char>(description[i]);
  }
  if (digits.empty())
    return -1;
  return TryStrToInt(digits).value_or(-1);
}

void TForm1::RunProgressLoop(_RecordsetPtr recordset) {
  OleVariant recordsAffected;
  while (recordset) {
    const int32_t percent = GetProgressPercent();
    if (percent != -1)
      PBar->SetPosition(percent);
    Application->ProcessMessages();
    recordsAffected.Clear();
    recordset = recordset->NextRecordset(recordsAffected);
  }
}

bool TForm1::BackupDatabase(const AnsiString& fileName) {
  bool result = false;
  if (fileName.empty())
    return result;
  PBar->SetPosition(0);
  // Declared in this order so that the result set goes before the connection.
  _ConnectionPtr connection = CoConnection::Create();
  _RecordsetPtr recordset;
  OleVariant recordsAffected;
  {
    DefaultCursorOnExit defaultCursor;
    Screen->SetCursor(crHourGlass);
    connection->Open(ConnStr, u"", u"", 0);
    const AnsiString statement = BackupStatement(Trim(CmbDatabase->Text()), fileName);
    recordsAffected.Clear();
    recordset = connection->Execute(AnsiToWide(statement), recordsAffected, adCmdText);
    RunProgressLoop(recordset);
    PBar->SetPosition(0);
    result = true;
  }
  return result;
}

void TForm1::Button1Click(TObject* /*sender*/) {
  BackupDlg->SetInitialDir(ExtractFilePath(ExeFileName()));
  BackupDlg->SetFileName(TodayText() + "_" + Trim(CmbDatabase->Text()) + ".bak");
  if (!BackupDlg->Execute())
    return;
  // A copy: a backup started again while this one pumps messages presets the dialog anew.
  const AnsiString fileName = BackupDlg->FileName();
  if (BackupDatabase(fileName)) {
    Application->MessageBox(Utf8ToAnsi("数据库备份成功！"), Utf8ToAnsi("提示信息"),
                            MB_OK | MB_ICONINFORMATION);
  } else {
    Application->MessageBox(Utf8ToAnsi("数据库备份失败，请检查……"), Utf8ToAnsi("错误信息"),
                            MB_OK | MB_ICONERROR);
  }
}
