// The registry accessor on temporary hive files: keys created along the path, values stored and
// read back with the hive reader, everything else kept byte for byte, silence without rights,
// failed writes that lose nothing, and two processes writing at once.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "AtomicFile.h"
#include "RegFile.h"
#include "Registry.h"
#include "RegistryStoreTest.h"
#include "ScopedEnvironment.h"
#include "TempFolder.h"

namespace {

using corvan::test::FileMode;
using corvan::test::ReadBytes;
using corvan::test::ScopedEnvironmentVariable;
using corvan::test::WriteBytes;

// The leading backslash makes the path absolute under the root key.
const char* const kSettingsKey = "\\SOFTWARE\\Quillon\\Socket Server\\Settings";
const char* const kSettingsSection =
    "HKEY_LOCAL_MACHINE\\SOFTWARE\\Quillon\\Socket Server\\Settings";
// Raw two-byte text in the hive's own byte form, written with no conversion.
const std::string kGbkBackup = "\xB1\xB8\xB7\xDD";  // 备份
const std::string kGbkTrail5C = "\xB0\x5C";         // 癨: trail byte "\"

// The base supplies the temporary folder_, the store_ path, the registryFile_ override and the
// Hive and StoredString readers.
class RegistryTest : public corvan::test::RegistryStoreTest {};

// Server is written first on purpose: a failed update reports its first value, and the tests
// expect 'Server'.
void WriteSettings(TRegistry& reg, const std::string& server) {
  reg.WriteString("Server", server);
  reg.WriteString("User", "sa");
  reg.WriteString("Password", "123456789012345678901234567890123456789104101");
  reg.WriteString("Database", "master");
}

// The fixture points the hive at store_ through registryFile_; once that is unset, the machine
// hive falls back to a fixed system path.
TEST_F(RegistryTest, DefaultsAndTheStoreLocation) {
  TRegistry reg;
  EXPECT_EQ(reg.RootKey(), HKEY_CURRENT_USER);
  reg.SetRootKey(HKEY_LOCAL_MACHINE);
  EXPECT_EQ(reg.RootKey(), HKEY_LOCAL_MACHINE);
  EXPECT_EQ(RegistryStoreFile(HKEY_LOCAL_MACHINE), store_);
  registryFile_.Unset();
  EXPECT_EQ(RegistryStoreFile(HKEY_LOCAL_MACHINE),
            "/var/lib/corvan/registry/HKEY_LOCAL_MACHINE.reg");

  // The current user's hive goes under XDG_CONFIG_HOME; the variable is reset when configHome goes
  // out of scope.
  ScopedEnvironmentVariable configHome("XDG_CONFIG_HOME", folder_.File("config"));
  EXPECT_EQ(RegistryStoreFile(HKEY_CURRENT_USER),
            folder_.File("config") + "/corvan/registry/HKEY_CURRENT_USER.reg");
  TRegistry user;
  ASSERT_TRUE(user.OpenKey("Software\\Corvan", true));
  user.WriteString("Probe", "1");
  auto probe = RegFile(ReadBytes(RegistryStoreFile(HKEY_CURRENT_USER)))
                   .Value("HKEY_CURRENT_USER\\Software\\Corvan", "Probe");
  ASSERT_TRUE(probe);
  EXPECT_EQ(probe->data, "1");
}

// Opening a missing key writes nothing; the first value brings the whole path with it.
TEST_F(RegistryTest, CreatesTheWholePathAndStoresEachValueAtOnce) {
  TRegistry reg;
  reg.SetRootKey(HKEY_LOCAL_MACHINE);
  ASSERT_TRUE(reg.OpenKey(kSettingsKey, true));
  // Creating a key only in memory means an open that is never written to leaves no file.
  EXPECT_FALSE(std::filesystem::exists(store_)) << "opening wrote the hive";
  reg.WriteString("Server", "db01");
  // A hive the accessor creates gets owner-only mode 0600.
  EXPECT_EQ(FileMode(store_), 0600u);
  EXPECT_EQ(Hive().Keys(), (std::vector<AnsiString>{
                               "HKEY_LOCAL_MACHINE\\SOFTWARE",
                               "HKEY_LOCAL_MACHINE\\SOFTWARE\\Quillon",
                               "HKEY_LOCAL_MACHINE\\SOFTWARE\\Quillon\\Socket Server",
                               kSettingsSection,
                           }));
  // Each WriteString replaces the file at once, so a reader sees the value before CloseKey.
  EXPECT_EQ(StoredString(kSettingsSection, "Server"), "db01") << "in the file before CloseKey";
  reg.WriteString("User", "sa");
  reg.WriteString("Password", "");
  reg.WriteString("Database", kGbkBackup);
  // Expected layout: a header, a blank line, each ancestor as an empty section, values as CRLF
  // lines, and a blank line at the end.
  reg.CloseKey();

  // The sample the hive's documentation shows.
  EXPECT_EQ(ReadBytes(store_),
            "REGEDIT4\r\n"
            "\r\n"
            "[HKEY_LOCAL_MACHINE\\SOFTWARE]\r\n"
            "\r\n"
            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quillon]\r\n"
            "\r\n"
            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quillon\\Socket Server]\r\n"
            "\r\n"
            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quillon\\Socket Server\\Settings]\r\n"
            "\"Server\"=\"db01\"\r\n"
            "\"User\"=\"sa\"\r\n"
            "\"Password\"=\"\"\r\n"
            "\"Database\"=\"" +
                kGbkBackup +
                "\"\r\n"
                "\r\n");
  std::vector<RegValue> values = Hive().Values(kSettingsSection);
  ASSERT_EQ(values.size(), 4u);
  const std::pair<const char*, std::string> expected[] = {
      {"Server", "db01"}, {"User", "sa"}, {"Password", ""}, {"Database", kGbkBackup}};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(values[i].name, expected[i].first);
    EXPECT_EQ(values[i].type, REG_SZ);
    EXPECT_EQ(values[i].data, expected[i].second);
  }
}

