#pragma once
// Sets or unsets one environment variable for the life of the object and
// puts the previous state back afterwards.
#include <optional>
#include <string>

namespace kr::test {

class ScopedEnv {
 public:
  // `value` nothing: the variable is unset.
  ScopedEnv(std::string name, std::optional<std::string> value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

}  // namespace kr::test
