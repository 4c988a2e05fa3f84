/*
 * Builds the restore-folder dialog in code and handles its buttons and list. DriveComboBox1 is
 * linked to DirList, so choosing a drive moves the list, and each list change copies the folder
 * into edDir, which the restore reads once ShowModal returns mrOk. The destructor clears FrmSetDir
 * only when it names this dialog, so freeing an older dialog leaves a newer one current.
 */
#include "USetDir.h"

#include "CodePage.h"

TFrmSetDir* FrmSetDir = nullptr;

TFrmSetDir::TFrmSetDir(TComponent* owner) : TForm(owner) {
  SetCaption(Utf8ToAnsi("设置数据的存放目录"));
  SetBorderStyle(TFormBorderStyle::bsDialog);
  SetPosition(TPosition::poScreenCenter);
  SetClientSize(363, 326);
  SetColor(TColor::clBtnFace);
  SetFont({"Arial", 12});

  OKBtn = new TButton(this);
  OKBtn->Place(this, 284, 256, 75, 25);
  OKBtn->SetCaption(Utf8ToAnsi("确定"));
  // The button's modal result ends ShowModal with mrOk unless OKBtnClick overrides it.
  OKBtn->SetModalResult(mrOk);
  OKBtn->OnClick = [this](TObject* sender) { OKBtnClick(sender); };
  // Enter presses OK, so the empty-field check also guards the keyboard path.
  SetDefaultButton(OKBtn);

  CancelBtn = new TButton(this);
  CancelBtn->Place(this, 284, 294, 75, 25);
  CancelBtn->SetCaption(Utf8ToAnsi("取消"));
  CancelBtn->SetModalResult(mrCancel);
  CancelBtn->OnClick = [this](TObject* sender) { CancelBtnClick(sender); };
  SetCancelButton(CancelBtn);

  GroupBox1 = new TGroupBox(this);
  GroupBox1->Place(this, 0, 0, 281, 326);
  GroupBox1->SetAlign(TAlign::alLeft);
  GroupBox1->SetCaption(Utf8ToAnsi("选择目录"));

  DriveComboBox1 = new TDriveComboBox(this);
  DriveComboBox1->Place(GroupBox1, 8, 24, 265, 21);

  DirList = new TDirectoryListBox(this);
  DirList->Place(GroupBox1, 8, 56, 265, 209);
  DirList->OnChange = [this](TObject* sender) { DirListChange(sender); };
  // After this link, changing the drive moves DirList, which fires DirListChange.
  DriveComboBox1->SetDirList(DirList);

  edDir = new TEdit(this);
  edDir->Place(GroupBox1, 8, 296, 265, 23);

  Label1 = new TLabel(this);
  Label1->Place(GroupBox1, 8, 272, 96, 15);
  Label1->SetCaption(Utf8ToAnsi("数据库存放目录："));

  OKBtn->SetTabOrder(0);
  CancelBtn->SetTabOrder(1);
  GroupBox1->SetTabOrder(2);
  DriveComboBox1->SetTabOrder(0);
  DirList->SetTabOrder(1);
  edDir->SetTabOrder(2);
}

TFrmSetDir::~TFrmSetDir() {
  if (FrmSetDir == this)
    FrmSetDir = nullptr;
}

void TFrmSetDir::OKBtnClick(TObject* /*sender*/) {
  // The untrimmed text: a field of blanks passes here, and the restore trims it.
  if (edDir->Text().empty()) {
    Application->MessageBox(Utf8ToAnsi("很抱歉，请先选择目标数据库存放的目录！"),
                            Utf8ToAnsi("提示信息"), MB_OK | MB_ICONINFORMATION);
    // mrNone replaces the button's mrOk, so ShowModal keeps running.
    SetModalResult(mrNone);
    return;
  }
  SetModalResult(mrOk);
}

void TFrmSetDir::CancelBtnClick(TObject* /*sender*/) {
  SetModalResult(mrCancel);
}

void TFrmSetDir::DirListChange(TObject* /*sender*/) {
  edDir->SetText(DirList->Directory());
}
