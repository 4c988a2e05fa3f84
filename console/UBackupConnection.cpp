// Showing the window, the connection test, the server list and the database list.
#include "CodePage.h"
#include "ConnectionStrings.h"
#include "SqlServerList.h"
#include "UBackup.h"

namespace {

// The SQL-login string of the fields as they stand now, in the form the connection takes.
WideString FieldConnectionString(const TForm1& form) {
  return AnsiToWide(
      SqlLoginConnectionString(form.ServerList->Text(), form.edUser->Text(), form.edKey->Text()));
}

}  // namespace

void TForm1::FormShow(TObject* /*sender*/) {
  FDbPath = "";
  LoadSettings();
  // A missing server list is no reason to keep the operator from working: it stays as it is.
  ListSqlServers(ServerList->Items());
}

void TForm1::Button3Click(TObject* /*sender*/) {
  if (TestConnection())
    Application->MessageBox(Utf8ToAnsi("数据库设置成功，请继续……"), Utf8ToAnsi("提示信息"),
                            MB_OK | MB_ICONINFORMATION);
  else
    Application->MessageBox(Utf8ToAnsi("数据库连接失败，请检查……"), Utf8ToAnsi("错误信息"),
                            MB_OK | MB_ICONERROR);
}

bool TForm1::TestConnection() {
  bool result = false;
  if (AdoConn->Connected())
    AdoConn->Close();
  AdoConn->SetConnectionString(FieldConnectionString(*this));
  Screen->SetCursor(crHourGlass);
  // The operator learns only that the connection failed; the cause is dropped here on purpose.
  try {
    AdoConn->Open();
    if (AdoConn->Connected()) {
      // A settings file that cannot be written fails the test before the connection becomes
      // current, and leaves AdoConn open until the next test or drop-down.
      SaveSettings();
      ConnStr = Trim(AdoConn->ConnectionString());
      ConnType = 1;
      AdoConn->Close();
      result = true;
    }
  } catch (...) {
  }
  Screen->SetCursor(crDefault);
  return result;
}

void TForm1::CmbDatabaseDropDown(TObject* /*sender*/) {
  if (AdoConn->Connected())
    AdoConn->Close();
  AdoConn->SetConnectionString(FieldConnectionString(*this));
  // Whatever fails here, the list simply opens with what it held before.
  try {
    AdoConn->Open();
    if (AdoConn->Connected()) {
      // Current for this run only: the settings file keeps what the last test saved.
      ConnStr = Trim(AdoConn->ConnectionString());
      ConnType = 1;
      QryGetDataBase->SQL().Clear();
      QryGetDataBase->SQL().Add("use master ");
      QryGetDataBase->SQL().Add("select   name   from   sysdatabases ");
      QryGetDataBase->Open();
      QryGetDataBase->First();
      // Only once the names can be read does the typed or loaded name give way to the list.
      CmbDatabase->Clear();
      while (!QryGetDataBase->Eof()) {
        CmbDatabase->Items().Add(Trim(QryGetDataBase->FieldByName("Name").AsString()));
        QryGetDataBase->Next();
      }
      QryGetDataBase->Close();
    }
  } catch (...) {
  }
  // AdoConn stays open: the next test or drop-down closes it.
}

bool TForm1::ListSqlServers(TStrings& items) {
  bool result = true;
  // The listing objects are owned here and go on every way out; names appended before a
  // failure stay in the list.
  try {
    std::unique_ptr<TSqlServerApplication> application = CreateSqlServerApplication();
    TNameList names = application->ListAvailableSQLServers();
    int count = names.Count();
    for (int i = 1; i <= count; ++i)
      items.Add(names.Item(i));
  } catch (...) {
    result = false;
  }
  return result;
}