TEST_F(RegistryTest, WhatTheHiveHeldSurvivesByteForByte) {
  // From here store_ holds a prepared hive whose Settings section is spelled in other letter case.
  UseFixture();
  const std::string before = ReadBytes(store_);
  ::chmod(store_.c_str(), 0640);
  {
    TRegistry reg;
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    // The key exists in other letter case: no new section.
    ASSERT_TRUE(reg.OpenKey(kSettingsKey, true));
    WriteSettings(reg, "db01");
  }  // the destructor closes the key
  std::string expected = before;
  // The 21 bytes are "server" (8 with its quotes), "=" (1) and "old-server" (12 with its quotes).
  // The value keeps its lower-case name and its place.
  expected.replace(expected.find("\"server\"=\"old-server\""), 21, "\"server\"=\"db01\"");
  std::string quoteLine = "\"Quote\"=\"say \\\"hi\\\" " + kGbkTrail5C + "\"\r\n";
  // New values are inserted right after Quote, the section's last line, and not in a new section.
  expected.insert(expected.find(quoteLine) + quoteLine.size(),
                  "\"User\"=\"sa\"\r\n"
                  "\"Password\"=\"123456789012345678901234567890123456789104101\"\r\n"
                  "\"Database\"=\"master\"\r\n");
  EXPECT_EQ(ReadBytes(store_), expected);
  // Replacing the file keeps its 0640 mode and does not reset it to 0600.
  EXPECT_EQ(FileMode(store_), 0640u);

  // Every value the reader finds, old and new.
  RegFile hive = Hive();
  const char* settings = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Quillon\\socket server\\SETTINGS";
  // Found through a spelling that matches neither the file nor kSettingsSection.
  std::vector<RegValue> values = hive.Values(settings);
  ASSERT_EQ(values.size(), 7u);
  EXPECT_EQ(values[0].name, "Port");
  EXPECT_EQ(values[0].type, REG_DWORD);
  // Stored as four little-endian bytes.
  EXPECT_EQ(values[0].data, std::string("\x90\x1f\0\0", 4));
  EXPECT_EQ(values[1].name, "server");
  EXPECT_EQ(values[1].data, "db01");
  EXPECT_EQ(values[2].name, "LogDir");
  EXPECT_EQ(values[2].type, REG_EXPAND_SZ);
  // REG_EXPAND_SZ keeps its ending NUL: 25 visible bytes plus the NUL makes 26.
  EXPECT_EQ(values[2].data, std::string("%SystemRoot%\\Logs\\Quillon\0", 26));
  EXPECT_EQ(values[3].name, "Quote");
  EXPECT_EQ(values[3].data, "say \"hi\" " + kGbkTrail5C);
  // Entries 4 to 6 are User, Password and Database appended by WriteSettings; Server replaced
  // server in place.
  EXPECT_EQ(values[4].data, "sa");
  EXPECT_EQ(values[6].data, "master");
  // The empty name reads the key's default value.
  EXPECT_EQ(hive.Value("HKEY_LOCAL_MACHINE\\SOFTWARE\\Quillon", "")->data, "Quillon " + kGbkBackup);
  EXPECT_EQ(hive.Value("HKEY_LOCAL_MACHINE\\SOFTWARE\\Quillon", "InstallDir")->data,
            "C:\\Program Files\\Quillon");
  EXPECT_EQ(hive.Value("HKEY_LOCAL_MACHINE\\SOFTWARE\\Other Vendor", "Blob")->data, "\x01\x02\x03");
}

