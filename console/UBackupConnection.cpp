// Showing the window, the connection test, the server list and the database list.
#include "UBackup.h"

void TForm1::FormShow(TObject* /*sender*/) {
  throw Exception("FormShow is not built yet");
}

void TForm1::Button3Click(TObject* /*sender*/) {
  throw Exception("Button3Click is not built yet");
}

bool TForm1::TestConnection() {
  throw Exception("TestConnection is not built yet");
}

void TForm1::CmbDatabaseDropDown(TObject* /*sender*/) {
  throw Exception("CmbDatabaseDropDown is not built yet");
}

bool TForm1::ListSqlServers(TStrings& /*items*/) {
  throw Exception("ListSqlServers is not built yet");
}
