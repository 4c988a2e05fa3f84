// Test fixture: CORVAN_SEAL_KEYS as a test sets it, and the cipher's key set loaded from it.
// The end of the guard gives the variable back what it held before and loads the key set from it
// again, so a key set the test loaded is not left in force for the next test. A test that uses it
// links corvan_cipher.
//
// Thread: as ScopedEnvironmentVariable.
#pragma once

#include <optional>
#include <string>

#include "Qv_crypt32.h"
#include "ScopedEnvironment.h"

namespace corvan::test {

class ScopedSealKeySetting {
 public:
  // Changes nothing yet.
  ScopedSealKeySetting() = default;
  ~ScopedSealKeySetting() {
    variable_.reset();
    try {
      LoadSealKeys();
    } catch (const EConvertError&) {
      // The setting from before the guard is malformed: the key set loaded last stays.
    }
  }
  ScopedSealKeySetting(const ScopedSealKeySetting&) = delete;
  ScopedSealKeySetting& operator=(const ScopedSealKeySetting&) = delete;

  // Change the variable; the key set follows at the next LoadSealKeys.
  void Set(const std::string& value) { variable_->Set(value); }
  void Unset() { variable_->Unset(); }

 private:
  std::optional<ScopedEnvironmentVariable> variable_{std::in_place, kSealKeysVariable};
};

}  // namespace corvan::test
