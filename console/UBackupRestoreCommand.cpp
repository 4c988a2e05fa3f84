// The restore command: confirmation, backup file, target folder, restore, hand-off.
#include <memory>

#include "CodePage.h"
#include "FileUtils.h"
#include "UBackup.h"
#include "USetDir.h"

void TForm1::Button2Click(TObject* /*sender*/) {
  const AnsiString infoCaption = Utf8ToAnsi("提示信息");

  // The untrimmed name: a name of blanks goes on, and the restore trims it.
  if (CmbDatabase->Text().empty()) {
    Application->MessageBox(Utf8ToAnsi("很抱歉，数据库名称不能为空！"), infoCaption,
                            MB_OK | MB_ICONINFORMATION);
    return;
  }
  // Only No stops; Enter answers Yes.
  if (Application->MessageBox(
          Utf8ToAnsi("恢复数据库操作将导致本地保存的数据库被覆盖,您确定要做恢复数据库操作吗？"),
          Utf8ToAnsi("警告信息"), MB_YESNO | MB_ICONINFORMATION) == IDNO)
    return;

  RestoreDlg->SetInitialDir(ExtractFilePath(ExeFileName()));
  if (!RestoreDlg->Execute())
    return;

  // A dialog of this run's own, freed however the run ends; freeing it clears FrmSetDir when
  // FrmSetDir still names it. The run works on it only through this reference, because a
  // second restore started from the progress loop below makes FrmSetDir name its own dialog.
  std::unique_ptr<TFrmSetDir> setDir(new TFrmSetDir(this));
  FrmSetDir = setDir.get();

  if (FDbPath.empty())
    FDbPath = RestoreDlg->InitialDir();
  if (DirectoryExists(FDbPath)) {
    setDir->DirList->SetDirectory(FDbPath);
    // The list's change event wrote the folder in the list's own form; show it as remembered.
    setDir->edDir->SetText(FDbPath);
  } else {
    FDbPath = RestoreDlg->InitialDir();
  }

  if (setDir->ShowModal() != mrOk)
    return;

  // Copies of this run's own: a second restore meanwhile changes the dialogs and FDbPath.
  const AnsiString targetFolder = Trim(setDir->edDir->Text());
  const AnsiString backupFileName = RestoreDlg->FileName();
  if (RestoreDatabase(targetFolder, backupFileName)) {
    FDbPath = targetFolder;
    SaveSettings();
    SaveToRegistry(LinkDb);
    Application->MessageBox(Utf8ToAnsi("数据库恢复成功！"), infoCaption,
                            MB_OK | MB_ICONINFORMATION);
  } else {
    Application->MessageBox(Utf8ToAnsi("数据库恢复失败，请检查……"), Utf8ToAnsi("错误信息"),
                            MB_OK | MB_ICONERROR);
  }
}
