// Test fixture: an HKEY_LOCAL_MACHINE store of the test's own. While the test runs,
// CORVAN_REGISTRY_FILE names store_, "hive/HKEY_LOCAL_MACHINE.reg" in a fresh temporary folder
// (neither the folder "hive" nor the file exists yet); afterwards it holds again what it held
// before. A test that uses it links corvan_registry.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "RegFile.h"
#include "ScopedEnvironment.h"
#include "TempFolder.h"

namespace corvan::test {

class RegistryStoreTest : public ::testing::Test {
 protected:
  // Fills store_ with the sample hive tests/data/registry/HKEY_LOCAL_MACHINE.reg.
  void UseFixture() {
    std::filesystem::create_directories(folder_.Path() / "hive");
    WriteBytes(store_, ReadBytes(TestDataFile("registry/HKEY_LOCAL_MACHINE.reg")));
  }
  RegFile Hive() const { return RegFile(ReadBytes(store_)); }
  // The REG_SZ text of a value in store_ as a peer reads it back; "<missing>" without one.
  std::string StoredString(const std::string& section, const char* name) const {
    std::optional<RegValue> value = Hive().Value(section, name);
    if (!value)
      return "<missing>";
    EXPECT_EQ(value->type, REG_SZ) << name;
    return value->data;
  }

  TempFolder folder_;
  const std::string store_ = folder_.File("hive/HKEY_LOCAL_MACHINE.reg");
  // Set it to point the accessor at another store for the rest of the test.
  ScopedEnvironmentVariable registryFile_{"CORVAN_REGISTRY_FILE", store_};
};

}  // namespace corvan::test
