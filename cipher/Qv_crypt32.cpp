/*
 * Seals settings text with a byte cipher whose 16-bit running key is stirred by each enciphered
 * byte, and writes the result as three decimal digits per byte. SealSetting draws three
 * per-message keys from the clock seam and seals each under the process-wide key set as a
 * fixed-width digit block, then appends the text sealed under the message keys. UnsealSetting cuts
 * the same 9, 15 and 15 digit blocks back off and reverses each step. The key set is parsed from
 * the environment once and cached under a mutex, and the clock is an atomic pointer that
 * ScopedSealClock swaps.
 */
#include "Qv_crypt32.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <optional>
#include <string_view>

namespace {

// The running-key step shared by both directions: the key is stirred by the enciphered byte.
// Unsigned 32-bit arithmetic wraps as the key must, and only its low 16 bits are kept.
uint16_t NextKey(uint16_t key, uint8_t enciphered, int32_t multiplier, int32_t addend) {
  // Widening to 32 bits before adding keeps key plus byte from wrapping early; the product and
  // addend then wrap modulo 2^32, and the cast on return keeps the low 16 bits, which depend only
  // on the low 16 bits of multiplier and addend.
  uint32_t next = (uint32_t{key} + enciphered) * static_cast<uint32_t>(multiplier) +
                  static_cast<uint32_t>(addend);
  return static_cast<uint16_t>(next);
}

uint8_t KeyByte(uint16_t key) {
  // The high byte of the running key masks each text byte; a key of 0x1234 masks with 0x12.
  return static_cast<uint8_t>(key >> 8);
}

// ---- Fixed key set ----

// GBK: "环境变量 CORVAN_SEAL_KEYS 无效：应为 start,multiplier,addend，即以逗号分隔的三个 0 到 65535
// 之间的整数", then "；项数不是三" or "；<name> 不符合".
constexpr std::string_view kBadSealKeysMessage =
    "\xbb\xb7\xbe\xb3\xb1\xe4\xc1\xbf CORVAN_SEAL_KEYS "
    "\xce\xde\xd0\xa7\xa3\xba\xd3\xa6\xce\xaa start,multiplier,addend"
    "\xa3\xac\xbc\xb4\xd2\xd4\xb6\xba\xba\xc5\xb7\xd6\xb8\xf4\xb5\xc4\xc8\xfd\xb8\xf6 0 "
    "\xb5\xbd 65535 \xd6\xae\xbc\xe4\xb5\xc4\xd5\xfb\xca\xfd";
constexpr std::string_view kNotThreeItems = "\xa3\xbb\xcf\xee\xca\xfd\xb2\xbb\xca\xc7\xc8\xfd";
constexpr std::string_view kItemSeparator = "\xa3\xbb";
constexpr std::string_view kItemRejected = " \xb2\xbb\xb7\xfb\xba\xcf";
constexpr std::array<std::string_view, 3> kKeyNames{"start", "multiplier", "addend"};

// The message is fixed text plus a detail that names at most an item, never the value read.
[[noreturn]] void RefuseSealKeys(std::string_view detail) {
  throw EConvertError(AnsiString(kBadSealKeysMessage) + AnsiString(detail));
}

// The value is deliberately left out of every message: it is key material.
SealKeySet ParseSealKeys(std::string_view setting) {
  // An empty setting is refused with no detail, before any item is read.
  if (setting.empty())
    RefuseSealKeys({});
  std::array<uint16_t, 3> values{};
  size_t count = 0;
  size_t begin = 0;
  while (true) {
    size_t end = setting.find(',', begin);
    std::string_view item =
        setting.substr(begin, end == std::string_view::npos ? std::string_view::npos : end - begin);
    // This is checked before the item is parsed, so a fourth item, even the empty one after a
    // trailing comma in "1,2,3,", is reported as the wrong count rather than as a rejected value.
    if (count == values.size())
      RefuseSealKeys(kNotThreeItems);
    std::optional<int32_t> value = TryStrToInt(item);
    // The rejected item is named by its position through kKeyNames: in "1,x,3" the second item
    // fails and the detail names multiplier.
    if (!value || *value < 0 || *value > 0xFFFF)
      RefuseSealKeys(AnsiString(kItemSeparator) + AnsiString(kKeyNames[count]) +
                     AnsiString(kItemRejected));
    values[count++] = static_cast<uint16_t>(*value);
    if (end == std::string_view::npos)
      break;
    begin = end + 1;
  }
  // Fewer than three items, as in "1,2", end the loop with count 2 and are refused here.
  if (count != values.size())
    RefuseSealKeys(kNotThreeItems);
  return {values[0], values[1], values[2]};
}

std::mutex keysMutex;
// Holds nothing until the first load succeeds; every read and write of it is made under keysMutex.
std::optional<SealKeySet> loadedKeys;

SealKeySet CurrentSealKeys() {
  {
    std::lock_guard lock(keysMutex);
    if (loadedKeys)
      return *loadedKeys;
  }
  // The lock is released before LoadSealKeys, which takes the same mutex itself; two threads that
  // both find the cache empty may both load, each storing its own parse of the environment.
  return LoadSealKeys();
}

// ---- Clock ----

class SystemSealClock : public SealClock {
 public:
  SealDate Date() const override {
    // Date and TimeOfDay each read the clock on their own, so one SealSetting takes two separate
    // readings.
    std::tm local = LocalNow(nullptr);
    // tm_year counts from 1900 and tm_mon from 0, so both are shifted to a full year and a month
    // of 1 to 12.
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
  }