TEST_F(RegistryTest, PathsAbsoluteRelativeAndMissing) {
  TRegistry reg;
  reg.SetRootKey(HKEY_LOCAL_MACHINE);
  // Without create, a missing key fails, and no file is made.
  EXPECT_FALSE(reg.OpenKey("\\SOFTWARE\\Quillon", false)) << "missing, may not be created";
  EXPECT_FALSE(std::filesystem::exists(store_));
  ASSERT_TRUE(reg.OpenKey("\\SOFTWARE\\Quillon", true));
  // Without a leading backslash, the path is taken below the key that is open.
  ASSERT_TRUE(reg.OpenKey("Socket Server\\Settings", true));  // below the open key
  reg.WriteString("Server", "relative");
  ASSERT_TRUE(reg.OpenKey("\\software\\QUILLON", false));  // absolute again, other case
  reg.WriteString("Vendor", "q");
  EXPECT_EQ(StoredString(kSettingsSection, "Server"), "relative");
  EXPECT_EQ(StoredString("HKEY_LOCAL_MACHINE\\SOFTWARE\\Quillon", "Vendor"), "q");
  // An empty component, a trailing backslash and a line break are each refused.
  const char* invalid[] = {"\\SOFTWARE\\\\Quillon", "\\SOFTWARE\\", "\\SOFT\nWARE"};
  for (const char* key : invalid)
    EXPECT_FALSE(reg.OpenKey(key, true)) << key;
  reg.WriteString("Still", "open");  // a failed OpenKey leaves the open key open
  EXPECT_EQ(StoredString("HKEY_LOCAL_MACHINE\\SOFTWARE\\Quillon", "Still"), "open");
}

TEST_F(RegistryTest, TextsRoundTripThroughTheFile) {
  TRegistry reg;
  reg.SetRootKey(HKEY_LOCAL_MACHINE);
  ASSERT_TRUE(reg.OpenKey(kSettingsKey, true));
  // Each text would break a writer that copies it raw. Quotes and backslashes need escapes, and a
  // 0x5C trail byte must not be read as an escape. The line-break case would start a section of
  // its own, and the NUL, the 300 line breaks, the empty name and the odd name must all come back
  // unchanged.
  const std::pair<std::string, std::string> cases[] = {
      {"Backslash", "C:\\Data\\"},
      {"Quotes", "\"'\"\\\""},
      {"Gbk", kGbkTrail5C + "\"" + kGbkTrail5C},  // trail 0x5C is no escape
      {"Tab", "a\tb"},
      {"LineBreak", "x\r\n[HKEY_LOCAL_MACHINE\\Injected]\r\n\"Evil\"=\"1\""},
      {"Zero", std::string("a\0b", 3)},
      {"Long", std::string(300, '\n')},
      {"", "default value"},
      {"Na\"me\\", "odd name"},
  };
  for (const auto& [name, text] : cases)
    reg.WriteString(name, text);
  RegFile hive = Hive();
  for (const auto& [name, text] : cases) {
    auto value = hive.Value(kSettingsSection, name);
    ASSERT_TRUE(value) << name;
    EXPECT_EQ(value->type, REG_SZ) << name;
    EXPECT_EQ(value->data, text) << name;
  }
  // The text that looks like a section stays inside its value.
  EXPECT_FALSE(hive.KeyExists("HKEY_LOCAL_MACHINE\\Injected"));
  std::string text = ReadBytes(store_);
  // A text with a tab is written as hex(1): its bytes followed by 00.
  EXPECT_NE(text.find("\"Tab\"=hex(1):61,09,62,00\r\n"), std::string::npos);
  // Every line stays within 80 bytes, so long hex lists are split across continuation lines.
  for (size_t begin = 0, end; (end = text.find("\r\n", begin)) != std::string::npos;
       begin = end + 2)
    EXPECT_LE(end - begin, 80u) << "a hex list is wrapped";
}

