/*
 * Compiles the locale with localedef, points LOCPATH at it and switches LC_NUMERIC.
 */
#include "tests/support/comma_numbers.h"

#include <clocale>
#include <cstdlib>
#include <optional>
#include <string>

#include "tests/support/temp_dir.h"

namespace kr::test {

struct CommaNumbers::Folder {
  TempDir dir;
  // Empty when LOCPATH was unset, so the destructor knows to unset it again.
  std::optional<std::string> old_locpath;
};

CommaNumbers::CommaNumbers() : folder_(std::make_unique<Folder>()) {
  if (const char* old = std::getenv("LOCPATH")) folder_->old_locpath = old;
  const std::string target = (folder_->dir / "fr_FR.UTF-8").string();
  const std::string cmd = "localedef -i fr_FR -f UTF-8 '" + target + "' >/dev/null 2>&1";
  // On failure ok_ stays false and LOCPATH is untouched.
  if (std::system(cmd.c_str()) != 0) return;
  // Must precede setlocale, which searches this folder.
  setenv("LOCPATH", folder_->dir.path().c_str(), 1);
  ok_ = std::setlocale(LC_NUMERIC, "fr_FR.UTF-8") != nullptr && std::localeconv()->decimal_point[0] == ',';
}

CommaNumbers::~CommaNumbers() {
  std::setlocale(LC_NUMERIC, "C");
  if (folder_->old_locpath) setenv("LOCPATH", folder_->old_locpath->c_str(), 1);
  else unsetenv("LOCPATH");
}

}  // namespace kr::test
