/*
 * Sets up the process-wide connection values and builds the main window in code, placing each
 * control, converting every caption from UTF-8 with Utf8ToAnsi, and wiring the buttons, the
 * database box's drop-down and the form's show event to handlers defined in the other console
 * files. The ADO connection and the database-list query are held by unique_ptr outside the
 * component tree. They are bound here, so closing the connection also closes the query.
 */
#include "UBackup.h"

#include "CodePage.h"

// Empty until LoadSettings runs from FormShow.
WideString ConnStr;
// LoadSettings resets this to 0 before it reads the file's value.
int32_t ConnType = 0;
// Filled only by SaveSettings, and only after all of its writes succeed; a restore passes a copy
// to SaveToRegistry.
TLinkDb LinkDb;
TForm1* Form1 = nullptr;

namespace {

// The maker's service line follows the product title in the caption.
constexpr char kCaption[] = "Corvan-服务电话400-800-1433";

}  // namespace

TForm1::TForm1(TComponent* owner) : TForm(owner) {
  SetCaption(Utf8ToAnsi(kCaption));
  SetBorderStyle(TFormBorderStyle::bsSizeToolWin);
  SetPosition(TPosition::poDesigned);
  SetLeftTop(195, 158);
  SetClientSize(558, 321);
  SetColor(TColor::clBtnFace);
  SetFont({"Arial", 12});

  Button1 = new TButton(this);
  Button1->Place(this, 344, 248, 75, 25);
  Button1->SetCaption(Utf8ToAnsi("备份"));
  Button1->OnClick = [this](TObject* sender) { Button1Click(sender); };

  PBar = new TProgressBar(this);
  PBar->Place(this, 0, 297, 558, 24);
  // Bottom alignment keeps the bar across the window's foot on resize; the placed width equals the
  // client width, 558.
  PBar->SetAlign(TAlign::alBottom);
  PBar->SetPosition(0);

  Button2 = new TButton(this);
  Button2->Place(this, 432, 248, 75, 25);
  Button2->SetCaption(Utf8ToAnsi("恢复"));
  Button2->OnClick = [this](TObject* sender) { Button2Click(sender); };

  Image1 = new TImage(this);
  Image1->Place(this, 0, 0, 165, 297);
  Image1->SetAlign(TAlign::alLeft);
  Image1->LoadPicture(":/console/Image1.jpg");
  Image1->SetStretch(true);

  GroupBox1 = new TGroupBox(this);
  GroupBox1->Place(this, 208, 16, 305, 201);
  GroupBox1->SetCaption(Utf8ToAnsi("设置"));

  Label1 = new TLabel(this);
  Label1->Place(GroupBox1, 48, 30, 60, 15);
  Label1->SetCaption(Utf8ToAnsi("服务器名："));

  Label2 = new TLabel(this);
  Label2->Place(GroupBox1, 48, 64, 60, 15);
  Label2->SetCaption(Utf8ToAnsi("登录用户："));

  edUser = new TEdit(this);
  edUser->Place(GroupBox1, 112, 59, 121, 23);
  edUser->SetColor(TColor::clWhite);

  Label3 = new TLabel(this);
  Label3->Place(GroupBox1, 48, 94, 60, 15);
  Label3->SetCaption(Utf8ToAnsi("登录密码："));

  edKey = new TEdit(this);
  edKey->Place(GroupBox1, 112, 91, 121, 23);
  edKey->SetColor(TColor::clWhite);
  // The key is masked on screen; its Text still returns the plain password.
  edKey->SetPasswordChar('*');

  Label4 = new TLabel(this);
  Label4->Place(GroupBox1, 48, 130, 60, 15);
  Label4->SetCaption(Utf8ToAnsi("数据库名："));

  Button3 = new TButton(this);
  Button3->Place(GroupBox1, 160, 164, 75, 25);
  Button3->SetCaption(Utf8ToAnsi("测试连接"));
  Button3->OnClick = [this](TObject* sender) { Button3Click(sender); };

  CmbDatabase = new TComboBox(this);
  CmbDatabase->Place(GroupBox1, 112, 127, 121, 23);
  CmbDatabase->SetColor(TColor::clWhite);
  // Each drop-down reconnects and refills the list from the server.
  CmbDatabase->OnDropDown = [this](TObject* sender) { CmbDatabaseDropDown(sender); };

  // AdoConn is declared before QryGetDataBase, so the query is destroyed first and removes itself
  // from the connection's list before the connection's destructor runs.
  AdoConn = std::make_unique<TADOConnection>();
  QryGetDataBase = std::make_unique<TADOQuery>();
  // Registers the query with the connection, so any Close or SetConnectionString on AdoConn closes
  // the query too.
  QryGetDataBase->SetConnection(AdoConn.get());
  BackupDlg = new TSaveDialog(this);
  RestoreDlg = new TOpenDialog(this);

  ServerList = new TComboBox(this);
  ServerList->Place(GroupBox1, 112, 27, 121, 23);
  ServerList->SetColor(TColor::clWhite);

  // Tab order: the two buttons, then the settings group, whose server field comes last
  // although it stands first.
  Button1->SetTabOrder(0);
  PBar->SetTabOrder(1);
  Button2->SetTabOrder(2);
  GroupBox1->SetTabOrder(3);
  // Numbering restarts at 0 because these controls are placed inside GroupBox1.
  edUser->SetTabOrder(0);
  edKey->SetTabOrder(1);
  Button3->SetTabOrder(2);
  CmbDatabase->SetTabOrder(3);
  ServerList->SetTabOrder(4);

  // Settings are loaded and servers listed when the window is shown, not here in the constructor.
  OnShow = [this](TObject* sender) { FormShow(sender); };
}
