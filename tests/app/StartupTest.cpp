// The program's start-up block, run in this process: what it creates, in which order, what it
// shows, how it ends, and that it writes nothing.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <filesystem>
#include <map>

#include "CorvanStartup.h"
#include "FileUtils.h"
#include "Qv_crypt32.h"
#include "ScopedEnvironment.h"
#include "ScopedSealKeySetting.h"
#include "ScriptedDialogs.h"
#include "TempFolder.h"
#include "UBackup.h"
#include "UBackupDM.h"
#include "USetDir.h"

using corvan::test::ScopedEnvironmentVariable;
using corvan::test::ScopedSealKeySetting;
using corvan::test::ScriptedDialogs;
using corvan::test::TempFolder;
namespace fs = std::filesystem;

namespace {

// Every file under folder with its size and modification time.
std::map<fs::path, std::pair<uintmax_t, fs::file_time_type>> Snapshot(const fs::path& folder) {
  std::map<fs::path, std::pair<uintmax_t, fs::file_time_type>> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file())
      files[entry.path()] = {entry.file_size(), entry.last_write_time()};
  }
  return files;
}

class Startup : public ::testing::Test {
 protected:
  void SetUp() override {
    savedCwd_ = fs::current_path();
    fs::current_path(work_.Path());
  }
  void TearDown() override { fs::current_path(savedCwd_); }

  TempFolder work_;
  ScopedEnvironmentVariable registryFile_{"CORVAN_REGISTRY_FILE", work_.File("registry.reg")};
  fs::path savedCwd_;
};

TEST_F(Startup, CreatesTheMainWindowTheDataModuleAndAHiddenDialogThenEndsWithZeroOnClose) {
  ScriptedDialogs dialogs;
  // The boxes the main window's show event may bring are its own business here.
  dialogs.AllowUnscriptedBoxes(IDOK);
  const fs::path exeFolder = fs::path(ExtractFilePath(ExeFileName()));
  const auto exeFolderBefore = Snapshot(exeFolder);

  bool inspected = false;
  QTimer::singleShot(0, [&] {
    inspected = true;
    ASSERT_EQ(Application->ComponentCount(), 3);
    EXPECT_EQ(Application->Components(0), Form1);
    EXPECT_NE(dynamic_cast<TForm1*>(Application->Components(0)), nullptr);
    EXPECT_EQ(Application->Components(1), CustomerData);
    EXPECT_NE(dynamic_cast<TCustomerData*>(Application->Components(1)), nullptr);
    EXPECT_EQ(Application->Components(2), FrmSetDir);
    EXPECT_NE(dynamic_cast<TFrmSetDir*>(Application->Components(2)), nullptr);
    EXPECT_EQ(Application->MainForm(), Form1);
    EXPECT_EQ(FrmSetDir->Owner(), Application);
    // Only the main window is on the screen: the start-up dialog stays hidden.
    std::vector<QWidget*> shown;
    for (QWidget* window : QApplication::topLevelWidgets()) {
      if (window->isVisible())
        shown.push_back(window);
    }
    EXPECT_EQ(shown, std::vector<QWidget*>{Form1->Widget()});
    EXPECT_FALSE(FrmSetDir->Widget()->isVisible());
    Form1->Widget()->close();  // the close box; nothing is asked
  });
  const size_t boxesBefore = dialogs.Boxes().size();
  EXPECT_EQ(RunCorvan(), 0);
  EXPECT_TRUE(inspected);

  // Closing asked nothing: every box came while the window was being shown.
  for (size_t i = boxesBefore; i < dialogs.Boxes().size(); ++i)
    EXPECT_NE(dialogs.Boxes()[i].flags & 0x0F, MB_YESNO) << dialogs.Boxes()[i];
  EXPECT_EQ(Application->ComponentCount(), 0);
  EXPECT_EQ(FrmSetDir, nullptr);
  // Nothing written: no settings file beside the executable, no registry, nothing here.
  EXPECT_EQ(Snapshot(exeFolder), exeFolderBefore);
  EXPECT_TRUE(fs::is_empty(work_.Path()));
}

TEST_F(Startup, AMalformedSealKeySettingEndsWithTheFatalErrorBoxAndOne) {
  ScriptedDialogs dialogs;
  dialogs.AnswerBox(IDOK);
  ScopedSealKeySetting keys;
  keys.Set("1,2");
  EXPECT_EQ(RunCorvan(), 1);
  ASSERT_EQ(dialogs.Boxes().size(), 1u);
  const auto& box = dialogs.Boxes()[0];
  EXPECT_EQ(box.caption, "Application Error");
  EXPECT_EQ(box.flags, MB_ICONERROR);
  EXPECT_EQ(box.text.rfind("Exception EConvertError in module app_tests at ", 0), 0u) << box;
  EXPECT_NE(box.text.find(kSealKeysVariable), AnsiString::npos) << box;
  EXPECT_EQ(box.text.back(), '.');
  EXPECT_TRUE(fs::is_empty(work_.Path()));
}

}  // namespace
