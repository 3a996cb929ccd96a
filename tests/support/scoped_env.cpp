/*
 * Saves a variable's state, changes it, and restores it through the same helper.
 */
#include "tests/support/scoped_env.h"

#include <cstdlib>

namespace kr::test {

namespace {
void put(const std::string& name, const std::optional<std::string>& value) {
  if (value) {
    ::setenv(name.c_str(), value->c_str(), 1);
  } else {
    ::unsetenv(name.c_str());
  }
}
}  // namespace

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
  // Copied before the change, which may invalidate getenv's pointer; old_ stays empty for an unset
  // variable.
  if (const char* old = std::getenv(name_.c_str())) old_ = old;
  put(name_, value);
}

ScopedEnv::~ScopedEnv() { put(name_, old_); }

}  // namespace kr::test
