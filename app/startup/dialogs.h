#pragma once
// The native dialogs the start may show before any window exists. The
// desktop build shows real message boxes; tests script the answers.
#include <string>

namespace kr::app {

class StartupDialogs {
 public:
  virtual ~StartupDialogs() = default;
  // An error box with one default button.
  virtual void error(const std::string& title, const std::string& message) = 0;
  // An information box with one default button.
  virtual void info(const std::string& title, const std::string& message) = 0;
  // An information box with the buttons `confirm` and `cancel`; true when the
  // user chose `confirm`, false for `cancel` or when the box was closed.
  virtual bool ask(const std::string& title, const std::string& message, const std::string& confirm,
                   const std::string& cancel) = 0;
};

// Writes the dialogs on the error output and answers "cancel": for a start
// without a display.
class StderrDialogs final : public StartupDialogs {
 public:
  void error(const std::string& title, const std::string& message) override;
  void info(const std::string& title, const std::string& message) override;
  bool ask(const std::string& title, const std::string& message, const std::string& confirm,
           const std::string& cancel) override;
};

}  // namespace kr::app
