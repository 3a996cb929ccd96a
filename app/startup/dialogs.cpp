/*
 * Prints each dialog as one line on stderr through a shared helper, so a start without a display
 * waits for no click.
 */
#include "app/startup/dialogs.h"

#include <cstdio>

namespace kr::app {

namespace {
void show(const char* kind, const std::string& title, const std::string& message) {
  std::fprintf(stderr, "[%s] %s: %s\n", kind, title.c_str(), message.c_str());
}
}  // namespace

void StderrDialogs::error(const std::string& title, const std::string& message) { show("dialog", title, message); }
void StderrDialogs::info(const std::string& title, const std::string& message) { show("dialog", title, message); }
// The button labels are not printed; a retry loop that gets false stops instead of asking forever.
bool StderrDialogs::ask(const std::string& title, const std::string& message, const std::string&, const std::string&) {
  show("dialog", title, message);
  return false;
}

}  // namespace kr::app
