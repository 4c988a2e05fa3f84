// The restore statements: the drop-or-create batch and the restore itself.
#include "UBackup.h"

bool TForm1::RestoreDatabase(const AnsiString& /*targetFolder*/,
                             const AnsiString& /*backupFileName*/) {
  throw Exception("RestoreDatabase is not built yet");
}
