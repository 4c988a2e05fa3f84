// The settings cipher: seals a password into a printable digit string under keys drawn from
// the clock, and unseals such a string again. The stores keep only the sealed text.
//
// Texts are counted 8-bit strings taken byte by byte: any byte may stand anywhere, zero
// included, and no code page is applied.
//
// Thread: every function may be called from any thread at the same time. The only process-wide
// values are the loaded key set and the clock seam; both are guarded.
#pragma once

#include <cstdint>

#include "SysUtils.h"

// ---- Running-key byte cipher and digit encoding -------------------------------------------

// Enciphers text byte by byte under a 16-bit running key that starts as the low 16 bits of
// startKey and is stirred by every enciphered byte. Only the low 16 bits of the three key
// values act. Texts of any length are processed whole, so DecryptStr with the same three
// values always restores the text. Raises nothing.
AnsiString EncryptStr(const AnsiString& text, int32_t startKey, int32_t multiplier, int32_t addend);
// The inverse of EncryptStr under the same three values. Raises nothing.
AnsiString DecryptStr(const AnsiString& text, int32_t startKey, int32_t multiplier, int32_t addend);

// The decimal text of value with "0" characters in front up to width characters (in front of
// the minus sign for a negative value). Never shortens; a width of 0 or below adds nothing.
AnsiString ZeroPad(int32_t value, int32_t width);

// Each byte as three decimal digits, 000 to 255. Raises ERangeError "Range check error" for a
// text of more than 255 bytes; no digits are produced then.
AnsiString StrToDigits(const AnsiString& text);
// One byte per group of three characters, each group read by the integer reading (StrToInt)
// and taken modulo 256, so "  5" is 5, "-01" is 255 and "300" is 44. A length that is not a
// multiple of 3 gives the empty text and is no error. Raises EConvertError "'<group>' is not a
// valid integer value" at the first group the integer reading rejects.
AnsiString DigitsToStr(const AnsiString& digits);

// ---- Sealed text ----------------------------------------------------------------------------

// The longest text SealSetting takes, and the length of its sealed text.
inline constexpr size_t kMaxSealedTextBytes = 255;
inline constexpr size_t kMaxSealedDigits = 39 + 3 * kMaxSealedTextBytes;

// The sealed text of text: digits only, 39 for the three per-message keys and three per byte.
// The empty text gives the empty string without reading the clock. Otherwise reads the clock
// seam's date, then its time of day.
// Raises ERangeError for a text of more than kMaxSealedTextBytes bytes, and EConvertError when
// the key set has not been loaded yet and CORVAN_SEAL_KEYS is malformed (see LoadSealKeys).
AnsiString SealSetting(const AnsiString& text);
// The text a sealed text was sealed from, or the empty string for the empty input, for a text
// longer than kMaxSealedDigits (SealSetting never writes one) and for anything that does not
// unseal under the loaded key set. Never raises; a failure cannot be told from an empty text.
AnsiString UnsealSetting(const AnsiString& sealed);

// ---- Fixed key set --------------------------------------------------------------------------

// The start key, multiplier and addend of every key block. Sealed texts pass only between
// programs that share them.
struct SealKeySet {
  uint16_t startKey;
  uint16_t multiplier;
  uint16_t addend;
  friend bool operator==(const SealKeySet&, const SealKeySet&) = default;
};

// The key set in force when CORVAN_SEAL_KEYS is not set.
inline constexpr SealKeySet kDefaultSealKeys{48271, 40503, 12829};
// "start,multiplier,addend", each read by the integer reading and from 0 to 65535
// (so " 1, 2, 3" and "$BC8F,40503,12829" are accepted).
inline constexpr char kSealKeysVariable[] = "CORVAN_SEAL_KEYS";

// Reads CORVAN_SEAL_KEYS (kDefaultSealKeys when it is unset), makes it the key set of every
// later SealSetting and UnsealSetting, and returns it. The start-up calls it so that a
// malformed setting stops the program before anything is sealed; the first SealSetting or
// UnsealSetting calls it when the start-up did not.
// Raises EConvertError, naming the variable and the expected form but not the value, for a
// setting that is set but malformed (the empty value included); the set in force before stays.
SealKeySet LoadSealKeys();

// ---- Clock seam -----------------------------------------------------------------------------

struct SealDate {
  int32_t year;   // full number, 2000
  int32_t month;  // 1 to 12
  int32_t day;    // 1 to 31
};

struct SealTimeOfDay {
  int32_t hour;         // 0 to 23
  int32_t minute;       // 0 to 59
  int32_t second;       // 0 to 59
  int32_t millisecond;  // 0 to 999
};

// Where SealSetting reads the local date and time of day: two readings, date first, so near
// midnight they may belong to different days.
class SealClock {
 public:
  virtual ~SealClock() = default;
  virtual SealDate Date() const = 0;
  virtual SealTimeOfDay TimeOfDay() const = 0;
};

// Makes clock the one SealSetting reads while the guard lives, then gives back the clock in
// force before (the system's local clock, unless guards are nested). Guards end in the reverse
// order of their making. Not owned: clock must outlive the guard.
class ScopedSealClock {
 public:
  explicit ScopedSealClock(const SealClock& clock);
  ~ScopedSealClock();
  ScopedSealClock(const ScopedSealClock&) = delete;
  ScopedSealClock& operator=(const ScopedSealClock&) = delete;

 private:
  const SealClock* previous_;
};
