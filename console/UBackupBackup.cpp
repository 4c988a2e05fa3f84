// The server's progress in the progress bar, and the backup.
#include "UBackup.h"

int32_t TForm1::GetProgressPercent() {
  throw Exception("GetProgressPercent is not built yet");
}

void TForm1::RunProgressLoop(_RecordsetPtr /*recordset*/) {
  throw Exception("RunProgressLoop is not built yet");
}

bool TForm1::BackupDatabase(const AnsiString& /*fileName*/) {
  throw Exception("BackupDatabase is not built yet");
}

void TForm1::Button1Click(TObject* /*sender*/) {
  throw Exception("Button1Click is not built yet");
}
