// Loading and saving the connection settings in SetData.ini beside the executable.
#include "CodePage.h"
#include "ConnectionStrings.h"
#include "FileUtils.h"
#include "IniFiles.h"
#include "Qv_crypt32.h"
#include "UBackup.h"

namespace {

constexpr char kSection[] = "SetData";

// Looked up at each load and save: the settings live beside the executable, whatever the
// current directory is (the file dialogs move it).
AnsiString SettingsFileName() {
  return ExtractFilePath(ExeFileName()) + "SetData.ini";
}

}  // namespace

void TForm1::LoadSettings() {
  ConnType = 0;
  const TIniFile ini(SettingsFileName());
  // The values go into the fields as read; they are trimmed only where they are used.
  ServerList->SetText(ini.ReadString(kSection, "Server", "127.0.0.1"));
  edUser->SetText(ini.ReadString(kSection, "User", "sa"));
  edKey->SetText(UnsealSetting(ini.ReadString(kSection, "Password", "")));
  CmbDatabase->SetText(ini.ReadString(kSection, "Database", ""));
  ConnType = ini.ReadInteger(kSection, "ConnectedType", 0);
  FDbPath = ini.ReadString(kSection, "DbPath", "");

  // A present but empty User key still logs in as sa; a user of blanks is left as it is.
  if (edUser->Text().empty())
    edUser->SetText("sa");

  // Only a file saved after a tested connection names the login to use; otherwise the
  // provider's default server is reached with the operator's own account.
  if (ConnType == 0)
    ConnStr = kIntegratedSecurityConnectionString;
  else
    ConnStr =
        AnsiToWide(SqlLoginConnectionString(ServerList->Text(), edUser->Text(), edKey->Text()));
}

bool TForm1::SaveSettings() {
  TIniFile ini(SettingsFileName());
  // One key per write: a write that fails raises at that key, and the keys before it stay.
  ini.WriteString(kSection, "Server", Trim(ServerList->Text()));
  ini.WriteString(kSection, "User", Trim(edUser->Text()));
  ini.WriteString(kSection, "Password", SealSetting(Trim(edKey->Text())));
  ini.WriteString(kSection, "Database", Trim(CmbDatabase->Text()));
  ini.WriteString(kSection, "DbPath", FDbPath);
  ini.WriteInteger(kSection, "ConnectedType", 1);

  // Filled only once the whole file is written, so a failed save keeps the last saved fields.
  LinkDb.Server = Trim(ServerList->Text());
  LinkDb.User = Trim(edUser->Text());
  LinkDb.Password = Trim(edKey->Text());
  LinkDb.Database = Trim(CmbDatabase->Text());
  return true;
}
