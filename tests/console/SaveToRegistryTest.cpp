// The registry hand-off of the main window on temporary registry stores: the socket server's
// key and its four values as a peer reads them back, trimming, sealing, what the store held
// before, silence without rights and a replacement of the store that fails.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <memory>
#include <vector>

#include "AtomicFile.h"
#include "CodePage.h"
#include "Qv_crypt32.h"
#include "RegFile.h"
#include "Registry.h"
#include "RegistryStoreTest.h"
#include "ScriptedDialogs.h"
#include "TempFolder.h"
#include "UBackup.h"

namespace {

using corvan::test::FileMode;
using corvan::test::ReadBytes;
using corvan::test::ScriptedDialogs;
using corvan::test::WriteBytes;

constexpr char kSettings[] = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Quillon\\Socket Server\\Settings";
const char* const kNames[] = {"Server", "User", "Password", "Database"};

// A clock the test moves on between two seals.
class SteppingClock : public SealClock {
 public:
  SealDate Date() const override { return {2026, 12, 15}; }
  SealTimeOfDay TimeOfDay() const override { return {11, 5, second, 250}; }
  int32_t second = 10;
};

class SaveToRegistryTest : public corvan::test::RegistryStoreTest {
 protected:
  // A value under the socket server's key, as a peer reads it.
  AnsiString Stored(const char* name) const { return StoredString(kSettings, name); }