TEST_F(RegistryTest, NamesMatchWithoutRegardToCase) {
  TRegistry reg;
  reg.SetRootKey(HKEY_LOCAL_MACHINE);
  ASSERT_TRUE(reg.OpenKey(kSettingsKey, true));
  reg.WriteString("Server", "a");
  // The second write finds Server without regard to case and replaces only its data.
  reg.WriteString("SERVER", "b");
  std::vector<RegValue> values = Hive().Values(kSettingsSection);
  ASSERT_EQ(values.size(), 1u);
  EXPECT_EQ(values[0].name, "Server") << "the value keeps the spelling of its name";
  EXPECT_EQ(values[0].data, "b");
}

// Without the right to write the hive: a read-only file (looked at through its mode bits, so
// root meets it too) and folders that no account can write into.
TEST_F(RegistryTest, NoRightsOpensNothingAndWritesNothing) {
  // Each store path is unusable in its own way: a read-only file, a path through a plain file, and
  // a folder under /proc, which cannot be created.
  UseFixture();
  const std::string before = ReadBytes(store_);
  ASSERT_EQ(chmod(store_.c_str(), 0444), 0);
  std::string blocker = folder_.File("plain-file");
  WriteBytes(blocker, "x");
  const std::string stores[] = {store_, blocker + "/HKEY_LOCAL_MACHINE.reg",
                                "/proc/corvan-no-rights/HKEY_LOCAL_MACHINE.reg"};
  for (const std::string& store : stores) {
    registryFile_.Set(store);
    TRegistry reg;
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    // Both creating and opening fail, so no key is open and the write below raises.
    EXPECT_FALSE(reg.OpenKey(kSettingsKey, true)) << store;
    EXPECT_FALSE(reg.OpenKey("\\SOFTWARE\\Quillon", false)) << store;
    EXPECT_THROW(reg.WriteString("Server", "db01"), ERegistryException);
  }
  EXPECT_EQ(ReadBytes(store_), before);
}

TEST_F(RegistryTest, FolderWithoutWriteRightsOpensNothingForAnOrdinaryAccount) {
  // For root, folder mode bits do not stop writing, so this case would not fail.
  if (geteuid() == 0)
    GTEST_SKIP() << "root may write into any folder; the other no-rights cases cover root";
  UseFixture();
  const std::string before = ReadBytes(store_);
  // The hive itself stays writable, but nothing can be created in its folder, and opening already
  // fails.
  ASSERT_EQ(chmod((folder_.Path() / "hive").c_str(), 0555), 0);
  TRegistry reg;
  reg.SetRootKey(HKEY_LOCAL_MACHINE);
  EXPECT_FALSE(reg.OpenKey(kSettingsKey, true));
  ASSERT_EQ(chmod((folder_.Path() / "hive").c_str(), 0700), 0);
  EXPECT_EQ(ReadBytes(store_), before);
}

TEST_F(RegistryTest, WriteWithoutAnOpenKeyRaises) {
  TRegistry reg;
  try {
    reg.WriteString("Server", "x");
    ADD_FAILURE() << "wrote without a key";
  } catch (const ERegistryException& e) {
    // The message names the value being written.
    EXPECT_EQ(e.Message(), "Failed to set data for 'Server'");
    EXPECT_STREQ(e.ClassName(), "ERegistryException");
  }
  ASSERT_TRUE([&] {
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    return reg.OpenKey(kSettingsKey, true);
  }());
  // A name with a line break is refused even while a key is open.
  EXPECT_THROW(reg.WriteString("Line\nBreak", "x"), ERegistryException);
  reg.CloseKey();
  // CloseKey leaves no key open, so a write raises again.
  EXPECT_THROW(reg.WriteString("Server", "x"), ERegistryException);
}

