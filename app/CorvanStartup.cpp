#include "CorvanStartup.h"

#include "Forms.h"
#include "Qv_crypt32.h"
#include "UBackup.h"
#include "UBackupDM.h"
#include "USetDir.h"

int RunCorvan() {
  int exitCode = 0;
  try {
    Application->Initialize();
    // A malformed key setting must stop the program before any password is sealed with it.
    LoadSealKeys();
    Application->CreateForm(Form1);
    Application->CreateForm(CustomerData);
    Application->CreateForm(FrmSetDir);
    Application->Run();
  } catch (const std::exception& e) {
    exitCode = Application->ShowFatalException(e);
  } catch (...) {
    exitCode = Application->ShowFatalException(Exception("Unknown exception"));
  }
  Application->Finalize();
  Form1 = nullptr;
  CustomerData = nullptr;
  ConnStr.clear();
  LinkDb = TLinkDb{};
  return exitCode;
}