  SealTimeOfDay TimeOfDay() const override {
    int32_t millisecond = 0;
    std::tm local = LocalNow(&millisecond);
    return {local.tm_hour, local.tm_min, local.tm_sec, millisecond};
  }

 private:
  static std::tm LocalNow(int32_t* millisecond) {
    auto now = std::chrono::system_clock::now();
    std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    // to_time_t may round; take the milliseconds from the same whole second it gives.
    auto sinceSecond = now - std::chrono::system_clock::from_time_t(seconds);
    // When to_time_t rounded up, the difference is negative; stepping back one second fixes it. At
    // 12.7 s rounded to 13, sinceSecond is -0.3 s, which becomes second 12 plus 0.7 s, so the
    // millisecond is 700.
    if (sinceSecond < std::chrono::system_clock::duration::zero()) {
      --seconds;
      sinceSecond += std::chrono::seconds(1);
    }
    if (millisecond)
      *millisecond = static_cast<int32_t>(
          std::chrono::duration_cast<std::chrono::milliseconds>(sinceSecond).count());
    std::tm local{};
    // localtime_r fills the caller's tm rather than a shared buffer, so threads sealing at once do
    // not overwrite each other's reading.
    localtime_r(&seconds, &local);
    return local;
  }
};

const SystemSealClock systemClock;
// An atomic pointer, so ScopedSealClock can swap it while other threads seal; it starts at the
// system clock, which lives for the whole program.
std::atomic<const SealClock*> sealClock{&systemClock};

// ---- Sealed text ----

constexpr size_t kStartKeyDigits = 9;
constexpr size_t kMultiplierDigits = 15;
constexpr size_t kAddendDigits = 15;
// Each key value is written as 3, 5 and 5 characters and each character becomes three digits, so
// the key blocks take 9 + 15 + 15 = 39 digits and the text starts at digit 39.
constexpr size_t kKeyBlockDigits = kStartKeyDigits + kMultiplierDigits + kAddendDigits;

// A five-character field holds 0 to 99999. Dates outside about 1892 to 2147 are brought back
// into it, and the cipher runs on the value as written, so the text stays unsealable.
constexpr int64_t kFiveDigitRange = 100000;

struct MessageKeys {
  int32_t startKey;
  int32_t multiplier;
  int32_t addend;
};

MessageKeys DrawMessageKeys(const SealClock& clock) {
  SealDate date = clock.Date();
  SealTimeOfDay time = clock.TimeOfDay();
  // Milliseconds 0 to 999 give a start key of 256 to 999, always three characters: 100 becomes
  // 356, while 300 stays 300.
  int32_t startKey = time.millisecond < 256 ? time.millisecond + 256 : time.millisecond;
  int64_t multiplier =
      ((int64_t{date.year} - 1900) * 12 + date.month) * 30 + date.day + 11 * int64_t{startKey};
  // The second modulo brings a negative value into range too: -5 % 100000 is -5, plus 100000 and
  // modulo again gives 99995.
  multiplier = ((multiplier % kFiveDigitRange) + kFiveDigitRange) % kFiveDigitRange;
  // For clock values in their documented ranges this is at most (23*23+59)*60+59+11*999 = 46328,
  // so it fits five characters.
  int32_t addend = (time.hour * 23 + time.minute) * 60 + time.second + 11 * startKey;
  return {startKey, static_cast<int32_t>(multiplier), addend};
}

AnsiString SealKeyBlock(int32_t key, int32_t width, const SealKeySet& keys) {
  // The key value becomes zero-padded decimal text, is sealed under the fixed key set, then
  // becomes digits: width 3 gives 9 digits and width 5 gives 15.
  return StrToDigits(EncryptStr(ZeroPad(key, width), keys.startKey, keys.multiplier, keys.addend));
}

// A field that reaches past the end takes what is there, possibly nothing.
AnsiString Field(const AnsiString& text, size_t begin, size_t length) {
  // substr clamps the length to what remains, so a short final field is taken as it stands.
  return begin < text.size() ? text.substr(begin, length) : AnsiString();
}

int32_t UnsealKeyBlock(const AnsiString& digits, const SealKeySet& keys) {
  // The inverse of SealKeyBlock; any exception from DigitsToStr or StrToInt on bad digits passes
  // up to the catch in UnsealSetting.
  return StrToInt(DecryptStr(DigitsToStr(digits), keys.startKey, keys.multiplier, keys.addend));
}

// GBK: "待加密的文本长 " <n> " 字节，超过上限 255 字节".
constexpr std::string_view kTooLongPrefix =
    "\xb4\xfd\xbc\xd3\xc3\xdc\xb5\xc4\xce\xc4\xb1\xbe\xb3\xa4 ";
constexpr std::string_view kTooLongSuffix =
    " \xd7\xd6\xbd\xda\xa3\xac\xb3\xac\xb9\xfd\xc9\xcf\xcf\xde 255 \xd7\xd6\xbd\xda";

}  // namespace