TEST_F(RegistryTest, WriteFailingMidwayKeepsEarlierValuesAndTheFileWhole) {
  UseFixture();
  TRegistry reg;
  reg.SetRootKey(HKEY_LOCAL_MACHINE);
  ASSERT_TRUE(reg.OpenKey(kSettingsKey, true));
  int replacements = 0;
  // The hook runs at each step of a file replacement and returns an errno to fail that step.
  // Writes are counted, so the third one, Password after Server and User, fails with ENOSPC.
  ScopedReplaceFaultHook fault([&](const AnsiString&, ReplaceStep step) {
    if (step == ReplaceStep::kWrite)
      ++replacements;
    return replacements == 3 && step == ReplaceStep::kWrite ? ENOSPC : 0;
  });
  std::string afterUser;
  try {
    reg.WriteString("Server", "db01");
    reg.WriteString("User", "sa");
    afterUser = ReadBytes(store_);
    reg.WriteString("Password", "123456789012345678901234567890123456789104101");
    ADD_FAILURE() << "the injected fault did not surface";
  } catch (const ERegistryException& e) {
    EXPECT_EQ(e.Message(), "Failed to set data for 'Password'");
  }
  // The failed replacement leaves the file exactly as the User write left it.
  EXPECT_EQ(ReadBytes(store_), afterUser) << "the file is the one before the failed write";
  RegFile hive = Hive();
  const char* settings = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Quillon\\Socket Server\\Settings";
  EXPECT_EQ(hive.Value(settings, "Server")->data, "db01");
  EXPECT_EQ(hive.Value(settings, "User")->data, "sa");
  EXPECT_FALSE(hive.Value(settings, "Password"));
  EXPECT_EQ(hive.Value(settings, "Port")->type, REG_DWORD);
  // No temporary file is left beside the hive, only the lock file.
  EXPECT_EQ(folder_.Listing(), "hive ");
  EXPECT_EQ(corvan::test::TempFolder::ListingOf(folder_.Path() / "hive"),
            "HKEY_LOCAL_MACHINE.reg HKEY_LOCAL_MACHINE.reg.lock ");
}

// An update's values reach the hive in one replacement at Commit, or none of them does: an
// update left without Commit, and a Commit whose replacement fails at any step, leave the file
// byte for byte as it was and no temporary file beside it.
TEST_F(RegistryTest, UpdateStoresAllItsValuesInOneReplacementOrNone) {
  UseFixture();
  const std::string before = ReadBytes(store_);
  int replacements = 0;
  // Left empty, failAt matches no step, so the hook injects nothing.
  std::optional<ReplaceStep> failAt;
  ScopedReplaceFaultHook fault([&](const AnsiString&, ReplaceStep step) {
    if (step == ReplaceStep::kWrite)
      ++replacements;
    return step == failAt ? EIO : 0;
  });
  TRegistry reg;
  reg.SetRootKey(HKEY_LOCAL_MACHINE);
  ASSERT_TRUE(reg.OpenKey(kSettingsKey, true));

  {
    RegistryUpdate update(reg);
    WriteSettings(reg, "abandoned");
  }
  EXPECT_EQ(ReadBytes(store_), before) << "an update left without Commit stored something";

  // The replacement fails at each of its steps in turn, each on a fresh update.
  for (ReplaceStep step : {ReplaceStep::kWrite, ReplaceStep::kSync, ReplaceStep::kRename}) {
    SCOPED_TRACE(static_cast<int>(step));
    failAt = step;
    RegistryUpdate update(reg);
    WriteSettings(reg, "failing");
    try {
      update.Commit();
      ADD_FAILURE() << "the injected fault did not surface";
    } catch (const ERegistryException& e) {
      // The failure names the first value of the update.
      EXPECT_EQ(e.Message(), "Failed to set data for 'Server'") << "the update's first value";
    }
    EXPECT_EQ(ReadBytes(store_), before);
    EXPECT_EQ(corvan::test::TempFolder::ListingOf(folder_.Path() / "hive"),
              "HKEY_LOCAL_MACHINE.reg HKEY_LOCAL_MACHINE.reg.lock ");
  }

  failAt.reset();
  replacements = 0;
  {
    RegistryUpdate update(reg);
    WriteSettings(reg, "db01");
    EXPECT_EQ(ReadBytes(store_), before) << "a value reached the hive before Commit";
    update.Commit();
    // Nothing is pending after the first Commit, so no second replacement happens and replacements
    // stays 1.
    update.Commit();  // nothing left to store
  }
  EXPECT_EQ(replacements, 1);
  EXPECT_EQ(StoredString(kSettingsSection, "Server"), "db01");
  EXPECT_EQ(StoredString(kSettingsSection, "Database"), "master");
  // Values the update did not touch are kept.
  EXPECT_EQ(Hive().Value(kSettingsSection, "Port")->type, REG_DWORD);
  // Once the update has ended, each write replaces the file at once again.
  reg.WriteString("Server", "after");  // written through again
  EXPECT_EQ(StoredString(kSettingsSection, "Server"), "after");
}

