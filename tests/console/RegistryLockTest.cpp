// The registry hand-off of the main window while another process holds the store's lock: the
// call comes back within the bound with the store's write failure (the error a restore passes on
// to the default error box), and the store stays whole.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>

#include "LockHoldingChild.h"
#include "RegFile.h"
#include "Registry.h"
#include "ScopedEnvironment.h"
#include "ScriptedDialogs.h"
#include "TempFolder.h"
#include "UBackup.h"

namespace {

using corvan::test::LockHoldingChild;
using corvan::test::ReadBytes;
using corvan::test::ScopedEnvironmentVariable;
using corvan::test::ScriptedDialogs;
using corvan::test::TempFolder;
using corvan::test::WriteBytes;
using Clock = std::chrono::steady_clock;

constexpr char kSettings[] = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Quillon\\Socket Server\\Settings";

TEST(RegistryLockTest, HeldStoreLockFailsTheHandOffWithinTheBoundAndLeavesTheStoreWhole) {
  TempFolder folder;
  std::filesystem::create_directories(folder.Path() / "hive");
  const std::string store = folder.File("hive/HKEY_LOCAL_MACHINE.reg");
  ScopedEnvironmentVariable registryFile("CORVAN_REGISTRY_FILE", store);
  WriteBytes(store, std::string("REGEDIT4\r\n\r\n[") + kSettings +
                        "]\r\n\"Server\"=\"old\"\r\n\"Port\"=dword:00001f90\r\n");
  const std::string before = ReadBytes(store);
  ScriptedDialogs noDialogs;  // empty script: any box fails the test
  auto form = std::make_unique<TForm1>(nullptr);

  {
    LockHoldingChild holder(store + ".lock");
    const Clock::time_point start = Clock::now();
    try {
      form->SaveToRegistry({"db01", "sa", "secret", "Sales"});
      ADD_FAILURE() << "the hand-off went through a held lock";
    } catch (const ERegistryException& e) {
      EXPECT_EQ(e.Message(), "Failed to set data for 'Server'");
    }
    EXPECT_LT(Clock::now() - start, kRegistryLockWait + std::chrono::seconds(5));
    EXPECT_EQ(ReadBytes(store), before);
  }

  // Once the other process has let go, the same call goes through.
  EXPECT_TRUE(form->SaveToRegistry({"db01", "sa", "secret", "Sales"}));
  const RegFile hive(ReadBytes(store));
  EXPECT_EQ(hive.Value(kSettings, "Server")->data, "db01");
  EXPECT_EQ(hive.Value(kSettings, "Database")->data, "Sales");
  EXPECT_EQ(hive.Value(kSettings, "Port")->type, REG_DWORD);
}

}  // namespace
