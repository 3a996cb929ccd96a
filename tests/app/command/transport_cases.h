#pragma once
// One table of calls and their exact answers, run through the dispatcher
// directly and through the local browser bridge: both must give the same
// bytes.
#include <string>
#include <vector>

namespace kr::test {

struct TransportCase {
  std::string name;
  std::string payload;  // JSON text, or raw bytes when `bytes`
  bool bytes = false;
  std::string window = "main";
  bool ok = true;
  std::string body;  // the reply's JSON, or the error text
};

const std::vector<TransportCase>& transport_cases();

}  // namespace kr::test
