#pragma once
// The one failure type of the system. Every operation that can fail throws a
// kr::Error carrying the exact text that reaches the caller (an English
// technical text, a French sentence for the user, or a "kr:" coded refusal).
// Anything else thrown is a programming fault.
#include <stdexcept>
#include <string>

namespace kr {

class Error : public std::runtime_error {
 public:
  explicit Error(const std::string& text) : std::runtime_error(text) {}
  explicit Error(const char* text) : std::runtime_error(text) {}
  std::string text() const { return what(); }
};

[[noreturn]] inline void fail(const std::string& text) { throw Error(text); }

}  // namespace kr
