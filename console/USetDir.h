// The restore-folder dialog: a drive box and a directory list to pick a folder, and the field
// that holds the chosen one.
//
// Ownership: the start-up one is owned by the application; each restore creates one owned by
// the main window and frees it. FrmSetDir never names a freed dialog.
// Thread: the GUI thread only.
#pragma once

#include "FileCtrl.h"
#include "Forms.h"
#include "StdCtrls.h"

class TFrmSetDir : public TForm {
 public:
  explicit TFrmSetDir(TComponent* owner);
  ~TFrmSetDir() override;

  TButton* OKBtn;
  TButton* CancelBtn;
  TGroupBox* GroupBox1;
  TDriveComboBox* DriveComboBox1;
  TDirectoryListBox* DirList;
  TEdit* edDir;
  TLabel* Label1;

  // OK: refuses an empty folder field (the untrimmed text) with an information box and keeps
  // the dialog open; otherwise ends ShowModal with mrOk.
  void OKBtnClick(TObject* sender);
  // Cancel (also Esc): ends ShowModal with mrCancel.
  void CancelBtnClick(TObject* sender);
  // The list's folder replaces the folder field's text.
  void DirListChange(TObject* sender);
};

// The current restore-folder dialog, or null.
extern TFrmSetDir* FrmSetDir;
