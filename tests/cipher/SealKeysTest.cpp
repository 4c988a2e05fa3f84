/*
 * Checks how the seal key set is read from the CORVAN_SEAL_KEYS setting: the forms it accepts and
 * refuses, the fall back to kDefaultSealKeys when unset, and that a refused setting leaves the
 * earlier keys in use. It also checks that fault texts name the bad item but no value, and that
 * sealed text unseals only under its own keys. A fake clock fixes the sealing moment, and death
 * tests observe loading on first use in a fresh process.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "Qv_crypt32.h"
#include "ScopedSealKeySetting.h"
#include "SealTestSupport.h"

namespace {

// Each test sets CORVAN_SEAL_KEYS as it needs; the key set from before comes back after it.
class SealKeys : public testing::Test {
 protected:
  void SetSetting(const char* value) { setting_.Set(value); }

  // clock_ must be declared first, because sealClock_ is built from it and members are built in
  // declaration order.
  FakeSealClock clock_;
  ScopedSealClock sealClock_{clock_};
  corvan::test::ScopedSealKeySetting setting_;
};

TEST_F(SealKeys, UnsetMeansTheDefaults) {
  // A setting is loaded first, so the unset that follows has something to replace.
  SetSetting("1,2,3");
  LoadSealKeys();
  setting_.Unset();
  EXPECT_EQ(LoadSealKeys(), kDefaultSealKeys);
}

TEST_F(SealKeys, AcceptedSettings) {
  struct Case {
    const char* setting;
    SealKeySet keys;
  };
  // Each item is a whole number from 0 to 65535. Leading blanks, leading zeros, '+' and the
  // hexadecimal forms are taken.
  const std::vector<Case> cases = {
      {"1,2,3", {1, 2, 3}},
      {"0,0,0", {0, 0, 0}},
      {"65535,65535,65535", {65535, 65535, 65535}},
      {" 1,  2,   3", {1, 2, 3}},
      {"007,+8,09", {7, 8, 9}},
      {"$BC8F,x9E37,0x321d", kDefaultSealKeys},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    SetSetting(c.setting);
    EXPECT_EQ(LoadSealKeys(), c.keys);
  }
}

TEST_F(SealKeys, MalformedSettingsAreRefusedAndChangeNothing) {
  const std::vector<const char*> settings = {
      "",       "1,2",   "1,2,3,4", "1,2,3,", ",1,2",       "1,,3",    "65536,1,1",      "1,-1,1",
      "1,2,3 ", "a,b,c", "1;2;3",   "1 2 3",  "1,2,$10000", "1,2,3\t", "4294967297,1,1",
  };
  // A key set is loaded and used before the refused settings, so the check below shows that each
  // refused load leaves it in place.
  SetSetting("11,22,33");
  LoadSealKeys();
  AnsiString sealed = SealSetting("secret");
  for (const char* setting : settings) {
    SCOPED_TRACE(setting);
    SetSetting(setting);
    try {
      LoadSealKeys();
      ADD_FAILURE() << "no EConvertError";
    } catch (const EConvertError& e) {
      EXPECT_NE(e.Message().find("CORVAN_SEAL_KEYS"), AnsiString::npos);
      EXPECT_NE(e.Message().find("start,multiplier,addend"), AnsiString::npos);
      EXPECT_NE(e.Message().find("65535"), AnsiString::npos);
    }
    EXPECT_EQ(UnsealSetting(sealed), "secret");
  }
}

TEST_F(SealKeys, MessageNamesTheBadItemButNotTheValue) {
  struct Case {
    const char* setting;
    std::optional<std::string> item;
  };
  const std::vector<Case> cases = {
      {"12345,54321x,1", "multiplier"},
      {"12345x,54321,1", "start"},
      {"12345,54321,99999", "addend"},
      {"12345,54321", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    SetSetting(c.setting);
    try {
      LoadSealKeys();
      ADD_FAILURE() << "no EConvertError";
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.Message().find("12345"), AnsiString::npos) << e.Message();
      EXPECT_EQ(e.Message().find("54321"), AnsiString::npos) << e.Message();
      if (c.item) {
        // The item name follows the two bytes the message places before it and is followed by a
        // blank.
        EXPECT_NE(e.Message().find("\xa3\xbb" + *c.item + " "), AnsiString::npos) << e.Message();
      }
    }
  }
}

TEST_F(SealKeys, SealedTextsUnsealOnlyUnderTheirKeySet) {
  SetSetting("1000,3001,77");
  LoadSealKeys();
  AnsiString sealed = SealSetting("secret");
  EXPECT_EQ(UnsealSetting(sealed), "secret");
  // kSealedSa was sealed under the defaults at the same fake moment. Its first 39 characters still
  // differ from these, because the key set changes them.
  EXPECT_NE(sealed.substr(0, 39), kSealedSa.substr(0, 39));  // same moment, other key blocks

  setting_.Unset();
  LoadSealKeys();
  EXPECT_NE(UnsealSetting(sealed), "secret");
  EXPECT_EQ(UnsealSetting(kSealedSa), "sa");
}

// The key set is loaded once per process, so loading on first use is seen in a fresh one.
class SealKeysOnFirstUse : public testing::Test {
 protected:
  // The threadsafe style runs each death test in a newly started process, where no key set has
  // been loaded yet.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(SealKeysOnFirstUse, DefaultsWhenUnset) {
  EXPECT_EXIT(
      {
        unsetenv(kSealKeysVariable);
        std::_Exit(UnsealSetting(kSealedSa) == "sa" ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

TEST_F(SealKeysOnFirstUse, MalformedSettingStopsEverySealButNoUnseal) {
  EXPECT_EXIT(
      {
        setenv(kSealKeysVariable, "1,2", 1);
        if (!UnsealSetting(kSealedSa).empty())
          std::_Exit(1);
        for (int attempt = 0; attempt < 2; ++attempt) {
          // Each attempt raises, the second as well, so a refused setting never leaves keys behind
          // for sealing.
          try {
            SealSetting("secret");
            std::_Exit(2);
          } catch (const EConvertError&) {
          }
        }
        std::_Exit(0);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
