#pragma once
// A small blocking HTTP client for the bridge's tests.
#include <cstdint>
#include <map>
#include <string>

namespace kr::test {

struct HttpResult {
  int status = 0;
  std::map<std::string, std::string> headers;  // lower-case names
  std::string body;
};

// One request on a fresh connection to 127.0.0.1:port. `host` defaults to
// "127.0.0.1:<port>"; headers with an empty value are not sent.
HttpResult http_request(std::uint16_t port, const std::string& method, const std::string& target,
                        const std::map<std::string, std::string>& headers = {}, const std::string& body = {},
                        const std::string& host = {});

}  // namespace kr::test