  SteppingClock clock_;
  ScopedSealClock sealClock_{clock_};
  ScriptedDialogs noDialogs_;  // empty script: any box or file dialog fails the test
  std::unique_ptr<TForm1> form_ = std::make_unique<TForm1>(nullptr);
};

TEST_F(SaveToRegistryTest, CreatesTheWholePathWithItsFourValues) {
  const TLinkDb record{"db01", "sa", "secret", "Sales"};
  ASSERT_TRUE(form_->SaveToRegistry(record));

  RegFile hive = Hive();
  for (const char* key : {"HKEY_LOCAL_MACHINE\\SOFTWARE", "HKEY_LOCAL_MACHINE\\SOFTWARE\\Quillon",
                          "HKEY_LOCAL_MACHINE\\SOFTWARE\\Quillon\\Socket Server", kSettings})
    EXPECT_TRUE(hive.KeyExists(key)) << key;
  std::vector<RegValue> values = hive.Values(kSettings);
  ASSERT_EQ(values.size(), 4u);
  for (size_t i = 0; i < values.size(); ++i) {
    EXPECT_EQ(values[i].name, kNames[i]) << "written in this order";
    EXPECT_EQ(values[i].type, REG_SZ);
  }
  EXPECT_EQ(values[0].data, "db01");
  EXPECT_EQ(values[1].data, "sa");
  EXPECT_EQ(values[2].data, SealSetting("secret")) << "sealed under the clock of the call";
  EXPECT_EQ(UnsealSetting(values[2].data), "secret");
  EXPECT_EQ(values[3].data, "Sales");
  EXPECT_EQ(FileMode(store_), 0600u) << "a new store holding a sealed password is private";
}

// Each field is trimmed of blanks and control characters at both ends, nothing inside; the
// password is trimmed before it is sealed, and a blank one is stored as an empty value.
TEST_F(SaveToRegistryTest, StoresEachFieldTrimmed) {
  const std::string gbkSales = Utf8ToAnsi("销售");
  struct Case {
    TLinkDb record;
    TLinkDb stored;  // password in plain: what the stored one unseals to
  };
  const Case cases[] = {
      {{" \t db01\r\n", "\x01sa ", "  pw\x1f", "\nSales\t"}, {"db01", "sa", "pw", "Sales"}},
      {{"db 01\\inst", " sa ", " p w ", " " + gbkSales + " "},
       {"db 01\\inst", "sa", "p w", gbkSales}},
      {{"db01", "sa", "", "Sales"}, {"db01", "sa", "", "Sales"}},
      {{"db01", "sa", "   ", "Sales"}, {"db01", "sa", "", "Sales"}},
      {{"db01", "sa", "\t\r\n\x1f", "Sales"}, {"db01", "sa", "", "Sales"}},
      {{"", "", "", ""}, {"", "", "", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(AnsiToUtf8(c.record.Server + "|" + c.record.Password));
    ASSERT_TRUE(form_->SaveToRegistry(c.record));
    EXPECT_EQ(Stored("Server"), c.stored.Server);
    EXPECT_EQ(Stored("User"), c.stored.User);
    const AnsiString sealed = Stored("Password");
    if (c.stored.Password.empty())
      EXPECT_EQ(sealed, "") << "an empty password is an empty value, not a missing one";
    else
      EXPECT_EQ(UnsealSetting(sealed), c.stored.Password);
    EXPECT_EQ(Stored("Database"), c.stored.Database);
    EXPECT_EQ(Hive().Values(kSettings).size(), 4u) << "each call replaces the four values";
  }
}

TEST_F(SaveToRegistryTest, SealsThePasswordAfreshAtEachCall) {
  const TLinkDb record{"db01", "sa", "secret", "Sales"};
  ASSERT_TRUE(form_->SaveToRegistry(record));
  const AnsiString first = Stored("Password");
  clock_.second = 11;
  ASSERT_TRUE(form_->SaveToRegistry(record));
  const AnsiString second = Stored("Password");
  EXPECT_NE(first, second);
  EXPECT_EQ(UnsealSetting(first), "secret");
  EXPECT_EQ(UnsealSetting(second), "secret");
}

// The store already holds the key (spelled in other letter case), a value of one of the four
// names, and values and keys of its own: those are the socket server's and stay as they were.
TEST_F(SaveToRegistryTest, LeavesEverythingElseInTheStoreAlone) {
  UseFixture();
  const RegFile before = Hive();
  ASSERT_TRUE(form_->SaveToRegistry({"db01", "sa", "secret", "Sales"}));

  const RegFile after = Hive();
  EXPECT_EQ(after.Keys(), before.Keys()) << "the existing key is used, no second one made";
  for (const AnsiString& key : before.Keys()) {
    for (const RegValue& old : before.Values(key)) {
      if (AnsiSameText(old.name, "Server"))
        continue;
      std::optional<RegValue> now = after.Value(key, old.name);
      ASSERT_TRUE(now) << key << " " << old.name;
      EXPECT_EQ(now->type, old.type) << key << " " << old.name;
      EXPECT_EQ(now->data, old.data) << key << " " << old.name;
    }
  }
  EXPECT_EQ(Stored("Server"), "db01") << "the value of that name is replaced";
  EXPECT_EQ(Stored("Database"), "Sales");
  EXPECT_EQ(FileMode(store_), 0644u) << "an existing store keeps its permissions";
}

// Stores that may not be written, as an account without the right to write the machine's
// settings meets them: a read-only store file (root meets its mode bits too) and a folder that
// cannot exist. The hand-off still succeeds, writes nothing and says nothing.
TEST_F(SaveToRegistryTest, WithoutWriteRightsSucceedsSilentlyAndWritesNothing) {
  UseFixture();
  const std::string before = ReadBytes(store_);
  ASSERT_EQ(chmod(store_.c_str(), 0444), 0);
  const std::string blocker = folder_.File("plain-file");
  WriteBytes(blocker, "x");
  for (const std::string& store : {store_, blocker + "/HKEY_LOCAL_MACHINE.reg"}) {
    SCOPED_TRACE(store);
    registryFile_.Set(store);
    EXPECT_TRUE(form_->SaveToRegistry({"db01", "sa", "secret", "Sales"}));
  }
  EXPECT_EQ(ReadBytes(store_), before);
  EXPECT_EQ(ReadBytes(blocker), "x");
  EXPECT_EQ(folder_.Listing(), "hive plain-file ");
}

// The hand-off's replacement of the hive fails at each of its steps in turn, as a full disk or a
// broken file system stops it: the error names the first value, none of the four is stored, and
// the file is byte for byte the one before, with no temporary file beside it.
TEST_F(SaveToRegistryTest, FailingReplacementStoresNoneOfTheFourValues) {
  UseFixture();
  const std::string before = ReadBytes(store_);
  for (ReplaceStep step : {ReplaceStep::kWrite, ReplaceStep::kSync, ReplaceStep::kRename}) {
    SCOPED_TRACE(static_cast<int>(step));
    ScopedReplaceFaultHook fault(
        [step](const AnsiString&, ReplaceStep at) { return at == step ? ENOSPC : 0; });
    try {
      form_->SaveToRegistry({"db01", "sa", "secret", "Sales"});
      ADD_FAILURE() << "the failed write was not reported";
    } catch (const ERegistryException& e) {
      EXPECT_EQ(e.Message(), "Failed to set data for 'Server'");
    }
    EXPECT_EQ(ReadBytes(store_), before);
    EXPECT_EQ(corvan::test::TempFolder::ListingOf(folder_.Path() / "hive"),
              "HKEY_LOCAL_MACHINE.reg HKEY_LOCAL_MACHINE.reg.lock ");
  }
}

// What a peer (or an administrator importing the file on Windows) reads back: the text form
// of the export format, every value as it was handed over, bytes that look like escapes
// included.
TEST_F(SaveToRegistryTest, StoreReadsBackValueByValue) {
  const TLinkDb record{"srv\\inst,1433", "o\"brien", "p;w'd\"x",
                       Utf8ToAnsi("数据\xe7\x99\xa8库") + "\x01" + "end"};
  ASSERT_TRUE(form_->SaveToRegistry(record));

  const std::string text = ReadBytes(store_);
  EXPECT_EQ(text.rfind("REGEDIT4\r\n", 0), 0u);
  EXPECT_NE(text.find("\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quillon\\Socket Server\\Settings]\r\n"),
            std::string::npos);
  EXPECT_NE(text.find("\"Server\"=\"srv\\\\inst,1433\"\r\n"), std::string::npos);

  const RegFile hive(text);
  EXPECT_EQ(hive.Keys().back(), kSettings);
  std::vector<RegValue> values = hive.Values(kSettings);
  ASSERT_EQ(values.size(), 4u);
  const AnsiString expected[] = {record.Server, record.User, record.Password, record.Database};
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(kNames[i]);
    EXPECT_EQ(values[i].name, kNames[i]);
    EXPECT_EQ(values[i].type, REG_SZ);
    EXPECT_EQ(i == 2 ? UnsealSetting(values[i].data) : values[i].data, expected[i]);
  }
}

}  // namespace
