// Test access to the main window's private remembered restore folder.
#pragma once

#include "UBackup.h"

class TForm1Probe {
 public:
  static AnsiString& DbPath(TForm1& form) { return form.FDbPath; }
};
