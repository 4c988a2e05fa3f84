// The restore command: confirmation, backup file, target folder, restore, hand-off.
#include "UBackup.h"

void TForm1::Button2Click(TObject* /*sender*/) {
  throw Exception("Button2Click is not built yet");
}
