// Any bytes at all, as a settings file or registry value may hold them: unsealing never
// raises, and the digit decoding raises nothing but its conversion error.
#include <cstddef>
#include <cstdint>

#include "Qv_crypt32.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const AnsiString text(reinterpret_cast<const char*>(data), size);

  // An exception escaping here ends the run as a crash.
  AnsiString plain = UnsealSetting(text);
  if (!plain.empty() && (size < 42 || size > kMaxSealedDigits || plain.size() != (size - 39) / 3))
    __builtin_trap();

  try {
    AnsiString bytes = DigitsToStr(text);
    if (bytes.size() != (size % 3 == 0 ? size / 3 : 0))
      __builtin_trap();
  } catch (const EConvertError&) {
  }
  return 0;
}
