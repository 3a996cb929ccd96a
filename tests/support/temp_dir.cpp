/*
 * Creates a uniquely named folder and removes it with its contents.
 */
#include "tests/support/temp_dir.h"

#include <cstdlib>
#include <string>
#include <system_error>

namespace kr::test {

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "kr-test-XXXXXX").string();
  // mkdtemp writes the chosen name over the X's in tmpl.
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

}  // namespace kr::test
