// Loading and saving the connection settings in SetData.ini beside the executable.
#include "UBackup.h"

void TForm1::LoadSettings() {
  throw Exception("LoadSettings is not built yet");
}

bool TForm1::SaveSettings() {
  throw Exception("SaveSettings is not built yet");
}