AnsiString EncryptStr(const AnsiString& text, int32_t startKey, int32_t multiplier,
                      int32_t addend) {
  AnsiString result(text.size(), '\0');
  auto key = static_cast<uint16_t>(startKey);
  for (size_t i = 0; i < text.size(); ++i) {
    // Both directions stir the key with the enciphered byte, here the output and in DecryptStr the
    // input, so the two running keys stay in step.
    auto enciphered = static_cast<uint8_t>(static_cast<uint8_t>(text[i]) ^ KeyByte(key));
    result[i] = static_cast<char>(enciphered);
    key = NextKey(key, enciphered, multiplier, addend);
  }
  return result;
}

AnsiString DecryptStr(const AnsiString& text, int32_t startKey, int32_t multiplier,
                      int32_t addend) {
  AnsiString result(text.size(), '\0');
  auto key = static_cast<uint16_t>(startKey);
  for (size_t i = 0; i < text.size(); ++i) {
    auto enciphered = static_cast<uint8_t>(text[i]);
    result[i] = static_cast<char>(enciphered ^ KeyByte(key));
    key = NextKey(key, enciphered, multiplier, addend);
  }
  return result;
}

AnsiString ZeroPad(int32_t value, int32_t width) {
  AnsiString digits = IntToStr(value);
  auto length = static_cast<int64_t>(digits.size());
  // The length is compared as a 64-bit value against width; "-5" at width 4 gives "00-5".
  if (length >= width)
    return digits;
  return AnsiString(static_cast<size_t>(width - length), '0') + digits;
}

