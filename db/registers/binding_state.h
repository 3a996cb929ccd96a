#pragma once
// Which register this PC is: the process's one answer, built at start-up by
// establish_register_binding and replaced whole by a retry or a reload.
// Readers take a copy and release the lock at once; nobody holds this lock
// across a database call (writers build the new content first).
//
// The lock never counts as broken here: nothing runs under it that can
// fail half-way, so the "binding lock poisoned" answers of the commands
// cannot arise in this program.
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "db/frame/db_state.h"
#include "db/registers/register_binding.h"

namespace kr::registers {

struct RegisterBindingContent {
  std::string machine_id;
  std::optional<RegisterBinding> binding;
  // Why there is no binding, or a warning kept with it.
  std::optional<std::string> error;
  // This PC held data of its own when the content was built.
  bool legacy_data_detected = false;
};

class RegisterBindingState {
 public:
  explicit RegisterBindingState(RegisterBindingContent content) : content_(std::move(content)) {}

  RegisterBindingContent copy() const {
    std::lock_guard lock(mutex_);
    return content_;
  }
  void replace(RegisterBindingContent content) {
    std::lock_guard lock(mutex_);
    content_ = std::move(content);
  }
  // Sets the binding's name; false when there is no binding.
  bool rename(const std::string& name, RegisterBinding* out) {
    std::lock_guard lock(mutex_);
    if (!content_.binding) return false;
    content_.binding->name = name;
    if (out) *out = *content_.binding;
    return true;
  }

 private:
  mutable std::mutex mutex_;
  RegisterBindingContent content_;
};

// The older data's one-time import step: throws kr::Error with its failure.
using LegacyImportStep = std::function<void()>;

// Looks the machine's register up, runs the import step, then binds (see
// the header of register_binding.h). Never fails: every failure ends up in
// the content's error text.
RegisterBindingContent establish_register_binding(db::DbState& db, const std::string& machine_id, bool local_data,
                                                  const LegacyImportStep& legacy_import);

}  // namespace kr::registers
