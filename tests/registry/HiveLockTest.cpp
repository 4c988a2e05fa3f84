// The accessor while another process holds the hive's lock: writes wait a bounded time and then
// fail leaving the hive whole, opening a key never waits, a lock let go in time lets the write
// through, and an update whose values another process interrupts waits once and stores all of
// them or none.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>

#include "LockHoldingChild.h"
#include "RegFile.h"
#include "Registry.h"
#include "RegistryStoreTest.h"
#include "TempFolder.h"

namespace {

using corvan::test::LockHoldingChild;
using corvan::test::ReadBytes;
using corvan::test::TempFolder;
using Clock = std::chrono::steady_clock;

const char* const kSettingsKey = "\\SOFTWARE\\Quillon\\Socket Server\\Settings";
const char* const kSettingsSection =
    "HKEY_LOCAL_MACHINE\\SOFTWARE\\Quillon\\Socket Server\\Settings";
// Room for a loaded machine on top of the bound itself.
constexpr auto kSlack = std::chrono::seconds(5);

class HiveLockTest : public corvan::test::RegistryStoreTest {
 protected:
  void SetUp() override { std::filesystem::create_directories(folder_.Path() / "hive"); }
};

// Runs a change of the hive that another process's lock holds up: it must fail with the failure
// of the value "Server", after the wait that began at start and within the bound.
void ExpectRefusedOnceTheWaitIsOver(Clock::time_point start, const std::function<void()>& change) {
  try {
    change();
    ADD_FAILURE() << "the change went through a held lock";
  } catch (const ERegistryException& e) {
    EXPECT_EQ(e.Message(), "Failed to set data for 'Server'");
  }
  const Clock::duration took = Clock::now() - start;
  EXPECT_GE(took, kRegistryLockWait - std::chrono::milliseconds(100)) << "it did not wait";
  EXPECT_LT(took, kRegistryLockWait + kSlack);
}

TEST_F(HiveLockTest, HeldLockFailsTheWriteWithinTheBoundAndLeavesTheHiveWhole) {
  {
    TRegistry first;
    first.SetRootKey(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(first.OpenKey(kSettingsKey, true));
    first.WriteString("Server", "before");
  }
  const std::string before = ReadBytes(store_);
  LockHoldingChild holder(store_ + ".lock");

  TRegistry reg;
  reg.SetRootKey(HKEY_LOCAL_MACHINE);
  const Clock::time_point start = Clock::now();
  ASSERT_TRUE(reg.OpenKey(kSettingsKey, true));
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(1)) << "opening waited for the lock";
  ExpectRefusedOnceTheWaitIsOver(start, [&] { reg.WriteString("Server", "after"); });
  EXPECT_EQ(ReadBytes(store_), before);
  EXPECT_EQ(TempFolder::ListingOf(folder_.Path() / "hive"),
            "HKEY_LOCAL_MACHINE.reg HKEY_LOCAL_MACHINE.reg.lock ");
}

// A first hand-off while the lock is held for a moment: the key opens at once without the
// hive, and the first write waits for the lock and creates the whole path with its value.
TEST_F(HiveLockTest, LockLetGoWithinTheBoundLetsTheFirstWriteCreateTheKey) {
  LockHoldingChild holder(store_ + ".lock", kRegistryLockWait / 3);
  TRegistry reg;
  reg.SetRootKey(HKEY_LOCAL_MACHINE);
  ASSERT_TRUE(reg.OpenKey(kSettingsKey, true));
  EXPECT_FALSE(std::filesystem::exists(store_)) << "the key was created through a held lock";

  reg.WriteString("Server", "db01");
  const RegFile hive(ReadBytes(store_));
  EXPECT_EQ(hive.Keys(), (std::vector<AnsiString>{
                             "HKEY_LOCAL_MACHINE\\SOFTWARE",
                             "HKEY_LOCAL_MACHINE\\SOFTWARE\\Quillon",
                             "HKEY_LOCAL_MACHINE\\SOFTWARE\\Quillon\\Socket Server",
                             kSettingsSection,
                         }));
  ASSERT_TRUE(hive.Value(kSettingsSection, "Server"));
  EXPECT_EQ(hive.Value(kSettingsSection, "Server")->data, "db01");
}

// Another process takes the lock between two values of an update: nothing waits before Commit,
// which waits once, for the bound, then stores none of the values; a lock let go within the
// bound lets all of them through.
TEST_F(HiveLockTest, LockTakenBetweenTwoValuesOfAnUpdateGetsAllOrNone) {
  {
    TRegistry first;
    first.SetRootKey(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(first.OpenKey(kSettingsKey, true));
    first.WriteString("Server", "before");
    first.WriteString("User", "old");
  }
  const std::string before = ReadBytes(store_);
  TRegistry reg;
  reg.SetRootKey(HKEY_LOCAL_MACHINE);
  ASSERT_TRUE(reg.OpenKey(kSettingsKey, true));
  {
    RegistryUpdate update(reg);
    reg.WriteString("Server", "after");
    LockHoldingChild holder(store_ + ".lock");
    const Clock::time_point start = Clock::now();
    reg.WriteString("User", "new");
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(1)) << "a value waited before Commit";
    ExpectRefusedOnceTheWaitIsOver(start, [&] { update.Commit(); });
  }
  EXPECT_EQ(ReadBytes(store_), before);

  {
    RegistryUpdate update(reg);
    reg.WriteString("Server", "after");
    LockHoldingChild holder(store_ + ".lock", kRegistryLockWait / 3);
    reg.WriteString("User", "new");
    update.Commit();
  }
  const RegFile hive(ReadBytes(store_));
  EXPECT_EQ(hive.Value(kSettingsSection, "Server")->data, "after");
  EXPECT_EQ(hive.Value(kSettingsSection, "User")->data, "new");
}

}  // namespace
