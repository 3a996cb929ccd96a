#pragma once
// The start's dialogs as GTK message boxes, shown before any window exists
// (GTK must have been initialised, see display_available()).
#include "app/startup/dialogs.h"

namespace kr::app::shell {

class GtkStartupDialogs final : public StartupDialogs {
 public:
  void error(const std::string& title, const std::string& message) override;
  void info(const std::string& title, const std::string& message) override;
  bool ask(const std::string& title, const std::string& message, const std::string& confirm,
           const std::string& cancel) override;
};

}  // namespace kr::app::shell
