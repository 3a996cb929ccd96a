#pragma once
// Sets the process's numeric locale to French for the life of the object, as
// a desktop session in French does once the window toolkit starts: the C
// library then writes and reads "12,5" for twelve and a half. The locale is
// compiled into a temporary folder, so nothing is installed on the machine;
// ok() is false where the machine cannot compile it (the test then skips).
#include <memory>

namespace kr::test {

class CommaNumbers {
 public:
  CommaNumbers();
  ~CommaNumbers();
  CommaNumbers(const CommaNumbers&) = delete;
  CommaNumbers& operator=(const CommaNumbers&) = delete;
  bool ok() const { return ok_; }

 private:
  struct Folder;
  std::unique_ptr<Folder> folder_;
  bool ok_ = false;
};

}  // namespace kr::test

// Skips the test when no comma locale can be had.
#define KR_REQUIRE_COMMA_NUMBERS(guard) \
  if (!(guard).ok()) GTEST_SKIP() << "no French locale could be compiled (localedef and Debian's locales)"