// What an update cannot take raises at its write, naming that value; the update then stores
// nothing, as an error passing through it leaves it without Commit.
TEST_F(RegistryTest, UpdateRefusesAValueItCannotTakeAtItsWrite) {
  UseFixture();
  const std::string before = ReadBytes(store_);
  const std::string otherStore = folder_.File("hive/Other.reg");
  TRegistry reg;
  reg.SetRootKey(HKEY_LOCAL_MACHINE);
  ASSERT_TRUE(reg.OpenKey(kSettingsKey, true));
  try {
    RegistryUpdate update(reg);
    reg.WriteString("Server", "db01");
    // The refusal unwinds through update without Commit, so Server is not stored either.
    reg.WriteString("Line\nBreak", "x");
    ADD_FAILURE() << "a name the hive cannot hold was taken";
  } catch (const ERegistryException& e) {
    EXPECT_EQ(e.Message(), "Failed to set data for 'Line\nBreak'");
  }
  try {
    RegistryUpdate update(reg);
    reg.WriteString("Server", "db01");
    // The update is tied to the first hive: reopening works, but a write meant for another store
    // raises.
    registryFile_.Set(otherStore);
    ASSERT_TRUE(reg.OpenKey(kSettingsKey, true));
    reg.WriteString("User", "sa");
    ADD_FAILURE() << "one update wrote two hives";
  } catch (const ERegistryException& e) {
    EXPECT_EQ(e.Message(), "Failed to set data for 'User'");
  }
  EXPECT_EQ(ReadBytes(store_), before);
  // The second hive was never created.
  EXPECT_FALSE(std::filesystem::exists(otherStore));
}

// Two processes write at once, each its own values under the same key; the lock keeps every
// read-modify-write whole, so none is lost.
TEST_F(RegistryTest, TwoProcessesWritingAtOnceLoseNothing) {
  // With 40 values each, the key ends up with 80.
  constexpr int kValuesEach = 40;
  auto writer = [](const char* prefix) {
    TRegistry reg;
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    if (!reg.OpenKey(kSettingsKey, true))
      return false;
    for (int i = 0; i < kValuesEach; ++i)
      reg.WriteString(prefix + std::to_string(i), std::to_string(i));
    return true;
  };
  // Parent and child write at the same time to the same hive file.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    bool ok = false;
    // The child turns any exception into exit status 1. _exit then ends it without atexit handlers
    // or static destructors, so the parent's test state stays as it is.
    try {
      ok = writer("Child");
    } catch (...) {
    }
    _exit(ok ? 0 : 1);
  }
  bool parentOk = writer("Parent");
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(parentOk);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::vector<RegValue> values = Hive().Values(kSettingsSection);
  // A write that lost the other process's values would leave fewer than 80.
  EXPECT_EQ(values.size(), 2u * kValuesEach);
  for (const char* prefix : {"Child", "Parent"}) {
    for (int i = 0; i < kValuesEach; ++i)
      EXPECT_EQ(StoredString(kSettingsSection, (prefix + std::to_string(i)).c_str()),
                std::to_string(i));
  }
}

}  // namespace
