// The main of the GUI test programs: the Qt application object first (owned here, so the
// start-up under test may finalize the application without ending Qt), then the tests.
#include <gtest/gtest.h>

#include <QApplication>

#include "Forms.h"

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  testing::InitGoogleTest(&argc, argv);
  QApplication qtApplication(argc, argv);
  Application->Initialize();
  const int result = RUN_ALL_TESTS();
  Application->Finalize();
  return result;
}
