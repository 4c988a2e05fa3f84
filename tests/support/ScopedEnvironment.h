// Test fixture: one environment variable changed for the guard's lifetime. The guard remembers
// what the variable held when it was made (or that it was unset); Set and Unset change it as often
// as the test needs, and the end of the guard gives the remembered state back, so no test leaves
// its setting to the next one. Guards of one variable end in the reverse order of their making.
//
// Thread: the environment is the process's; change it only while no other thread reads it.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

namespace corvan::test {

class ScopedEnvironmentVariable {
 public:
  // Changes nothing yet.
  explicit ScopedEnvironmentVariable(std::string name) : name_(std::move(name)) {
    if (const char* value = std::getenv(name_.c_str()))
      previous_ = value;
  }
  ScopedEnvironmentVariable(std::string name, const std::string& value)
      : ScopedEnvironmentVariable(std::move(name)) {
    Set(value);
  }
  ~ScopedEnvironmentVariable() {
    if (previous_)
      setenv(name_.c_str(), previous_->c_str(), 1);
    else
      unsetenv(name_.c_str());
  }
  ScopedEnvironmentVariable(const ScopedEnvironmentVariable&) = delete;
  ScopedEnvironmentVariable& operator=(const ScopedEnvironmentVariable&) = delete;

  void Set(const std::string& value) { setenv(name_.c_str(), value.c_str(), 1); }
  void Unset() { unsetenv(name_.c_str()); }

 private:
  std::string name_;
  std::optional<std::string> previous_;
};

}  // namespace corvan::test