AnsiString StrToDigits(const AnsiString& text) {
  // The limit keeps the output at no more than 765 digits.
  if (text.size() > 255)
    throw ERangeError("Range check error");
  AnsiString digits;
  digits.reserve(3 * text.size());
  for (char byte : text)
    digits += ZeroPad(static_cast<uint8_t>(byte), 3);
  return digits;
}

AnsiString DigitsToStr(const AnsiString& digits) {
  AnsiString result;
  if (digits.size() % 3 != 0)
    return result;
  result.reserve(digits.size() / 3);
  for (size_t i = 0; i < digits.size(); i += 3) {
    auto value = static_cast<uint32_t>(StrToInt(std::string_view(digits).substr(i, 3)));
    // The cast keeps the value modulo 256, so "300" gives 44.
    result += static_cast<char>(static_cast<uint8_t>(value));
  }
  return result;
}

AnsiString SealSetting(const AnsiString& text) {
  if (text.empty())
    return {};
  // This is checked before the key set is loaded, so an over-long text raises ERangeError even
  // when the key setting is malformed. At 255 bytes the sealed text is 39 + 765 = 804 digits,
  // which is kMaxSealedDigits.
  if (text.size() > kMaxSealedTextBytes)
    throw ERangeError(AnsiString(kTooLongPrefix) + IntToStr(static_cast<int64_t>(text.size())) +
                      AnsiString(kTooLongSuffix));
  SealKeySet keys = CurrentSealKeys();
  // The clock pointer is loaded once, so both readings come from the same clock even if a guard
  // swaps it meanwhile.
  MessageKeys message = DrawMessageKeys(*sealClock.load());
  // The start, multiplier and addend blocks come first and the text last, matching the offsets at
  // which UnsealSetting cuts.
  return SealKeyBlock(message.startKey, 3, keys) + SealKeyBlock(message.multiplier, 5, keys) +
         SealKeyBlock(message.addend, 5, keys) +
         StrToDigits(EncryptStr(text, message.startKey, message.multiplier, message.addend));
}

AnsiString UnsealSetting(const AnsiString& sealed) {
  // Empty and over-long input are turned away before the key set is loaded.
  if (sealed.empty() || sealed.size() > kMaxSealedDigits)
    return {};
  // Every failure means "not a sealed text": the caller shows an empty password instead.
  try {
    // The key set is loaded inside the try, so a malformed CORVAN_SEAL_KEYS also gives the empty
    // string here instead of raising.
    SealKeySet keys = CurrentSealKeys();
    int32_t startKey = UnsealKeyBlock(Field(sealed, 0, kStartKeyDigits), keys);
    int32_t multiplier = UnsealKeyBlock(Field(sealed, kStartKeyDigits, kMultiplierDigits), keys);
    int32_t addend =
        UnsealKeyBlock(Field(sealed, kStartKeyDigits + kMultiplierDigits, kAddendDigits), keys);
    // Everything from digit 39 to the end is the sealed text itself.
    return DecryptStr(DigitsToStr(Field(sealed, kKeyBlockDigits, AnsiString::npos)), startKey,
                      multiplier, addend);
  } catch (...) {
    return {};
  }
}

SealKeySet LoadSealKeys() {
  const char* setting = std::getenv(kSealKeysVariable);
  // Parsing runs before the lock is taken; when it raises, loadedKeys keeps whatever it held.
  SealKeySet keys = setting ? ParseSealKeys(setting) : kDefaultSealKeys;
  std::lock_guard lock(keysMutex);
  loadedKeys = keys;
  return keys;
}

// exchange installs the new clock and returns the old one in a single step; the destructor stores
// it back, which restores the right clock only when guards end in reverse order.
ScopedSealClock::ScopedSealClock(const SealClock& clock) : previous_(sealClock.exchange(&clock)) {}

ScopedSealClock::~ScopedSealClock() {
  sealClock.store(previous_);
}
