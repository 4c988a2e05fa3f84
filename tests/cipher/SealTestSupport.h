// Helpers shared by the cipher's tests: a clock that tests set, and a reading of the three
// per-message keys out of a sealed text.
#pragma once

#include <ostream>
#include <string>

#include "Qv_crypt32.h"

// "sa" sealed with the default key set on 15 December 2026 at 10:30:45.123.
inline const AnsiString kSealedSa = "143096161136061081065018141034095080031114212";

// Hands out the date and time it is given and records the order it is read in: "D", "T".
class FakeSealClock : public SealClock {
 public:
  SealDate Date() const override {
    readings += 'D';
    return date;
  }
  SealTimeOfDay TimeOfDay() const override {
    readings += 'T';
    return time;
  }

  SealDate date{2026, 12, 15};
  SealTimeOfDay time{10, 30, 45, 123};
  mutable std::string readings;
};

struct MessageKeyTexts {
  AnsiString startKey;
  AnsiString multiplier;
  AnsiString addend;
  friend bool operator==(const MessageKeyTexts&, const MessageKeyTexts&) = default;
};

inline std::ostream& operator<<(std::ostream& out, const MessageKeyTexts& keys) {
  return out << keys.startKey << "/" << keys.multiplier << "/" << keys.addend;
}

// The decimal characters of the three keys, deciphered from their blocks under the defaults.
inline MessageKeyTexts ReadMessageKeys(const AnsiString& sealed) {
  auto block = [&](size_t begin, size_t length) {
    const SealKeySet& keys = kDefaultSealKeys;
    return DecryptStr(DigitsToStr(sealed.substr(begin, length)), keys.startKey, keys.multiplier,
                      keys.addend);
  };
  return {block(0, 9), block(9, 15), block(24, 15)};
}
