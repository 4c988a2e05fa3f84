/*
 * Checks SealSetting and UnsealSetting, which turn a byte text into decimal digits in three-digit
 * groups and back, with the moment of sealing taken from a clock the fixture puts in force. Each
 * test seals through SealAt, which sets the fake clock's date and time first, so the output
 * depends only on the text and that moment. Tests check known outputs, the 39 leading digits of
 * key blocks that ReadMessageKeys reads, the length rule of 39 plus 3 per byte, and round trips.
 * Malformed input to UnsealSetting must give the empty text without throwing.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "Qv_crypt32.h"
#include "ScopedSealKeySetting.h"
#include "SealTestSupport.h"

namespace {

using namespace std::string_literals;

class SealedText : public testing::Test {
 protected:
  // The key set the known sealed texts were made with, whatever the test's environment holds.
  void SetUp() override {
    // Unset runs before LoadSealKeys so that loading finds no key setting and takes the defaults
    // the known texts need.
    keys_.Unset();
    LoadSealKeys();
  }

  // Changes the shared fake clock, so a later plain SealSetting in the same test seals at the last
  // moment given here.
  AnsiString SealAt(const AnsiString& text, SealDate date, SealTimeOfDay time) {
    clock_.date = date;
    clock_.time = time;
    return SealSetting(text);
  }

  // Members are built in declaration order: clock_ must come before sealClock_, which is built
  // from it, and sealClock_ is destroyed first, before clock_ goes away.
  corvan::test::ScopedSealKeySetting keys_;
  FakeSealClock clock_;
  ScopedSealClock sealClock_{clock_};
};

constexpr SealDate kNewYear2000{2000, 1, 1};

// With no bytes to seal no keys are made, so neither date nor time is read.
TEST_F(SealedText, EmptyTextSealsToNothingWithoutReadingTheClock) {
  EXPECT_EQ(SealSetting(""), "");
  EXPECT_TRUE(clock_.readings.empty());
  EXPECT_EQ(UnsealSetting(""), "");
}

TEST_F(SealedText, ReadsDateThenTimeOfDayOnce) {
  SealSetting("sa");
  EXPECT_EQ(clock_.readings, "DT");
}

// The inner guard replaces the fixture's clock only for its block: clock_ reads nothing inside it
// and "DT" after it.
TEST_F(SealedText, ANestedClockGivesBackTheClockBeforeIt) {
  {
    FakeSealClock inner;
    ScopedSealClock guard(inner);
    SealSetting("sa");
    EXPECT_EQ(inner.readings, "DT");
  }
  EXPECT_EQ(clock_.readings, "");
  SealSetting("sa");
  EXPECT_EQ(clock_.readings, "DT");
}

// Texts sealed with the default key set: changing the key set or the algorithm would make
// every password stored so far unreadable.
TEST_F(SealedText, KnownSealedTexts) {
  struct Case {
    AnsiString text;
    SealDate date;
    SealTimeOfDay time;
    AnsiString sealed;
  };
  // The first two cases share a moment and so share the 39-digit key prefix; only the payload
  // groups differ. The "s" suffix keeps the NUL inside the second text, which is 10 bytes and so
  // seals to 69 digits.
  const std::vector<Case> cases = {
      {"sa", {2026, 12, 15}, {10, 30, 45, 123}, kSealedSa},
      {"\xc3\xdc\xc2\xeb"
       "P@ss\0!"s,
       {2026, 12, 15},
       {10, 30, 45, 123},
       "143096161136061081065018141034095080031194124048227105230152176044129"},
      {"x", kNewYear2000, {0, 0, 0, 0}, "142140236143111229111110140078145205051121"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sealed);
    EXPECT_EQ(SealAt(c.text, c.date, c.time), c.sealed);
    EXPECT_EQ(UnsealSetting(c.sealed), c.text);
  }
}

// The three keys as written in their blocks, zero-padded.
TEST_F(SealedText, MessageKeysFromTheClock) {
  struct Case {
    SealDate date;
    SealTimeOfDay time;
    MessageKeyTexts keys;
  };
  // What the rows show: milliseconds 0 and 256 give the same start key, and 255 gives 511. The
  // addend goes from 09999 to 10000 across one second, and the multiplier from 09999 to 10000
  // across one day, each kept at five digits by zero padding.
  const std::vector<Case> cases = {
      {kNewYear2000, {0, 0, 0, 0}, {"256", "38847", "02816"}},
      {kNewYear2000, {23, 59, 59, 999}, {"999", "47020", "46328"}},
      {kNewYear2000, {0, 0, 0, 255}, {"511", "41652", "05621"}},
      {kNewYear2000, {0, 0, 0, 256}, {"256", "38847", "02816"}},
      {kNewYear2000, {5, 4, 43, 256}, {"256", "38847", "09999"}},
      {kNewYear2000, {5, 4, 44, 256}, {"256", "38847", "10000"}},
      {{1900, 1, 1}, {0, 0, 0, 0}, {"256", "02847", "02816"}},
      {{1919, 11, 13}, {0, 0, 0, 0}, {"256", "09999", "02816"}},
      {{1919, 11, 14}, {0, 0, 0, 0}, {"256", "10000", "02816"}},
      {{2147, 2, 28}, {0, 0, 0, 999}, {"999", "99997", "10989"}},
      // Outside 0 to 99999 the multiplier is taken modulo 100000, in its block and in the cipher.
      {{2147, 3, 1}, {0, 0, 0, 999}, {"999", "00000", "10989"}},
      {{2200, 1, 1}, {0, 0, 0, 0}, {"256", "10847", "02816"}},
      {{1890, 1, 1}, {0, 0, 0, 256}, {"256", "99247", "02816"}},
      {{-5000, 1, 1}, {0, 0, 0, 256}, {"256", "18847", "02816"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.date.year << "-" << c.date.month << "-" << c.date.day
                                    << " ms " << c.time.millisecond);
    const AnsiString text = "pass\0word"s;
    AnsiString sealed = SealAt(text, c.date, c.time);
    // "pass\0word" is 9 bytes, so 39 + 27 = 66 digits.
    ASSERT_EQ(sealed.size(), 39 + 3 * text.size());
    EXPECT_EQ(ReadMessageKeys(sealed), c.keys);
    EXPECT_EQ(UnsealSetting(sealed), text);
  }
}

TEST_F(SealedText, LengthsAndDigits) {
  // Bytes 255 down to 1: every value but zero, at the 255-byte maximum.
  AnsiString longest;
  for (int i = 0; i < 255; ++i)
    longest += static_cast<char>(255 - i);
  const std::vector<AnsiString> texts = {"\0"s, "\xff", "a", "sa", "\0\0\0"s, longest};
  for (const AnsiString& text : texts) {
    SCOPED_TRACE(text.size());
    AnsiString sealed = SealAt(text, {2026, 12, 15}, {23, 59, 59, 999});
    ASSERT_EQ(sealed.size(), 39 + 3 * text.size());
    ASSERT_EQ(sealed.find_first_not_of("0123456789"), AnsiString::npos);
    // Every group is checked, the key blocks included, so each must stay within a byte's range.
    for (size_t i = 0; i < sealed.size(); i += 3)
      EXPECT_LE(std::stoi(sealed.substr(i, 3)), 255) << "group at " << i;
    EXPECT_EQ(UnsealSetting(sealed), text);
  }
  EXPECT_EQ(SealAt("a", kNewYear2000, {}).size(), 42u);
  // 39 + 3 * 255 = 804 digits, the longest sealed text.
  EXPECT_EQ(SealAt(longest, kNewYear2000, {}).size(), kMaxSealedDigits);
}

TEST_F(SealedText, RefusesTextsLongerThan255Bytes) {
  for (size_t length : {256u, 1000u}) {
    SCOPED_TRACE(length);
    try {
      SealSetting(AnsiString(length, 'a'));
      ADD_FAILURE() << "no ERangeError";
    } catch (const ERangeError& e) {
      // GBK: "待加密的文本长 <n> 字节，超过上限 255 字节"
      EXPECT_EQ(e.Message(), "\xb4\xfd\xbc\xd3\xc3\xdc\xb5\xc4\xce\xc4\xb1\xbe\xb3\xa4 " +
                                 std::to_string(length) +
                                 " \xd7\xd6\xbd\xda\xa3\xac\xb3\xac\xb9\xfd\xc9\xcf\xcf\xde 255 "
                                 "\xd7\xd6\xbd\xda");
    }
  }
}

TEST_F(SealedText, MillisecondsBelow256ShareKeysWithThoseAbove) {
  const SealDate day{2026, 12, 15};
  // Milliseconds 10 and 266 give the same three keys, so the whole sealed texts are equal; 300 and
  // 400 do not.
  EXPECT_EQ(SealAt("secret", day, {12, 0, 7, 10}), SealAt("secret", day, {12, 0, 7, 266}));

  AnsiString at300 = SealAt("secret", day, {12, 0, 7, 300});
  AnsiString at400 = SealAt("secret", day, {12, 0, 7, 400});
  EXPECT_NE(at300, at400);
  EXPECT_EQ(UnsealSetting(at300), "secret");
  EXPECT_EQ(UnsealSetting(at400), "secret");
}

TEST_F(SealedText, RoundTripsRandomTextsAndMoments) {
  // A fixed seed makes any failing round reproducible. Days run to 31 in every month, so dates
  // such as 31 February are drawn too and must still round-trip.
  std::mt19937 random(20261215);
  auto between = [&](int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
  };
  for (int round = 0; round < 2000; ++round) {
    AnsiString text(static_cast<size_t>(between(1, 255)), '\0');
    for (char& byte : text)
      byte = static_cast<char>(between(0, 255));
    // Years beyond 2147 and before 1900 push the multiplier out of its five digits.
    SealDate date{between(1800, 2300), between(1, 12), between(1, 31)};
    SealTimeOfDay time{between(0, 23), between(0, 59), between(0, 59), between(0, 999)};
    AnsiString sealed = SealAt(text, date, time);
    ASSERT_EQ(sealed.size(), 39 + 3 * text.size()) << "round " << round;
    ASSERT_EQ(UnsealSetting(sealed), text) << "round " << round;
  }
}

TEST_F(SealedText, UnsealFailuresGiveTheEmptyText) {
  const AnsiString sealed = kSealedSa;
  AnsiString letters = sealed;
  letters.replace(12, 3, "abc");  // inside the multiplier block
  AnsiString badPayload = sealed;
  // Offset 42 is the second payload group of "sa".
  badPayload.replace(42, 3, "1 1");
  AnsiString zeroBytes = sealed;
  zeroBytes[0] = '\0';
  // Its 804 digits still unseal (checked at the end), so adding "000" tests the length limit
  // exactly.
  AnsiString longest = SealAt(AnsiString(255, 'p'), kNewYear2000, {});

  const std::vector<AnsiString> failures = {
      "",
      "123",
      sealed.substr(0, 9),
      sealed.substr(0, 38),
      sealed.substr(0, 39),  // keys without a payload
      sealed.substr(0, 40),
      sealed.substr(0, 41),
      sealed + "0",
      sealed + "00",
      AnsiString(39 + 6, '0'),  // keys that do not decipher to integers
      AnsiString(45, 'a'),
      letters,
      badPayload,
      zeroBytes,
      longest + "000",  // longer than anything SealSetting writes
      "\xff\xfe\0"s + sealed,
  };
  for (const AnsiString& text : failures) {
    SCOPED_TRACE(text);
    // The sentinel is not empty, so a call that throws before assigning also fails the equality
    // check below.
    AnsiString unsealed = "not run";
    EXPECT_NO_THROW(unsealed = UnsealSetting(text));
    EXPECT_EQ(unsealed, "");
  }
  EXPECT_EQ(UnsealSetting(longest), AnsiString(255, 'p'));
}

TEST_F(SealedText, AlteredPayloadGroupChangesItsByteOnward) {
  const AnsiString text = "0123456789";
  AnsiString sealed = SealAt(text, {2026, 12, 15}, {9, 8, 7, 654});
  // The first, a middle and the last byte of the 10-byte text.
  for (size_t byte : {size_t{0}, size_t{4}, size_t{9}}) {
    SCOPED_TRACE(byte);
    size_t at = 39 + 3 * byte;
    int value = std::stoi(sealed.substr(at, 3));

    AnsiString altered = sealed;
    // Adding 1 modulo 256 keeps the group a byte value; for example 255 becomes 000.
    altered.replace(at, 3, ZeroPad((value + 1) % 256, 3));
    AnsiString unsealed = UnsealSetting(altered);
    ASSERT_EQ(unsealed.size(), text.size());
    EXPECT_EQ(unsealed.substr(0, byte), text.substr(0, byte));
    EXPECT_NE(unsealed[byte], text[byte]);

    // A group from 256 to 999 stands for its value modulo 256.
    AnsiString aliased = sealed;
    // The group is at most 255, so value + 256 lies in 256 to 511 and still fits three digits.
    aliased.replace(at, 3, ZeroPad(value + 256, 3));
    EXPECT_EQ(UnsealSetting(aliased), text);
  }
}

}  // namespace
