// The main window of the backup and restore console, and the values its operations share.
//
// Ownership: the application owns Form1 (Application->CreateForm); the window owns its
// components. The process-wide values live from start-up to exit and are never saved then.
// Thread: the GUI thread only; the operations keep the window alive by pumping messages, never
// by other threads.
// Failure: the handlers let the errors of backup, restore and the settings writers pass to the
// default error box; the connection test and the lists turn theirs into a false result or
// silence.
#pragma once

#include <cstdint>
#include <memory>

#include "Ado.h"
#include "ComCtrls.h"
#include "Dialogs.h"
#include "ExtCtrls.h"
#include "Forms.h"
#include "StdCtrls.h"
#include "SysUtils.h"

// The last saved connection fields, trimmed. The password is plain and lives only in memory.
struct TLinkDb {
  AnsiString Server;
  AnsiString User;
  AnsiString Password;
  AnsiString Database;
};

class TForm1 : public TForm {
 public:
  // The window as designed: every control, text, position and tab stop.
  explicit TForm1(TComponent* owner);

  TButton* Button1;
  TProgressBar* PBar;
  TButton* Button2;
  TImage* Image1;
  TGroupBox* GroupBox1;
  TLabel* Label1;
  TLabel* Label2;
  TEdit* edUser;
  TLabel* Label3;
  TEdit* edKey;
  TLabel* Label4;
  TButton* Button3;
  TComboBox* CmbDatabase;
  std::unique_ptr<TADOConnection> AdoConn;
  std::unique_ptr<TADOQuery> QryGetDataBase;
  TSaveDialog* BackupDlg;
  TOpenDialog* RestoreDlg;
  TComboBox* ServerList;

  // Event handlers.
  void FormShow(TObject* sender);
  void Button3Click(TObject* sender);
  void CmbDatabaseDropDown(TObject* sender);
  void Button1Click(TObject* sender);
  void Button2Click(TObject* sender);

  // Settings file SetData.ini beside the executable.
  void LoadSettings();
  bool SaveSettings();
  // Connection test and the server list.
  bool TestConnection();
  bool ListSqlServers(TStrings& items);
  // Server progress and backup.
  int32_t GetProgressPercent();
  // Walks the result sets of one executed statement, moving PBar to each progress reading and
  // pumping window messages between them; shared by backup and restore.
  void RunProgressLoop(_RecordsetPtr recordset);
  bool BackupDatabase(const AnsiString& fileName);
  // Restore statements.
  bool RestoreDatabase(const AnsiString& targetFolder, const AnsiString& backupFileName);
  // Registry hand-off after a restore.
  bool SaveToRegistry(TLinkDb linkDb);

 private:
  // Lets tests read and preset the remembered restore folder.
  friend class TForm1Probe;

  // The remembered restore folder.
  AnsiString FDbPath;
};

// The current ADO connection string.
extern WideString ConnStr;
// 0 while ConnStr is the integrated-security string; otherwise (1) a SQL-login string.
extern int32_t ConnType;
extern TLinkDb LinkDb;
extern TForm1* Form1;
